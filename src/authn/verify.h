// Checking assertions on the receiving side: splitting the text, reading
// its claims and verifying the Ed25519 signature. Which claims a receiver
// accepts (audience, times, registered twins, replays) is the receiver's
// business; this module only says what the text holds and whether its
// signature is good.
#pragma once

#include <string>
#include <string_view>

#include "authn/authn.h"
#include "util/result.h"

namespace authn {

// An assertion text taken apart: its claims, the signed first part as sent
// and the 64 raw signature bytes.
struct SignedAssertion {
  Assertion claims;
  std::string signedPart;  // the URL-safe Base64 text P
  std::string signature;   // 64 bytes
};

// Why an assertion text could not be taken apart.
enum class ParseFailure { Format, Claims };

// Splits P "." S, decodes both parts (URL-safe Base64 without padding) and
// reads the claims: twin_id, owner_id, aud and jti strings, exp and iat
// integers, iss a string when present. Format: not two parts of the right
// alphabet or a signature not 64 bytes; Claims: P is not a JSON object
// holding those members with those types.
util::Result<SignedAssertion, ParseFailure> parseAssertion(std::string_view text);

// Whether signature (64 bytes) is a valid Ed25519 signature of message for
// publicKey (32 bytes).
bool verifySignature(std::string_view publicKey, std::string_view message,
                     std::string_view signature);

// Whether publicKey (32 bytes) is an Ed25519 public key a signature can be
// checked against: a point of the curve in canonical form, in its main
// subgroup, not of small order (so neither all zeros nor the identity).
bool validPublicKey(std::string_view publicKey);

}  // namespace authn
