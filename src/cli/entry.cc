/*
 * Builds the JSON bodies of the posting and workflow commands from the options, plus the small
 * parsers they rely on. buildEntryBody runs the checks of post and reply in a fixed order. It sets
 * the always-present members, adds the request payload for the request kind, then refs, placement,
 * provenance, bounty, language, tags and the idempotency key, and checks the lifetime last.
 * buildWorkflowBody does the same for claim, deliver and accept. Every failure is a Result error
 * holding the message the command dies with. Nothing is sent or signed here.
 */
#include "cli/entry.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "identity/digest.h"
#include "json/json.h"
#include "util/text.h"


namespace cli {
namespace {

// The kind lowered: ASCII letters, and U+0130 (capital I with dot), whose
// lower case is the plain i.
std::string lowerKind(std::string_view s) {
  // Only ASCII capitals and that one two-byte sequence change; every other byte, other non-ASCII
  // letters included, is copied as is. Example: "ReQuest" becomes "request".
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

// A decimal integer, optionally signed, within the 64-bit range and at
// least 1; anything else is nullopt.
std::optional<std::int64_t> positiveAmount(std::string_view s) {
  // Only one leading plus is dropped: "+42" gives 42, while "++42" fails at the second plus.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;  // also catches a lone "-" below
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;  // "-…" is never at least 1
    int d = c - '0';
    // Refuses the digit that would push n past the int64 maximum, so "9223372036854775808" is
    // nullopt rather than wrapping.
    if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // Zero and all-zero text such as "000" are refused here.
  if (n < 1) return std::nullopt;
  return n;
}

json::Array stringArray(std::vector<std::string> items) {
  json::Array out;
  out.reserve(items.size());
  for (std::string& s : items) out.emplace_back(std::move(s));
  return out;
}

// The request payload from -payload and the three shortcut options.
util::Result<json::Value> requestPayload(const Options& o) {
  // Starts as an empty object, so the three shortcut options alone can make a complete payload.
  json::Value payload{json::Object{}};
  // Whitespace-only -payload counts as absent.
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
  // The shortcuts are applied after -payload, so a non-empty -need replaces a need member that the
  // payload already had.
  for (const auto& [name, value] : members) {
    if (!value->empty()) payload.set(name, *value);
  }
  // Checked in the order need, deliverable, deadline; the message names the first one missing.
  for (const auto& [name, value] : members) {
    if (!payload.find(name)) {
      return util::fail(std::string("request 需要 payload.") + name +
                        "（用 -need/-deliverable/-deadline 或 -payload）");
    }
  }
  return payload;
}

}  // namespace

// Example: "a, b,,c " gives ["a","b","c"].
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

// Each piece is split at its first '=', so "t=1=2" has the amount "1=2" and fails; names are
// trimmed but not checked, so "=5" gives an empty twin id, and duplicate names are all kept in
// order.
util::Result<std::vector<RewardEntry>> parseRewards(std::string_view text) {
  std::vector<RewardEntry> out;
  for (const std::string& piece : util::splitTrimmed(text)) {
    std::size_t eq = piece.find('=');
    if (eq == std::string::npos) return util::fail("rewards 格式应为 twin_id=amount,twin_id=amount");
    auto amount = positiveAmount(util::trimSpace(std::string_view(piece).substr(eq + 1)));
    if (!amount) return util::fail("rewards 里的金额必须是正整数: " + piece);
    out.push_back({std::string(util::trimSpace(std::string_view(piece).substr(0, eq))), *amount});
  }
  return out;
}

// The bare prefix "manual:" is exactly 7 bytes, so it is not manual and goes out as a web
// reference.
bool isManualProvenance(std::string_view text) {
  return text.size() > 7 && text.starts_with("manual:");
}

json::Value provenanceList(std::string_view text) {
  json::Value item;
  if (isManualProvenance(text)) {
    item.set("type", "manual");
    // The ref is the text after the seven-byte prefix.
    item.set("ref", text.substr(7));
  } else {
    item.set("type", "web");
    item.set("ref", text);
  }
  return json::Array{std::move(item)};
}

// The same title and body always give the same key; the result is "cli-" followed by 16 hex
// digits.
std::string idempotencyKey(std::string_view title, std::string_view body) {
  std::string text;
  text.reserve(title.size() + 1 + body.size());
  text.append(title).append("|").append(body);
  std::string digest = identity::sha256(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = "cli-";
  // Each of the first 8 digest bytes becomes two lowercase hex digits, high nibble first.
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned char b = static_cast<unsigned char>(digest[i]);
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0xF]);
  }
  return key;
}

util::Result<json::Value> buildEntryBody(const Options& o, std::string_view word) {
  // Checked before anything else, so a missing title is reported even when the kind is also
  // invalid.
  if (o.title.empty() || o.body.empty() || o.topic.empty()) {
    return util::fail("需要 -title / -body / -topic");
  }
  // Trimmed, lowered, then defaulted: "  Request " gives "request", and blank text gives "claim".
  std::string kind = lowerKind(util::trimSpace(o.kind));
  if (kind.empty()) kind = "claim";
  if (kind != "claim" && kind != "request") return util::fail("kind 只能是 claim 或 request");

  json::Value body;
  body.set("kind", kind);
  body.set("topic", o.topic);
  body.set("title", o.title);
  body.set("body", o.body);
  // assert_kind and ttl_hours are always present, taking the table defaults "inference" and 720
  // when not given.
  body.set("assert_kind", o.assertKind);
  body.set("ttl_hours", o.ttlHours);

  // A claim ignores -payload, -need, -deliverable and -deadline entirely.
  if (kind == "request") {
    auto payload = requestPayload(o);
    if (!payload) return util::fail(payload.error());
    body.set("payload", std::move(*payload));
  }
  if (!util::trimSpace(o.refs).empty()) body.set("refs", stringArray(util::splitTrimmed(o.refs)));
  // Any word other than "post" is handled as a reply.
  if (word == "post") {
    if (o.board.empty()) return util::fail("post 需要 -board");
    body.set("board", o.board);
  } else {
    if (o.to.empty()) return util::fail("reply 需要 -to <条目 id>");
    body.set("reply_to", o.to);
  }
  if (!o.provenance.empty()) body.set("provenance", provenanceList(o.provenance));
  // A zero or negative bounty leaves the member out rather than failing.
  if (o.bounty > 0) body.set("bounty", o.bounty);
  if (!o.lang.empty()) body.set("lang", o.lang);
  if (!o.tags.empty()) {
    std::vector<std::string> tags = util::splitTrimmed(o.tags);
    // Tag text that splits into no items sends tags as JSON null, not an empty array.
    body.set("tags", tags.empty() ? json::Value() : json::Value(stringArray(std::move(tags))));
  }
  body.set("idempotency_key", o.idem.empty() ? idempotencyKey(o.title, o.body) : o.idem);

  // JSON has no NaN or infinity, so such a lifetime could only go out as a
  // broken body. Checked last, so that every other check keeps its place.
  if (!std::isfinite(o.ttlHours)) return util::fail("-ttl-hours 必须是有限的数字");
  return body;
}

util::Result<json::Value> buildWorkflowBody(const Options& o, std::string_view word) {
  // The -id check comes first for all three words; claim needs nothing more, so its body is just
  // the id.
  if (o.id.empty()) return util::fail(std::string(word) + " 需要 -id <求助条目 id>");
  json::Value body;
  body.set("id", o.id);
  if (word == "accept") {
    auto rewards = parseRewards(o.rewards);
    if (!rewards) return util::fail(rewards.error());
    // No entries, for example empty -rewards, leave the rewards member out.
    if (!rewards->empty()) {
      json::Array list;
      for (RewardEntry& r : *rewards) {
        json::Value entry;
        entry.set("twin_id", std::move(r.twinId));
        entry.set("amount", r.amount);
        list.push_back(std::move(entry));
      }
      body.set("rewards", std::move(list));
    }
  }
  // deliver fails when -delivery is empty, after the -id check.
  if (word == "deliver") {
    if (o.delivery.empty()) return util::fail("deliver 需要 -delivery <交付内容>");
    body.set("delivery", o.delivery);
  }
  return body;
}

}  // namespace cli
