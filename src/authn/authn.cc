/*
 * Builds signed assertions: encodeClaims writes the claims as compact JSON in a fixed member
 * order, and Sign Base64URL-encodes that text, signs the encoded text through signDetached and
 * appends a dot and the encoded signature.
 */
#include "authn/authn.h"

#include <sodium.h>

#include <utility>
#include <vector>

#include "authn/crypto.h"
#include "json/json.h"
#include "util/base64.h"

namespace authn {
std::string encodeClaims(const Assertion& claims) {
  std::vector<std::pair<std::string, json::Value>> members;
  // Iss is the only optional member; when it is empty the key is left out entirely, so the signed
  // bytes differ from an empty "iss".
  if (!claims.Iss.empty()) members.emplace_back("iss", claims.Iss);
  members.emplace_back("twin_id", claims.TwinID);
  members.emplace_back("owner_id", claims.OwnerID);
  members.emplace_back("aud", claims.Aud);
  members.emplace_back("exp", claims.Exp);
  members.emplace_back("iat", claims.Iat);
  members.emplace_back("jti", claims.Jti);
  // The member order is the push order above, so reordering these lines changes the signed text.
  return json::writeOrdered(members, json::Style::Compact);
}

util::Result<std::string> signDetached(const std::array<unsigned char, 64>& privateKey,
                                       std::string_view message) {
  // A failed crypto setup is returned as this call's error before any key bytes are used.
  if (util::Status ready = initCrypto(); !ready) return util::fail(ready.error());
  unsigned char signature[crypto_sign_BYTES];
  // The last 32 key bytes enter the signature as the public key, unchecked.
  if (crypto_sign_detached(signature, nullptr,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           privateKey.data()) != 0) {
    return util::fail("Ed25519 signing failed");
  }
  // These are the raw 64 signature bytes, not text; Sign encodes them.
  return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
}

util::Result<std::string> Sign(const std::array<unsigned char, 64>& privateKey,
                               const Assertion& claims) {
  // The signature covers this encoded text, not the raw JSON.
  std::string text = util::encodeBase64URL(encodeClaims(claims));
  util::Result<std::string> signature = signDetached(privateKey, text);
  if (!signature) return signature;
  text.push_back('.');
  text += util::encodeBase64URL(*signature);
  return text;
}

}  // namespace authn
