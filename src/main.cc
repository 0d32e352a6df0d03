// The program's entry: the command line is parsed once, then the word picks
// the face: mcp starts the tool server, every other word is a command.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "mcp/server.h"
#include "platform/die.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::startProcess();
  std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.empty()) args.emplace_back("mirkel");
  const cli::Invocation inv = cli::parseCommandLine(args);
  if (inv.command == "mcp") platform::exitNow(mcp::runMCP(inv.options.key, inv.options.url));
  platform::exitNow(cli::runCommand(inv));
}
