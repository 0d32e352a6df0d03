#include "authn/verify.h"

#include <sodium.h>

#include <cmath>

#include "authn/crypto.h"
#include "json/json.h"
#include "util/base64.h"

namespace authn {
namespace {

bool sodiumReady() { return initCrypto().ok(); }

const std::string* stringMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->isString() ? &m->asString() : nullptr;
}

// An integer claim: a number without a fraction, within what a time can be.
std::optional<std::int64_t> integerMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m || !m->isNumber()) return std::nullopt;
  if (m->type() == json::Value::Type::Int) return m->asInt();
  double d = m->asDouble();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

util::Result<SignedAssertion, ParseFailure> parseAssertion(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || text.find('.', dot + 1) != std::string_view::npos)
    return util::fail(ParseFailure::Format);
  std::string_view p = text.substr(0, dot);
  auto claimsText = util::decodeBase64URL(p);
  auto signature = util::decodeBase64URL(text.substr(dot + 1));
  if (!claimsText || !signature || signature->size() != crypto_sign_BYTES)
    return util::fail(ParseFailure::Format);
  auto decoded = json::decode(*claimsText);
  if (!decoded || !decoded->isObject()) return util::fail(ParseFailure::Claims);
  const json::Value& v = *decoded;
  const std::string* twin = stringMember(v, "twin_id");
  const std::string* owner = stringMember(v, "owner_id");
  const std::string* aud = stringMember(v, "aud");
  const std::string* jti = stringMember(v, "jti");
  auto exp = integerMember(v, "exp");
  auto iat = integerMember(v, "iat");
  const json::Value* iss = v.find("iss");
  if (!twin || !owner || !aud || !jti || !exp || !iat || (iss && !iss->isString()))
    return util::fail(ParseFailure::Claims);
  SignedAssertion out;
  out.claims.Iss = iss ? iss->asString() : "";
  out.claims.TwinID = *twin;
  out.claims.OwnerID = *owner;
  out.claims.Aud = *aud;
  out.claims.Exp = *exp;
  out.claims.Iat = *iat;
  out.claims.Jti = *jti;
  out.signedPart = std::string(p);
  out.signature = std::move(*signature);
  return out;
}

bool validPublicKey(std::string_view publicKey) {
  return sodiumReady() && publicKey.size() == crypto_core_ed25519_BYTES &&
         crypto_core_ed25519_is_valid_point(
             reinterpret_cast<const unsigned char*>(publicKey.data())) == 1;
}

bool verifySignature(std::string_view publicKey, std::string_view message,
                     std::string_view signature) {
  if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
      signature.size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace authn
