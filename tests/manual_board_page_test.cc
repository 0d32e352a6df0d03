// mirkel-board.1 as man shows it: every option of the board's table with its
// help, every endpoint the board routes, and nothing groff warns about.
#include <gtest/gtest.h>

#include <string>

#include "board/options.h"
#include "market/endpoints.h"
#include "support/run.h"

namespace {

TEST(ManualBoardPage, ShowsEveryOptionAndEndpoint) {
  testsupport::RunOptions o;
  // A UTF-8 C locale and a 200-column width make the rendering independent of the host. They also
  // keep each help text on one line, so find can match it whole.
  o.env = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "200"}};
  // The command runs through /bin/sh so a missing man exits 77. The page path arrives as $1 after
  // the sh placeholder for $0, and col -b strips man's overstrike formatting.
  const testsupport::RunResult r = testsupport::runProgram(
      "/bin/sh",
      {"-c", "command -v man >/dev/null || exit 77; man --warnings -l \"$1\" | col -b", "sh",
       MIRKEL_BOARD_MAN_PAGE},
      o);
  if (r.status == 77) GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "groff's warnings";
  const std::string& page = r.out;
  EXPECT_NE(page.find("\n       mirkel-board - "), std::string::npos) << page.substr(0, 400);

  board::CommandLine values;
  for (const flags::FlagSet::Entry& e : board::optionSet(values).entries()) {
    // Each option is tagged at man's seven-space indent as -name, followed by its value name when
    // it takes one.
    const std::string tag = "\n       -" + e.name + (e.valueName.empty() ? "" : " " + e.valueName);
    EXPECT_NE(page.find(tag), std::string::npos) << tag;
    EXPECT_NE(page.find(e.help), std::string::npos) << e.name << ": " << e.help;
    if (e.name == "grant") {
      // The grant option's default must also appear inside the page's sentence about granted
      // credit.
      EXPECT_NE(page.find("granted " + e.defaultText + " credit"), std::string::npos);
    }
  }
  for (const market::EndpointRow& row : market::endpoints()) {
    const std::string tag =
        "\n       " + std::string(row.method) + " " + std::string(row.path) + "\n";
    EXPECT_NE(page.find(tag), std::string::npos) << tag;
  }
}

}  // namespace
