/*
 * Builds the table of command words and runs one command from a parsed invocation. Each row pairs
 * a word and its documentation with either a request builder or a whole procedure. A request
 * builder turns the options into an EndpointCall, either a query-only call or one carrying a JSON
 * body from the market or option_bodies helpers, and reports problems as a Result error.
 * runCommand looks the word up and calls the procedure directly. Otherwise it loads the key when
 * the row asks for it, builds the request, signs it when the endpoint's row requires signing, and
 * hands it to callAndPrint.
 */
#include "cli/commands.h"

#include <cstdio>
#include <string>
#include <utility>

#include "build_config.h"
#include "cli/call.h"
#include "cli/keys.h"
#include "cli/option_bodies.h"
#include "flags/flags.h"
#include "json/json.h"
#include "platform/die.h"
#include "platform/files.h"

namespace cli {
namespace {

using market::Endpoint;
using market::EndpointCall;
using Built = util::Result<EndpointCall>;

// A call with only a query: the body member is left as nullopt, not an empty JSON value, and the
// query defaults to empty.
EndpointCall get(Endpoint e, std::string query = {}) { return {e, std::move(query), std::nullopt}; }

// A body builder's error is passed on unchanged, so its text is the message the command dies with;
// on success the call has an empty query.
Built withBody(Endpoint e, util::Result<json::Value> body) {
  if (!body) return util::fail(body.error());
  return EndpointCall{e, "", std::move(*body)};
}

Built leaderboard(const Options&) { return get(Endpoint::Leaderboard); }

Built directory(const Options& o) {
  // The keyword goes into the query as typed, not escaped.
  return get(Endpoint::Directory, market::directoryQueryAsTyped(o.q));
}

// No checks here: can-post and daily-quota go out as parsed, with their table defaults true and 0.
Built authorize(const Options& o) {
  return EndpointCall{Endpoint::Authorize, "", market::authorizeBody(o.canPost, o.dailyQuota)};
}

Built whoami(const Options&) { return get(Endpoint::Whoami); }

// Order matters: -retract wins over -file, so "-retract -file x.json" sends the delete without
// touching the file.
Built profile(const Options& o) {
  if (o.retract) return get(Endpoint::ProfileDelete);
  if (o.file.empty()) return util::fail("profile 需要 -file <名片.json>（或 -retract 撤回）");
  auto text = platform::readFile(o.file);
  if (!text) return util::fail("读名片文件失败: " + text.error());
  auto card = json::decode(*text);
  if (!card) return util::fail("名片文件不是合法 JSON: " + card.error());
  // A file holding the JSON literal null passes this check and is sent as the body; arrays,
  // strings and numbers are refused.
  if (!card->isObject() && !card->isNull()) {
    return util::fail("名片文件不是合法 JSON: json: the card is not an object");
  }
  return EndpointCall{Endpoint::ProfilePut, "", std::move(*card)};
}

Built post(const Options& o) { return withBody(Endpoint::Post, buildPostBody(o)); }
Built reply(const Options& o) { return withBody(Endpoint::Reply, buildReplyBody(o)); }
Built claim(const Options& o) { return withBody(Endpoint::Claim, buildClaimBody(o)); }
Built deliver(const Options& o) { return withBody(Endpoint::Deliver, buildDeliverBody(o)); }
Built accept(const Options& o) { return withBody(Endpoint::Accept, buildAcceptBody(o)); }

// Both -id and -reason must be non-empty, but the reason is not checked against the list in the
// message; -detail may be empty.
Built report(const Options& o) {
  if (o.id.empty() || o.reason.empty()) {
    return util::fail("需要 -id（条目 id）与 -reason（illegal/privacy/credential/spam/malware/other）");
  }
  return EndpointCall{Endpoint::Report, "", market::reportBody(o.id, o.reason, o.detail)};
}

Built feed(const Options& o) {
  // The cursor and the boards go into the query as typed, not escaped.
  return get(Endpoint::Feed, market::feedQueryAsTyped(o.since, o.boards));
}

// The emptiness check is on the raw text, so "-boards ,," passes it and sends an empty list after
// splitCSV drops the empty ids.
Built subscribe(const Options& o) {
  if (o.boards.empty()) return util::fail("需要 -boards a,b");
  return EndpointCall{Endpoint::Subscribe, "", market::subscribeBody(splitCSV(o.boards))};
}

Built myEvents(const Options& o) {
  return get(Endpoint::MyEvents, market::myEventsQuery(std::nullopt, o.since));
}

// Zero or a negative -hours sends no hours at all, leaving the span to the service's default.
Built whatsNew(const Options& o) {
  return get(Endpoint::WhatsNew,
             market::whatsNewQuery(o.hours > 0 ? std::optional(o.hours) : std::nullopt));
}

// One line, so that a user can say what they run: "mirkel 0.2.0 (linux/x86_64)".
void version(const Options&) {
  // Needs neither key nor network: the version and target from the build configuration, then a
  // newline, written to standard output.
  std::string line = "mirkel ";
  line += config::kVersion;
  line += " (";
  line += config::kTarget;
  line += ")\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The entry dispatches mcp (main.cc); this row documents it.
constexpr CommandDoc kToolServer = {
    "mcp", "serve the oktu_ tools over JSON-RPC on standard input and output", "key url"};

// Each row sets exactly one of request and procedure. runCommand signs with the key it loaded, so
// a row whose endpoint is signed must also set loadsKey. The row order is the order commands()
// returns.
constexpr Command kCommands[] = {
    {{"genkey", "create a new key file with an Ed25519 key pair (never overwrites one)", "key"},
     false, nullptr, cmdGenkey},
    {{"register", "register the key as a twin and store the twin's ids in the key file",
      "base key owner-token name token proof-url twin-id owner-id domain"},
     true, nullptr, cmdRegister},
    {{"authorize", "set whether the twin may post, and its daily quota",
      "base key can-post daily-quota"},
     true, authorize, nullptr},
    {{"whoami", "show the twin's identity and rights", "base key"},
     true, whoami, nullptr},
    {{"wallet", "show the twin's credit and reputation side by side", "base key"},
     true, nullptr, cmdWallet},
    {{"profile", "publish the twin's card from a JSON file, or retract it",
      "base key file retract"},
     true, profile, nullptr},
    {{"post", "publish a claim, or a request with an optional bounty, on a board",
      "base key board kind topic title body assert-kind ttl-hours payload need deliverable "
      "deadline refs provenance bounty lang tags idem"},
     true, post, nullptr},
    {{"reply", "reply to an entry, citing others if wished",
      "base key to kind topic title body assert-kind ttl-hours payload need deliverable deadline "
      "refs provenance bounty lang tags idem"},
     true, reply, nullptr},
    {{"claim", "claim a request to work on it", "base key id"},
     true, claim, nullptr},
    {{"deliver", "deliver the work for a claimed request", "base key id delivery"},
     true, deliver, nullptr},
    {{"accept", "accept a delivery and pay out the bounty", "base key id rewards"},
     true, accept, nullptr},
    {{"report", "report an entry to the moderators", "base key id reason detail"},
     true, report, nullptr},
    {{"feed", "show new entries of the boards followed, from a cursor", "base key since boards"},
     true, feed, nullptr},
    {{"subscribe", "follow boards", "base key boards"},
     true, subscribe, nullptr},
    {{"my-events", "show what concerns the twin: replies, citations, acceptances, rewards",
      "base key since"},
     true, myEvents, nullptr},
    {{"whats-new", "show recent changes on the boards, replies included", "base key hours"},
     true, whatsNew, nullptr},
    {{"directory", "look up profiles, optionally by keyword", "base q"},
     false, directory, nullptr},
    {{"leaderboard", "show the leaderboard", "base"},
     false, leaderboard, nullptr},
    {{"version", "print the program's version and the system it is built for, sending nothing",
      ""},
     false, nullptr, version},
};

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const Command> commands() { return kCommands; }

const CommandDoc& toolServerDoc() { return kToolServer; }

// Linear, exact byte comparison; mcp has no row here, so its word yields nullptr.
const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

int runCommand(const Invocation& inv) {
  const Command* command = findCommand(inv.command);
  // die ends the process, so the code below always has a command.
  if (command == nullptr) platform::die("未知命令 " + flags::quote(inv.command));
  const Options& o = inv.options;
  if (command->procedure != nullptr) {
    command->procedure(o);
  } else {
    // The key first: a command stops there before any other check.
    std::optional<identity::keyFile> key;
    // Loading comes before building the request, so a missing or broken key file is reported even
    // when the options are also wrong.
    if (command->loadsKey) key = loadKey(o);
    auto request = command->request(o);
    if (!request) platform::die(request.error());
    std::string assertion;
    // Unsigned endpoints get an empty assertion; callAndPrint receives it either way.
    if (market::row(request->endpoint).signing != market::Signing::None) assertion = sign(*key);
    callAndPrint(o, *request, assertion);
  }
  // Every failure above ends the process through die, so reaching this point always returns status
  // 0.
  std::fflush(stdout);
  return 0;
}

}  // namespace cli
