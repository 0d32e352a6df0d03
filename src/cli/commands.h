// The commands of the command line, one row each: the word with what the
// manual page and the shell completion say of it, whether it loads the key
// file, and either the request it sends (built from the options, with its
// checks) or, for the few with a procedure of their own, that procedure.
// The tool server's word, mcp, is the entry's to dispatch; here it has its
// documentation alone.
#pragma once

#include <span>
#include <string_view>

#include "cli/options.h"
#include "market/request.h"
#include "util/result.h"

namespace cli {

// A command word as the documentation shows it. The command set accepts every
// option for every command; options names the ones the command uses.
struct CommandDoc {
  std::string_view word;
  std::string_view summary;  // one line, without a full stop
  std::string_view options;  // the options it reads: names without the dash, space-separated
};

struct Command : CommandDoc {
  bool loadsKey;
  // The request; the error is the message to die with. Sent signed when its
  // endpoint is (whats-new, optional there, is signed here).
  util::Result<market::EndpointCall> (*request)(const Options& o);
  // Or the whole procedure, when request is null.
  void (*procedure)(const Options& o);
};

// Every command, in a fixed order.
std::span<const Command> commands();

// The tool server's word, mcp, with its summary and options.
const CommandDoc& toolServerDoc();

// The command for word (exact, case-sensitive), or nullptr.
const Command* findCommand(std::string_view word);

// Runs the command of inv; dies with "未知命令 …" when there is none.
// Returns the exit status when the command returns.
int runCommand(const Invocation& inv);

// The procedures (account_commands.cc).
void cmdGenkey(const Options& o);
void cmdRegister(const Options& o);
void cmdWallet(const Options& o);

}  // namespace cli
