#include "cli/option_bodies.h"

#include <cmath>
#include <optional>
#include <utility>

#include "json/json.h"
#include "util/text.h"

namespace cli {
namespace {

// The kind lowered: ASCII letters, and U+0130 (capital I with dot), whose
// lower case is the plain i.
std::string lowerKind(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (s.substr(i, 2) == "\xC4\xB0") {
      out.push_back('i');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The request payload from -payload and the three shortcut options.
util::Result<json::Value> requestPayload(const Options& o) {
  json::Value payload{json::Object{}};
  if (!util::trimSpace(o.payload).empty()) {
    auto decoded = json::decode(o.payload);
    if (!decoded) return util::fail("payload 不是合法 JSON: " + decoded.error());
    if (decoded->isObject()) {
      payload = std::move(*decoded);
    } else if (!decoded->isNull()) {
      return util::fail("payload 不是合法 JSON: the value is not an object");
    }
  }
  const std::pair<const char*, const std::string*> members[] = {
      {"need", &o.need}, {"deliverable", &o.deliverable}, {"deadline", &o.deadline}};
  for (const auto& [name, value] : members) {
    if (!value->empty()) payload.set(name, *value);
  }
  for (const auto& [name, value] : members) {
    if (!payload.find(name)) {
      return util::fail(std::string("request 需要 payload.") + name +
                        "（用 -need/-deliverable/-deadline 或 -payload）");
    }
  }
  return payload;
}

// Where an entry goes: a board (post) or the entry it answers (reply).
util::Status onBoard(const Options& o, market::EntryFields& f) {
  if (o.board.empty()) return util::fail("post 需要 -board");
  f.board = o.board;
  return {};
}
util::Status asReply(const Options& o, market::EntryFields& f) {
  if (o.to.empty()) return util::fail("reply 需要 -to <条目 id>");
  f.replyTo = o.to;
  return {};
}

using Placement = util::Status (*)(const Options& o, market::EntryFields& f);

util::Result<json::Value> buildEntryBody(const Options& o, Placement place) {
  if (o.title.empty() || o.body.empty() || o.topic.empty()) {
    return util::fail("需要 -title / -body / -topic");
  }
  market::EntryFields f;
  f.kind = lowerKind(util::trimSpace(o.kind));
  if (f.kind.empty()) f.kind = "claim";
  if (f.kind != "claim" && f.kind != "request") return util::fail("kind 只能是 claim 或 request");
  f.topic = o.topic;
  f.title = o.title;
  f.body = o.body;
  f.assertKind = o.assertKind;
  f.ttlHours = json::Value(o.ttlHours);

  if (f.kind == "request") {
    auto payload = requestPayload(o);
    if (!payload) return util::fail(payload.error());
    f.payload = std::move(*payload);
  }
  if (!util::trimSpace(o.refs).empty()) f.refs = util::splitTrimmed(o.refs);
  f.emptyRefs = market::EmptyList::EmptyArray;
  if (const util::Status placed = place(o, f); !placed) return util::fail(placed.error());
  if (!o.provenance.empty()) {
    f.provenance = market::provenanceList(o.provenance, market::ManualPrefix::LongerThanPrefix);
  }
  if (o.bounty > 0) f.bounty = o.bounty;
  if (!o.lang.empty()) f.lang = o.lang;
  if (!o.tags.empty()) f.tags = util::splitTrimmed(o.tags);
  f.emptyTags = market::EmptyList::Null;
  f.idempotencyKey = o.idem.empty() ? market::idempotencyKey(o.title, o.body) : o.idem;

  // JSON has no NaN or infinity, so such a lifetime could only go out as a
  // broken body. Checked last, so that every other check keeps its place.
  if (!std::isfinite(o.ttlHours)) return util::fail("-ttl-hours 必须是有限的数字");
  return market::entryBody(f);
}

// The message for a workflow command without -id.
util::Error<std::string> missingId(std::string_view command) {
  return util::fail(std::string(command) + " 需要 -id <求助条目 id>");
}

}  // namespace

std::vector<std::string> splitCSV(std::string_view s) {
  // Neither the comma nor the space occurs inside a multi-byte character,
  // so once the text is valid UTF-8 a walk over bytes is a walk over
  // characters.
  std::string text = json::toValidUTF8(s);
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ',') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else if (c != ' ') {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

util::Result<json::Value> buildPostBody(const Options& o) { return buildEntryBody(o, onBoard); }
util::Result<json::Value> buildReplyBody(const Options& o) { return buildEntryBody(o, asReply); }

util::Result<json::Value> buildClaimBody(const Options& o) {
  if (o.id.empty()) return missingId("claim");
  return market::claimBody(o.id);
}

util::Result<json::Value> buildDeliverBody(const Options& o) {
  if (o.id.empty()) return missingId("deliver");
  if (o.delivery.empty()) return util::fail("deliver 需要 -delivery <交付内容>");
  return market::deliverBody(o.id, o.delivery);
}

util::Result<json::Value> buildAcceptBody(const Options& o) {
  if (o.id.empty()) return missingId("accept");
  auto rewards = market::parseRewards(o.rewards, kRewardsRules);
  if (!rewards) return util::fail(rewards.error());
  return market::acceptBody(o.id, std::move(*rewards));
}

}  // namespace cli
