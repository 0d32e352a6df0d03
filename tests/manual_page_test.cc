// mirkel.1 as man shows it: every command word with its summary, every
// option with its help text, and nothing groff warns about.
#include <gtest/gtest.h>

#include <string>

#include "cli/command_docs.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "support/run.h"

namespace {

// The built manual page formatted by man, wide enough that no help text is
// broken across lines; status 77 when man is not installed.
testsupport::RunResult formatted() {
  testsupport::RunOptions o;
  o.env = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "200"}};
  return testsupport::runProgram(
      "/bin/sh",
      {"-c", "command -v man >/dev/null || exit 77; man --warnings -l \"$1\" | col -b", "sh",
       MIRKEL_MAN_PAGE},
      o);
}

TEST(ManualPage, ShowsEveryCommandAndOption) {
  const testsupport::RunResult r = formatted();
  if (r.status == 77) GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "groff's warnings";
  const std::string& page = r.out;

  // A tag of the COMMANDS or OPTIONS list stands at the indent of seven,
  // followed by its text on the same line or the next.
  const auto tagged = [&page](const std::string& tag) {
    const std::string at = "\n       " + tag;
    for (std::size_t p = page.find(at); p != std::string::npos; p = page.find(at, p + 1)) {
      const char next = page[p + at.size()];
      if (next == ' ' || next == '\n') return true;
    }
    return false;
  };
  EXPECT_TRUE(tagged("mcp"));
  for (const cli::Command& c : cli::commands()) {
    EXPECT_TRUE(tagged(std::string(c.word))) << c.word;
  }
  for (const cli::CommandDoc& d : cli::commandDocs()) {
    EXPECT_NE(page.find(std::string(d.summary) + "."), std::string::npos) << d.word;
  }
  cli::Options o;
  for (const flags::FlagSet::Entry& e : cli::commandSet("x", o).entries()) {
    const std::string entry = "-" + e.name + (e.valueName.empty() ? "" : " " + e.valueName);
    EXPECT_TRUE(tagged(entry)) << entry;
    EXPECT_NE(page.find(e.help), std::string::npos) << entry << ": " << e.help;
  }
}

}  // namespace
