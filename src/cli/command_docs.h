// The command words as the manual page and the shell completion show them,
// taken from the command rows (cli/commands.h).
#pragma once

#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace cli {

// One row per command word: mcp first, then the commands in the order of
// commands().
std::vector<CommandDoc> commandDocs();

// The option names of a row's options, in the row's order.
std::vector<std::string_view> optionNames(const CommandDoc& doc);

}  // namespace cli
