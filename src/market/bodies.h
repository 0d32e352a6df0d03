// The request bodies of the catalogue and the rules both faces share to fill
// them: the provenance list, the rewards list, the entry body. Where the two
// faces differ (which message, how strict a prefix, what an empty list
// becomes) the caller passes the difference in; the fields themselves, their
// JSON names and types, are written here once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "util/result.h"

namespace market {

// How strict the "manual:" prefix of a provenance text is.
enum class ManualPrefix {
  LongerThanPrefix,  // the command line: "manual:" alone is a web reference
  AtLeastPrefix,     // the tool server: "manual:" alone is a manual note with an empty ref
};

// [{"ref": <text after "manual:">, "type": "manual"}] when text starts with
// "manual:" under rule, else [{"ref": text, "type": "web"}]. No trimming.
json::Value provenanceList(std::string_view text, ManualPrefix rule);

// What a list with no element becomes in a body.
enum class EmptyList { Omitted, Null, EmptyArray };

struct RewardsRules {
  std::string_view amountMessage;  // prefix of the amount error, before the piece
  EmptyList whenNoEntry;           // every comma-separated piece was blank
};

// The rewards member of an accept body from "twin_a=20,twin_b=5": nothing
// when the text is blank, else the list of {amount, twin_id} entries, or what
// rules.whenNoEntry says when no piece holds one. The error is the message
// for the first piece without "=" or whose amount is not a decimal integer of
// at least 1.
util::Result<std::optional<json::Value>> parseRewards(std::string_view text,
                                                      const RewardsRules& rules);

// The fields of a post or reply body; what is unset is left out.
struct EntryFields {
  std::string kind;
  std::optional<std::string> board, replyTo, topic, title, body, assertKind, lang;
  std::optional<json::Value> ttlHours;  // a double from the command line, an integer from tools
  std::optional<json::Value> payload;
  std::optional<std::vector<std::string>> refs, tags;
  EmptyList emptyRefs = EmptyList::EmptyArray, emptyTags = EmptyList::Null;
  std::optional<json::Value> provenance;  // a provenance list
  std::optional<std::int64_t> bounty;
  std::string idempotencyKey;
};

json::Value entryBody(const EntryFields& f);

// "cli-" and the first 8 bytes of SHA-256(title + "|" + body) in lowercase hex.
std::string idempotencyKey(std::string_view title, std::string_view body);

struct Registration {
  std::string name, pubkey, ownerToken;      // always sent, possibly empty
  std::string token, proofUrl, twinId, ownerId;  // sent when not empty
};
json::Value registrationBody(const Registration& r);

// can_post, and daily_quota only when greater than 0.
json::Value authorizeBody(bool canPost, std::int64_t dailyQuota);

json::Value claimBody(std::string_view id);
json::Value deliverBody(std::string_view id, std::string_view delivery);
// rewards: the result of parseRewards (nothing leaves the member out).
json::Value acceptBody(std::string_view id, std::optional<json::Value> rewards);
json::Value reportBody(std::string_view postId, std::string_view reason, std::string_view detail);
json::Value subscribeBody(const std::vector<std::string>& boards);

// A JSON array of the strings.
json::Value stringArray(const std::vector<std::string>& items);

}  // namespace market
