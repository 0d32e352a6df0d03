#include "board/auth.h"

#include <cstring>

#include "board/sqlite.h"
#include "identity/digest.h"

namespace board {
namespace {

util::Error<AuthFailure> refusal(const char* check, std::string message) {
  return util::fail(AuthFailure{check, std::move(message)});
}

}  // namespace

util::Result<authn::SignedAssertion, AuthFailure> checkClaims(std::string_view header,
                                                              std::string_view audience,
                                                              std::int64_t now, std::int64_t skew,
                                                              std::int64_t started) {
  if (header.empty()) return refusal("missing", "X-Oktu-Assertion is required");
  auto parsed = authn::parseAssertion(header);
  if (!parsed) {
    if (parsed.error() == authn::ParseFailure::Format)
      return refusal("format", "the assertion is not two URL-safe Base64 parts with a 64-byte signature");
    return refusal("claims", "the assertion's claims are not a JSON object with twin_id, owner_id, aud, exp, iat and jti");
  }
  const authn::Assertion& a = parsed->claims;
  if (a.Aud != audience) return refusal("aud", "the assertion is for " + a.Aud + ", not " + std::string(audience));
  if (a.Exp <= now) return refusal("exp", "the assertion has expired");
  if (a.Exp > now + 300 + skew) return refusal("exp", "the assertion lives longer than 300 seconds");
  if (a.Iat > now + skew) return refusal("iat", "the assertion is issued in the future");
  if (a.Iat < started) return refusal("iat", "the assertion was issued before the board started; sign a new one");
  if (a.Jti.empty()) return refusal("claims", "the assertion has an empty jti");
  return std::move(*parsed);
}

util::Result<std::string, AuthFailure> lookupSigner(Database& db, const authn::SignedAssertion& a) {
  Statement s = db.statement("SELECT owner_id, pubkey FROM twins WHERE twin_id = ?1");
  if (!s.bind(1, a.claims.TwinID).next())
    return refusal("twin", "twin " + a.claims.TwinID + " is not registered");
  if (s.text(0) != a.claims.OwnerID)
    return refusal("owner", "twin " + a.claims.TwinID + " is not registered with owner " + a.claims.OwnerID);
  return s.text(1);
}

util::Status checkSignature(const authn::SignedAssertion& a, std::string_view publicKey) {
  if (!authn::verifySignature(publicKey, a.signedPart, a.signature))
    return util::fail("the signature does not verify with the twin's registered key");
  return {};
}

UsedAssertions::Key UsedAssertions::keyOf(const authn::Assertion& a) {
  std::string digest = identity::sha256(a.TwinID + '\n' + a.Jti);
  Key k{0, 0};
  std::memcpy(&k.hi, digest.data(), 8);
  std::memcpy(&k.lo, digest.data() + 8, 8);
  return k;
}

bool UsedAssertions::use(const authn::Assertion& a, std::int64_t now) {
  while (!byExpiry_.empty() && byExpiry_.front().first < now) {
    live_.erase(byExpiry_.front().second);
    byExpiry_.pop_front();
  }
  Key k = keyOf(a);
  if (!live_.insert(k).second) return false;
  byExpiry_.emplace_back(a.Exp, k);
  return true;
}

void UsedAssertions::release(const authn::Assertion& a) { live_.erase(keyOf(a)); }

}  // namespace board
