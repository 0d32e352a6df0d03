// The manual page and the bash completion, written from the command line's
// own tables: the command words with what each reads (cli/command_docs.h)
// and the option set's entries as the usage listing shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_docs.h"
#include "flags/flags.h"

namespace manual {

struct Reference {
  std::string version;                         // the program's version
  std::vector<cli::CommandDoc> commands;       // mcp first
  std::vector<flags::FlagSet::Entry> options;  // the command set's, ascending by name
  std::vector<flags::FlagSet::Entry> processOptions;  // those allowed before the command word
};

// The reference of this build. The default of -url is what the environment
// makes it: the build runs the generator without OKTU_MARKET_URL, so that the
// built-in service URL shows.
Reference reference(std::string version);

// Text for a roff text line: backslashes shown as such, every hyphen a
// minus (so option names can be searched for and pasted), a new line of the
// text kept as a line break, nothing read as a request at a line start.
std::string roff(std::string_view text);
// The text in bold; an option's name in bold with its dash.
std::string bold(std::string_view text);
std::string boldOption(std::string_view name);
// An option of a listing as a tagged paragraph: the name, the value's name,
// then the help and the default.
std::string optionItem(const flags::FlagSet::Entry& e);

// mirkel(1) in roff (man macros), UTF-8.
std::string manPage(const Reference& ref);

// mirkel-board(1): its options from the board's own table, each endpoint
// with its method, whether it is signed and whether it changes the board,
// and the market's rules in short.
std::string boardManPage(const std::string& version);

// A bash script defining the completion of mirkel's command words, each
// command's options and file names after -key and -file.
std::string bashCompletion(const Reference& ref);

}  // namespace manual
