/*
 * Runs the wallet lookup as two sends through one Client: a signed whoami, then an unsigned read
 * of the public profile. The caller's accepted predicate decides whether the second request
 * happens, and onProfileFailure decides whether a failed profile send ends the whole call with
 * that failure or is passed over.
 */
#include "market/wallet.h"

#include <utility>

namespace market {

util::Result<WalletOutcome, SendFailure> wallet(const Client& client, std::string_view twinId,
                                                std::string_view assertion,
                                                bool (*accepted)(long status),
                                                ProfileFailure onProfileFailure) {
  auto who = client.send({Endpoint::Whoami, "", std::nullopt}, assertion);
  if (!who) return util::fail(who.error());
  WalletOutcome out;
  out.status = who->status;
  out.whoami = decodeAnswer(std::move(who->body), client.rules());
  // When the status is not accepted, status and whoami go back without a summary and no profile
  // request is made.
  if (!accepted(out.status)) return out;

  json::Object summary{{"whoami", out.whoami}};
  auto profile = client.send({Endpoint::ProfileGet, profileQuery(twinId), std::nullopt}, "");
  if (!profile && onProfileFailure == ProfileFailure::Reported) return util::fail(profile.error());
  // A profile answer other than 200, or one whose profile is not an object, leaves the summary
  // holding whoami alone.
  if (profile && profile->status == 200) {
    const json::Value answer = decodeAnswer(std::move(profile->body), client.rules());
    const json::Value* card = answer.find("profile");
    if (card != nullptr && card->isObject()) {
      for (const char* name : {"credit", "reputation"}) {
        const json::Value* v = card->find(name);
        summary[name] = v != nullptr ? *v : json::Value();
      }
    }
  }
  out.summary = json::Value(std::move(summary));
  return out;
}

}  // namespace market
