#include "cli/command_docs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace {

// The options the command set defines.
std::set<std::string> commandSetOptions() {
  cli::Options o;
  std::set<std::string> names;
  for (const auto& e : cli::commandSet("x", o).entries()) names.insert(e.name);
  return names;
}

TEST(CommandDocs, SummariesAreOneLine) {
  for (const cli::CommandDoc& d : cli::commandDocs()) {
    SCOPED_TRACE(std::string(d.word));
    EXPECT_FALSE(d.summary.empty());
    EXPECT_EQ(d.summary.find('\n'), std::string_view::npos);
    EXPECT_NE(d.summary.back(), '.');
  }
}

// Every option named is one the command set defines, named once in its row;
// every option of the set is read by some command.
TEST(CommandDocs, OptionsAreRealAndEachIsRead) {
  const std::set<std::string> defined = commandSetOptions();
  std::set<std::string> read;
  for (const cli::CommandDoc& d : cli::commandDocs()) {
    SCOPED_TRACE(std::string(d.word));
    std::map<std::string_view, int> seen;
    for (std::string_view name : cli::optionNames(d)) {
      EXPECT_TRUE(defined.count(std::string(name))) << "-" << name << " is not an option";
      EXPECT_EQ(++seen[name], 1) << "-" << name << " named twice";
      read.insert(std::string(name));
    }
  }
  for (const std::string& name : defined) EXPECT_TRUE(read.count(name)) << "-" << name << " unread";
}

}  // namespace
