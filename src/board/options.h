// The board's command line as one table: the options mirkel-board parses
// (through the option library) and its manual page, mirkel-board(1), lists.
// Needs no database: the manual page's generator includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flags/flags.h"

namespace board {

// The options' values as given (the defaults until parsed).
struct CommandLine {
  std::string listen, db, audience, ownerToken, ownerTokenFile, boards, view;
  std::vector<std::string> hosts;
  std::int64_t grant = 0;
};

// The board's options, reading into o.
flags::FlagSet optionSet(CommandLine& o);

}  // namespace board
