// The entry of the command line: options, the command word, dispatch.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "flags/flags.h"
#include "mcp/server.h"
#include "platform/die.h"

namespace cli {
namespace {

// A word and the function that runs it; this table has no documentation or key flag.
struct Command {
  std::string_view word;
  CommandFn run;
};

// Here mcp is a row of its own, first, and is run like any other word.
constexpr Command kCommands[] = {
    {"mcp", cmdMcp},
    {"genkey", cmdGenkey},
    {"register", cmdRegister},
    {"authorize", cmdAuthorize},
    {"whoami", cmdWhoami},
    {"wallet", cmdWallet},
    {"profile", cmdProfile},
    {"post", cmdPost},
    {"reply", cmdReply},
    {"claim", cmdClaim},
    {"deliver", cmdDeliver},
    {"accept", cmdAccept},
    {"report", cmdReport},
    {"feed", cmdFeed},
    {"subscribe", cmdSubscribe},
    {"my-events", cmdMyEvents},
    {"whats-new", cmdWhatsNew},
    {"directory", cmdDirectory},
    {"leaderboard", cmdLeaderboard},
};

}  // namespace

// Exact, case-sensitive linear search; an unknown word gives a null function.
CommandFn findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return c.run;
  }
  return nullptr;
}

// A non-zero status from the server ends the process at once with that status; zero returns
// normally so runMain flushes and returns 0.
void cmdMcp(const Options& o) {
  int status = mcp::runMCP(o.key, o.url);
  if (status != 0) platform::exitNow(status);
}

int runMain(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // An empty argv still gets a program name, so parseCommandLine always has an argv[0] to drop.
  if (args.empty()) args.emplace_back("mirkel");
  Invocation inv = parseCommandLine(args);
  CommandFn run = findCommand(inv.command);
  if (!run) platform::die("未知命令 " + flags::quote(inv.command));
  run(inv.options);
  std::fflush(stdout);
  return 0;
}

}  // namespace cli
