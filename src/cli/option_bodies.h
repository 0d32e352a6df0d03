// The request bodies of the command line, built from its options with every
// check in order. Nothing here loads keys, signs, sends or ends the process;
// an error is the exact message the command dies with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "json/value.h"
#include "market/bodies.h"
#include "util/result.h"

namespace cli {

// The command line's rewards: its amount message; no entry, no member.
inline constexpr market::RewardsRules kRewardsRules{"rewards 里的金额必须是正整数: ",
                                                    market::EmptyList::Omitted};

// Board ids, character by character: a comma ends an id (empty ids are
// dropped), a space (U+0020) is dropped wherever it stands, everything else
// is kept, tabs included. Invalid UTF-8 bytes become U+FFFD.
std::vector<std::string> splitCSV(std::string_view s);

// The entry bodies of post and reply.
util::Result<json::Value> buildPostBody(const Options& o);
util::Result<json::Value> buildReplyBody(const Options& o);

// The bodies of claim, deliver and accept.
util::Result<json::Value> buildClaimBody(const Options& o);
util::Result<json::Value> buildDeliverBody(const Options& o);
util::Result<json::Value> buildAcceptBody(const Options& o);

}  // namespace cli
