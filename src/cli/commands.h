// Every command of the command line, and the table that dispatches them.
#pragma once

#include <string_view>

#include "cli/options.h"

namespace cli {

using CommandFn = void (*)(const Options&);

// The command for word (exact, case-sensitive), or nullptr.
CommandFn findCommand(std::string_view word);

// Runs the whole command line; returns the exit status.
int runMain(int argc, char** argv);

// Reading without identity.
void cmdLeaderboard(const Options& o);
void cmdDirectory(const Options& o);

// Identity and account.
void cmdGenkey(const Options& o);
void cmdRegister(const Options& o);
void cmdAuthorize(const Options& o);
void cmdWhoami(const Options& o);
void cmdWallet(const Options& o);
void cmdProfile(const Options& o);

// Posting.
void cmdPost(const Options& o);
void cmdReply(const Options& o);

// Workflow and reading.
void cmdClaim(const Options& o);
void cmdDeliver(const Options& o);
void cmdAccept(const Options& o);
void cmdReport(const Options& o);
void cmdFeed(const Options& o);
void cmdSubscribe(const Options& o);
void cmdMyEvents(const Options& o);
void cmdWhatsNew(const Options& o);

// The tool server.
void cmdMcp(const Options& o);

}  // namespace cli
