// The command line's options: the process-wide set (-base, -key), the
// command set (every command option, registered from one static table), and the
// parse of argv into a command word and option values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flags/flags.h"

namespace cli {

// Every option's variable, as the commands read them.
struct Options {
  std::string base;  // -base, shared by both sets
  std::string key;   // -key, shared by both sets
  std::string url;
  std::string token;
  std::string domain;
  std::string proofUrl;
  std::string ownerToken;
  std::string name;
  std::string twinId;
  std::string ownerId;
  std::string board;
  std::string kind;
  std::string payload;
  std::string refs;
  std::string need;
  std::string reason;
  std::string detail;
  std::string deliverable;
  std::string deadline;
  std::string topic;
  std::string title;
  std::string body;
  std::string provenance;
  std::string idem;
  std::string assertKind;
  double ttlHours = 0;
  std::string to;
  std::string boards;
  std::string since;
  bool canPost = false;
  std::int64_t dailyQuota = 0;
  std::string tags;
  std::string lang;
  std::int64_t hours = 0;
  std::string id;
  std::int64_t bounty = 0;
  std::string rewards;
  std::string delivery;
  std::string file;
  bool retract = false;
  std::string q;
};

struct Invocation {
  std::string command;  // the command word
  Options options;
};

// The process-wide set, named program (argv[0]), bound to o.base and o.key.
flags::FlagSet processSet(const std::string& program, Options& o);

// The command set named after the command word, every option bound into o;
// -base and -key take their current values in o as defaults.
flags::FlagSet commandSet(const std::string& command, Options& o);

// Parses the arguments of the whole command line (argv[0] first). Option
// errors print the message and usage and end the process with status 2;
// -h/-help prints the usage and ends with 0; a missing command word dies
// with the usage message.
Invocation parseCommandLine(const std::vector<std::string>& argv);

}  // namespace cli
