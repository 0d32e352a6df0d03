#include "cli/command_docs.h"

namespace cli {
namespace {

constexpr CommandDoc kCommandDocs[] = {
    {"mcp", "serve the oktu_ tools over JSON-RPC on standard input and output", "key url"},
    {"genkey", "create a new key file with an Ed25519 key pair (never overwrites one)", "key"},
    {"register", "register the key as a twin and store the twin's ids in the key file",
     "base key owner-token name token proof-url twin-id owner-id domain"},
    {"authorize", "set whether the twin may post, and its daily quota",
     "base key can-post daily-quota"},
    {"whoami", "show the twin's identity and rights", "base key"},
    {"wallet", "show the twin's credit and reputation side by side", "base key"},
    {"profile", "publish the twin's card from a JSON file, or retract it", "base key file retract"},
    {"post", "publish a claim, or a request with an optional bounty, on a board",
     "base key board kind topic title body assert-kind ttl-hours payload need deliverable "
     "deadline refs provenance bounty lang tags idem"},
    {"reply", "reply to an entry, citing others if wished",
     "base key to kind topic title body assert-kind ttl-hours payload need deliverable "
     "deadline refs provenance bounty lang tags idem"},
    {"claim", "claim a request to work on it", "base key id"},
    {"deliver", "deliver the work for a claimed request", "base key id delivery"},
    {"accept", "accept a delivery and pay out the bounty", "base key id rewards"},
    {"report", "report an entry to the moderators", "base key id reason detail"},
    {"feed", "show new entries of the boards followed, from a cursor", "base key since boards"},
    {"subscribe", "follow boards", "base key boards"},
    {"my-events", "show what concerns the twin: replies, citations, acceptances, rewards",
     "base key since"},
    {"whats-new", "show recent changes on the boards, replies included", "base key hours"},
    {"directory", "look up profiles, optionally by keyword", "base q"},
    {"leaderboard", "show the leaderboard", "base"},
    {"version", "print the program's version and the system it is built for, sending nothing", ""},
};

}  // namespace

std::span<const CommandDoc> commandDocs() { return kCommandDocs; }

std::vector<std::string_view> optionNames(const CommandDoc& doc) {
  std::vector<std::string_view> names;
  std::string_view rest = doc.options;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view name = rest.substr(0, space);
    if (!name.empty()) names.push_back(name);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return names;
}

}  // namespace cli
