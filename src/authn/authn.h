// Signed assertions: the claims a request carries in X-Oktu-Assertion, and
// their Ed25519 signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace authn {

// The claims, serialised in this field order; iss is left out when empty.
struct Assertion {
  std::string Iss;
  std::string TwinID;
  std::string OwnerID;
  std::string Aud;
  std::int64_t Exp = 0;
  std::int64_t Iat = 0;
  std::string Jti;
};

// The compact JSON of the claims, in their declared order.
std::string encodeClaims(const Assertion& claims);

// P "." S: P is the URL-safe unpadded Base64 of the claims' JSON, S that of
// the Ed25519 signature over the ASCII text of P. The 64 key bytes are used
// as stored (seed, then the public key that enters the signature).
util::Result<std::string> Sign(const std::array<unsigned char, 64>& privateKey,
                               const Assertion& claims);

// The 64-byte Ed25519 signature of message with the 64 key bytes as stored
// (seed, then the public key that enters the signature, unchecked).
util::Result<std::string> signDetached(const std::array<unsigned char, 64>& privateKey,
                                       std::string_view message);

}  // namespace authn
