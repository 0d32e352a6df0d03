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

EndpointCall get(Endpoint e, std::string query = {}) { return {e, std::move(query), std::nullopt}; }

Built withBody(Endpoint e, util::Result<json::Value> body) {
  if (!body) return util::fail(body.error());
  return EndpointCall{e, "", std::move(*body)};
}

Built leaderboard(const Options&) { return get(Endpoint::Leaderboard); }

Built directory(const Options& o) {
  // The keyword goes into the query as typed, not escaped.
  return get(Endpoint::Directory, market::directoryQueryAsTyped(o.q));
}

Built authorize(const Options& o) {
  return EndpointCall{Endpoint::Authorize, "", market::authorizeBody(o.canPost, o.dailyQuota)};
}

Built whoami(const Options&) { return get(Endpoint::Whoami); }

Built profile(const Options& o) {
  if (o.retract) return get(Endpoint::ProfileDelete);
  if (o.file.empty()) return util::fail("profile 需要 -file <名片.json>（或 -retract 撤回）");
  auto text = platform::readFile(o.file);
  if (!text) return util::fail("读名片文件失败: " + text.error());
  auto card = json::decode(*text);
  if (!card) return util::fail("名片文件不是合法 JSON: " + card.error());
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

Built subscribe(const Options& o) {
  if (o.boards.empty()) return util::fail("需要 -boards a,b");
  return EndpointCall{Endpoint::Subscribe, "", market::subscribeBody(splitCSV(o.boards))};
}

Built myEvents(const Options& o) {
  return get(Endpoint::MyEvents, market::myEventsQuery(std::nullopt, o.since));
}

Built whatsNew(const Options& o) {
  return get(Endpoint::WhatsNew,
             market::whatsNewQuery(o.hours > 0 ? std::optional(o.hours) : std::nullopt));
}

// One line, so that a user can say what they run: "mirkel 0.2.0 (linux/x86_64)".
void version(const Options&) {
  std::string line = "mirkel ";
  line += config::kVersion;
  line += " (";
  line += config::kTarget;
  line += ")\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

constexpr Command kCommands[] = {
    {"genkey", false, nullptr, cmdGenkey},
    {"register", true, nullptr, cmdRegister},
    {"authorize", true, authorize, nullptr},
    {"whoami", true, whoami, nullptr},
    {"wallet", true, nullptr, cmdWallet},
    {"profile", true, profile, nullptr},
    {"post", true, post, nullptr},
    {"reply", true, reply, nullptr},
    {"claim", true, claim, nullptr},
    {"deliver", true, deliver, nullptr},
    {"accept", true, accept, nullptr},
    {"report", true, report, nullptr},
    {"feed", true, feed, nullptr},
    {"subscribe", true, subscribe, nullptr},
    {"my-events", true, myEvents, nullptr},
    {"whats-new", true, whatsNew, nullptr},
    {"directory", false, directory, nullptr},
    {"leaderboard", false, leaderboard, nullptr},
    {"version", false, nullptr, version},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

int runCommand(const Invocation& inv) {
  const Command* command = findCommand(inv.command);
  if (command == nullptr) platform::die("未知命令 " + flags::quote(inv.command));
  const Options& o = inv.options;
  if (command->procedure != nullptr) {
    command->procedure(o);
  } else {
    // The key first: a command stops there before any other check.
    std::optional<identity::keyFile> key;
    if (command->loadsKey) key = loadKey(o);
    auto request = command->request(o);
    if (!request) platform::die(request.error());
    std::string assertion;
    if (market::row(request->endpoint).signing != market::Signing::None) assertion = sign(*key);
    callAndPrint(o, *request, assertion);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace cli
