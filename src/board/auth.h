// The assertion checks of a signed request, in the order they are made:
// form, claims, audience, expiry, issue time, registered twin and owner,
// signature, replay. A refusal names the check that failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "authn/verify.h"
#include "util/result.h"

namespace board {

class Database;

struct AuthFailure {
  std::string check;    // format, claims, aud, exp, iat, twin, owner, signature, replay
  std::string message;  // for people
};

// The checks that need no state: form, claims, audience and times.
util::Result<authn::SignedAssertion, AuthFailure> checkClaims(std::string_view header,
                                                              std::string_view audience,
                                                              std::int64_t now, std::int64_t skew);

// The registered public key (32 bytes) of the assertion's twin, when it is
// registered with the assertion's owner, and the assertion not yet used.
util::Result<std::string, AuthFailure> lookupSigner(Database& db, const authn::SignedAssertion& a);

// The signature over the first part, for the key lookupSigner gave.
util::Status checkSignature(const authn::SignedAssertion& a, std::string_view publicKey);

// Records the assertion as used (until it expires); a replay refusal when
// it was used already.
util::Result<bool, AuthFailure> recordUse(Database& db, const authn::SignedAssertion& a);

}  // namespace board
