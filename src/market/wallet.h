// The wallet: whoami, then the twin's public profile, summed up as
// {"whoami": ..., "credit": ..., "reputation": ...}. Credit (money) and
// reputation (standing) are two accounts on the service, shown side by side.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"
#include "market/client.h"

namespace market {

struct WalletOutcome {
  long status = 0;      // whoami's status
  json::Value whoami;   // whoami's answer, read by the client's rules
  std::optional<json::Value> summary;  // when whoami's status was accepted
};

// What a failed profile lookup does to the wallet.
enum class ProfileFailure {
  Reported,  // the command line: it is a failure like any other
  Silent,    // the tool server: the summary goes without credit and reputation
};

// GET whoami with the assertion. When accepted(status), GET the profile of
// twinId unsigned and build the summary: credit and reputation are copied
// (null when missing) only from a 200 answer whose profile is an object.
util::Result<WalletOutcome, SendFailure> wallet(const Client& client, std::string_view twinId,
                                                std::string_view assertion,
                                                bool (*accepted)(long status),
                                                ProfileFailure onProfileFailure);

}  // namespace market
