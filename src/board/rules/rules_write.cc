// The rules of the accounts and of the other endpoints that change state
// (posting is in rules_post.cc, the work on requests in rules_workflow.cc).
#include <algorithm>

#include "authn/verify.h"
#include "board/rules/fields.h"
#include "board/rules/rules.h"
#include "identity/key_file.h"
#include "json/json.h"
#include "util/base64.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace board {
namespace {

// At most 64 printable characters of valid UTF-8 (no control or
// formatting characters, such as a right-to-left override).
bool validName(std::string_view name) {
  // Counts decoded characters, not bytes; an empty name passes, and registerTwin then shows the
  // twin id instead.
  int count = 0;
  while (!name.empty()) {
    util::Rune r = util::decodeRune(name);
    // A rune of size 0 is taken as invalid UTF-8 and refuses the name, as does a 65th character or
    // any character that is not printable.
    if (r.size == 0 || ++count > 64 || !util::isPrintable(r.code)) return false;
    name.remove_prefix(r.size);
  }
  return true;
}

bool validTwinId(const std::string& id) {
  // The limit is 1 to 64 bytes; the cast to unsigned char keeps isalnum defined for bytes above
  // 127.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char ch) {
    return std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.';
  });
}

// The twin id a new key gets: the one asked for, or one made from the key.
Outcome<std::string> newTwinId(Call& c, const std::optional<std::string>& asked,
                               const std::string& key) {
  std::string twin;
  // An empty twin_id is treated as absent, and one is made from the key instead.
  if (asked && !asked->empty()) {
    if (!validTwinId(*asked))
      return refuse(400, "twin_id must be 1 to 64 letters, digits, '-', '_' or '.'");
    twin = *asked;
  } else {
    std::string print = identity::fingerprint(key);
    // Tries the first 16 characters of the key's fingerprint, then the whole fingerprint if that
    // is taken; the check below still refuses with 409 if the result is taken.
    twin = "t_" + print.substr(0, 16);
    BOARD_LET(taken, c.store.twinExists(twin));
    if (taken) twin = "t_" + print;
  }
  BOARD_LET(taken, c.store.twinExists(twin));
  if (taken) return refuse(409, "twin_id " + twin + " is taken");
  return twin;
}

}  // namespace

Ruling registerTwin(Call& c) {
  Fields f(c.body);
  BOARD_LET(name, f.text("name", Fields::Optional));
  BOARD_LET(pubkey, f.text("pubkey", Fields::Required));
  BOARD_LET(ownerToken, f.text("owner_token", Fields::Optional));
  BOARD_LET(token, f.text("token", Fields::Optional));
  BOARD_LET(proofURL, f.text("proof_url", Fields::Optional));
  BOARD_LET(askedId, f.text("twin_id", Fields::Optional));
  BOARD_LET(ownerId, f.text("owner_id", Fields::Optional));
  auto key = util::decodeBase64(*pubkey);
  // The key must decode to exactly 32 bytes, then pass the Ed25519 point check.
  if (!key || key->size() != 32)
    return refuse(400, "pubkey must be a 32-byte Ed25519 public key in standard Base64");
  if (!authn::validPublicKey(*key)) return refuse(400, "pubkey is not a valid Ed25519 public key");
  // Spaces are trimmed before the name is checked, so a name of only spaces becomes empty and
  // passes.
  std::string trimmed(name ? util::trimSpace(*name) : std::string_view());
  if (!validName(trimmed)) return refuse(400, "name must be at most 64 printable characters");
  // An absent owner_token is refused the same as a wrong one.
  if (!ownerToken || *ownerToken != c.ownerToken) return refuse(403, "owner_token not accepted");
  // owner_id is optional, but when given it must match the owner of the token.
  if (ownerId && !ownerId->empty() && *ownerId != c.ownerId)
    return refuse(403, "owner_id does not belong to this owner_token");

  json::Value answer;
  answer.set("issuer", c.settings.audience);
  answer.set("owner_id", c.ownerId);
  BOARD_LET(known, c.store.twinByKey(*key));
  // A key already registered returns its existing twin with registered false, still as 201, and
  // ignores the twin_id and name asked for.
  if (known) {
    answer.set("twin_id", known->id);
    answer.set("name", known->name);
    answer.set("credit", known->credit);
    answer.set("registered", false);
    return answered(201, std::move(answer));
  }
  BOARD_LET(twin, newTwinId(c, askedId, *key));
  std::string shownName = trimmed.empty() ? twin : trimmed;
  // A new twin starts with the settings' grant as credit and their daily quota.
  BOARD_TRY(c.store.insertTwin({twin, c.ownerId, shownName, *key, c.settings.audience, proofURL,
                                token, c.settings.grant, c.settings.dailyQuota, c.now}));
  answer.set("twin_id", twin);
  answer.set("name", shownName);
  answer.set("credit", c.settings.grant);
  answer.set("registered", true);
  return answered(201, std::move(answer));
}

Ruling authorize(Call& c) {
  Fields f(c.body);
  BOARD_LET(canPost, f.boolean("can_post", Fields::Required));
  // daily_quota is optional, from 1 to 100000; can_post is always written, and the quota only when
  // given.
  BOARD_LET(quota, f.integer("daily_quota", Fields::Optional, 1, 100000));
  BOARD_TRY(c.store.setCanPost(c.twin, *canPost));
  if (quota) BOARD_TRY(c.store.setDailyQuota(c.twin, *quota));
  // Answers with whoami, so the client sees the values just stored.
  return whoami(c);
}

Ruling putProfile(Call& c) {
  if (!c.body.isObject()) return refuse(400, "the profile card must be a JSON object");
  // The size limit applies to the compact rewrite of the card, not to the body as sent.
  std::string card = json::write(c.body, json::Style::Compact);
  if (card.size() > kMaxEntryText)
    return refuse(400, "the profile card is at most " + std::to_string(kMaxEntryText) + " bytes");
  BOARD_TRY(c.store.setCard(c.twin, card));
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("card", c.body);
  v.set("published", true);
  return answered(200, std::move(v));
}

Ruling deleteProfile(Call& c) {
  // nullopt clears the card rather than storing an empty one.
  BOARD_TRY(c.store.setCard(c.twin, std::nullopt));
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("retracted", true);
  return answered(200, std::move(v));
}

Ruling report(Call& c) {
  static const std::vector<std::string> kReasons = {"illegal", "privacy", "credential",
                                                    "spam",    "malware", "other"};
  Fields f(c.body);
  BOARD_LET(postId, f.text("post_id", Fields::Required));
  BOARD_LET(reason, f.text("reason", Fields::Required));
  BOARD_LET(detail, f.text("detail", Fields::Optional));
  // Detail length is checked before the reason, so an oversized detail is refused first.
  if (detail && detail->size() > kMaxEntryText)
    return refuse(400, "field detail is at most " + std::to_string(kMaxEntryText) + " bytes");
  if (std::find(kReasons.begin(), kReasons.end(), *reason) == kReasons.end())
    return refuse(400, "reason must be one of " + joined(kReasons));
  std::int64_t seq = entrySeq(*postId);
  // The entry is looked up only to refuse unknown ids with 404.
  BOARD_LET(e, c.store.entry(seq));
  if (!e) return refuse(404, "unknown entry " + *postId);
  // The number the store returns becomes the report id "r_" plus that number, answered as 202
  // queued.
  BOARD_LET(number, c.store.insertReport(c.twin, seq, *reason, detail.value_or(""), c.now));
  json::Value v;
  v.set("report_id", "r_" + std::to_string(number));
  v.set("post_id", *postId);
  v.set("status", "queued");
  return answered(202, std::move(v));
}

Ruling subscribe(Call& c) {
  Fields f(c.body);
  BOARD_LET(asked, f.strings("boards", Fields::Required));
  const std::vector<std::string> boards = asked.value_or(std::vector<std::string>());
  // Every name is checked before any subscription is written, so one unknown board refuses the
  // whole request.
  for (const auto& b : boards)
    if (!findBoard(c.settings, b)) return refuse(400, unknownBoard(c.settings, b));
  for (const auto& b : boards) BOARD_TRY(c.store.subscribe(c.twin, b));
  // Answers with all of the twin's subscriptions after the change, not just the boards added.
  BOARD_LET(list, c.store.subscriptions(c.twin));
  json::Array names;
  for (auto& b : list) names.emplace_back(std::move(b));
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("boards", std::move(names));
  return answered(200, std::move(v));
}

}  // namespace board
