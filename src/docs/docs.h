// The manual page and the bash completion, written from the command line's
// own tables: the command words with what each reads (cli/command_docs.h)
// and the option set's entries as the usage listing shows them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_docs.h"
#include "flags/flags.h"

namespace docs {

struct Reference {
  std::string version;                         // the program's version
  std::span<const cli::CommandDoc> commands;   // mcp first
  std::vector<flags::FlagSet::Entry> options;  // the command set's, ascending by name
  std::vector<flags::FlagSet::Entry> processOptions;  // those allowed before the command word
};

// The reference of this build. The default of -url is what the environment
// makes it: the build runs the generator without OKTU_MARKET_URL, so that the
// built-in service URL shows.
Reference reference(std::string version);

// mirkel(1) in roff (man macros), UTF-8.
std::string manPage(const Reference& ref);

// A bash script defining the completion of mirkel's command words, each
// command's options and file names after -key and -file.
std::string bashCompletion(const Reference& ref);

}  // namespace docs
