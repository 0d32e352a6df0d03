// What each command word is for and which options it reads, as the manual
// page and the shell completion show them. The command set accepts every
// option for every command; these rows name the ones the command uses.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace cli {

struct CommandDoc {
  std::string_view word;
  std::string_view summary;  // one line, without a full stop
  std::string_view options;  // the options it reads: names without the dash, space-separated
};

// One row per command word: mcp first, then the commands in the order of
// commands().
std::span<const CommandDoc> commandDocs();

// The option names of a row's options, in the row's order.
std::vector<std::string_view> optionNames(const CommandDoc& doc);

}  // namespace cli
