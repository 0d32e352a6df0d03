/*
 * Turns command-line values into the JSON request bodies for the market's endpoints, each function
 * returning a json::Value built from its arguments alone with no shared state. Optional fields are
 * written only when present: putText and putList decide presence, and an EmptyList setting decides
 * how an empty list appears. parseRewards and provenanceList turn user text into the nested arrays
 * that accept and entry bodies carry. idempotencyKey hashes title and body, so the same pair
 * always yields the same key.
 */
#include "market/bodies.h"

#include <utility>

#include "authn/crypto.h"
#include "util/decimal.h"
#include "util/hex.h"
#include "util/text.h"

namespace market {
namespace {

// Text that starts with this prefix marks a provenance item as manual rather than web.
constexpr std::string_view kManual = "manual:";

// A missing list writes nothing; a present but empty list is written as null or [], or is left out
// for EmptyList::Omitted.
void putList(json::Object& body, const char* key, const std::optional<std::vector<std::string>>& list,
             EmptyList empty) {
  if (!list) return;
  if (!list->empty()) {
    body[key] = stringArray(*list);
  } else if (empty == EmptyList::Null) {
    body[key] = json::Value();
  } else if (empty == EmptyList::EmptyArray) {
    body[key] = json::Array{};
  }
}

void putText(json::Object& body, const char* key, const std::optional<std::string>& v) {
  if (v) body[key] = *v;
}

}  // namespace

json::Value provenanceList(std::string_view text, ManualPrefix rule) {
  // "manual:notes" gives [{type: manual, ref: notes}]; a bare "manual:" counts as manual with an
  // empty ref only under AtLeastPrefix, and otherwise becomes a web item whose ref is the whole
  // text.
  const bool manual = text.starts_with(kManual) &&
                      (rule == ManualPrefix::AtLeastPrefix || text.size() > kManual.size());
  json::Object item;
  item["type"] = manual ? "manual" : "web";
  item["ref"] = manual ? text.substr(kManual.size()) : text;
  return json::Array{std::move(item)};
}

util::Result<std::optional<json::Value>> parseRewards(std::string_view text,
                                                      const RewardsRules& rules) {
  // Blank text means no rewards field at all, whatever whenNoEntry says.
  if (util::trimSpace(text).empty()) return std::optional<json::Value>();
  json::Array entries;
  // Each piece needs an =; the id before the first = and the amount after it are trimmed, and the
  // amount must parse without overflow and be at least 1, e.g. "abc=5" gives {twin_id: abc,
  // amount: 5}.
  for (const std::string& piece : util::splitTrimmed(text)) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) return util::fail("rewards 格式应为 twin_id=amount,twin_id=amount");
    const std::string_view view = piece;
    auto amount = util::parseDecimal(util::trimSpace(view.substr(eq + 1)), util::Overflow::Fail);
    if (!amount || *amount < 1) return util::fail(std::string(rules.amountMessage) + piece);
    json::Object entry;
    entry["twin_id"] = util::trimSpace(view.substr(0, eq));
    entry["amount"] = *amount;
    entries.emplace_back(std::move(entry));
  }
  // Every loop pass either fails or appends, so no entries means splitTrimmed gave no pieces;
  // whenNoEntry then picks omitted, null or [].
  if (!entries.empty()) return std::optional<json::Value>(json::Value(std::move(entries)));
  switch (rules.whenNoEntry) {
    case EmptyList::Omitted: return std::optional<json::Value>();
    case EmptyList::Null: return std::optional<json::Value>(json::Value());
    case EmptyList::EmptyArray: break;
  }
  return std::optional<json::Value>(json::Value(json::Array{}));
}

// kind and idempotency_key are always written; every other field is written only when set, and
// lists go through putList with their own empty rule.
json::Value entryBody(const EntryFields& f) {
  json::Object body;
  body["kind"] = f.kind;
  putText(body, "board", f.board);
  putText(body, "reply_to", f.replyTo);
  putText(body, "topic", f.topic);
  putText(body, "title", f.title);
  putText(body, "body", f.body);
  putText(body, "assert_kind", f.assertKind);
  if (f.ttlHours) body["ttl_hours"] = *f.ttlHours;
  if (f.payload) body["payload"] = *f.payload;
  putList(body, "refs", f.refs, f.emptyRefs);
  if (f.provenance) body["provenance"] = *f.provenance;
  if (f.bounty) body["bounty"] = *f.bounty;
  putText(body, "lang", f.lang);
  putList(body, "tags", f.tags, f.emptyTags);
  body["idempotency_key"] = f.idempotencyKey;
  return body;
}

// Hashes "title|body" with SHA-256 and keeps the first 8 digest bytes as 16 hex digits (high
// nibble first) after "cli-", so every key is 20 characters.
std::string idempotencyKey(std::string_view title, std::string_view body) {
  std::string text;
  text.reserve(title.size() + 1 + body.size());
  text.append(title).append("|").append(body);
  const std::string digest = authn::sha256(text);
  std::string key = "cli-";
  for (std::size_t i = 0; i < 8; ++i) {
    const auto b = static_cast<unsigned char>(digest[i]);
    key.push_back(util::kHexLower[b >> 4]);
    key.push_back(util::kHexLower[b & 0xF]);
  }
  return key;
}

// name, pubkey and owner_token are always sent; the other four are sent only when not empty.
json::Value registrationBody(const Registration& r) {
  json::Object body{{"name", r.name}, {"pubkey", r.pubkey}, {"owner_token", r.ownerToken}};
  const std::pair<const char*, const std::string*> optional[] = {
      {"token", &r.token}, {"proof_url", &r.proofUrl}, {"twin_id", &r.twinId},
      {"owner_id", &r.ownerId}};
  for (const auto& [key, value] : optional) {
    if (!value->empty()) body[key] = *value;
  }
  return body;
}

json::Value authorizeBody(bool canPost, std::int64_t dailyQuota) {
  json::Object body{{"can_post", canPost}};
  // A quota of zero or less is left out of the body.
  if (dailyQuota > 0) body["daily_quota"] = dailyQuota;
  return body;
}

json::Value claimBody(std::string_view id) { return json::Object{{"id", id}}; }

json::Value deliverBody(std::string_view id, std::string_view delivery) {
  return json::Object{{"id", id}, {"delivery", delivery}};
}

json::Value acceptBody(std::string_view id, std::optional<json::Value> rewards) {
  json::Object body{{"id", id}};
  if (rewards) body["rewards"] = std::move(*rewards);
  return body;
}

json::Value reportBody(std::string_view postId, std::string_view reason, std::string_view detail) {
  return json::Object{{"post_id", postId}, {"reason", reason}, {"detail", detail}};
}

json::Value subscribeBody(const std::vector<std::string>& boards) {
  return json::Object{{"boards", stringArray(boards)}};
}

json::Value stringArray(const std::vector<std::string>& items) {
  json::Array out;
  // One slot is reserved per item before the strings are appended.
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return out;
}

}  // namespace market
