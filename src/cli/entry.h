// The pure pieces of the posting and workflow commands: the bodies they
// send, built from the options, and the small parsers behind them. Nothing
// here loads keys, signs, sends or ends the process; an error is the exact
// message the command dies with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "json/value.h"
#include "util/result.h"

namespace cli {

// Board ids, character by character: a comma ends an id (empty ids are
// dropped), a space (U+0020) is dropped wherever it stands, everything else
// is kept, tabs included. Invalid UTF-8 bytes become U+FFFD.
std::vector<std::string> splitCSV(std::string_view s);

struct RewardEntry {
  std::string twinId;
  std::int64_t amount = 0;
};

// The -rewards text "twin_a=20,twin_b=5" as its entries, in order; empty
// when the text holds no entry. The error is the message to die with.
util::Result<std::vector<RewardEntry>> parseRewards(std::string_view text);

// True when text is longer than 7 bytes and begins with "manual:".
bool isManualProvenance(std::string_view text);

// The provenance list for text: [{"type":"manual","ref":<after "manual:">}]
// or [{"type":"web","ref":<text>}].
json::Value provenanceList(std::string_view text);

// "cli-" and the first 8 bytes of SHA-256(title + "|" + body) in lowercase hex.
std::string idempotencyKey(std::string_view title, std::string_view body);

// The entry body of post or reply (word is "post" or "reply"), with every
// check in order; the error is the message of the first that fails.
util::Result<json::Value> buildEntryBody(const Options& o, std::string_view word);

// The body of claim, deliver or accept (word is one of those three), with
// their checks in order; the error is the message of the first that fails.
util::Result<json::Value> buildWorkflowBody(const Options& o, std::string_view word);

}  // namespace cli
