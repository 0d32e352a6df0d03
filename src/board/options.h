// The board's command line as one table: the options mirkel-board parses
// (through the option library) and its manual page, mirkel-board(1), lists,
// and what the manual page says of each endpoint from the board's own rule
// table. Needs no database: the manual page's generator includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flags/flags.h"
#include "market/endpoints.h"

namespace board {

// The options' values as given (the defaults until parsed).
struct CommandLine {
  std::string listen, db, audience, ownerToken, ownerTokenFile, boards, view;
  std::vector<std::string> hosts;
  std::int64_t grant = 0;
};

// The board's options, reading into o.
flags::FlagSet optionSet(CommandLine& o);

// Whether the board's rule for e changes the board's state (and so runs in
// a transaction of its own); false for the endpoints that only read.
bool changesState(market::Endpoint e);

}  // namespace board
