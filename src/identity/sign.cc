/*
 * Turns a key file into a signed assertion. decodePrivHex recovers the 64 key bytes, and sign
 * fills the claims from the key file, the built-in audience and the clock, then passes them to
 * authn::Sign. Every decoded copy of the key is wiped before returning, on success and on failure.
 */
#include "identity/sign.h"

#include <sodium.h>

#include "authn/authn.h"
#include "build_config.h"
#include "platform/clock.h"
#include "util/hex.h"

namespace identity {
namespace {

// Whole seconds of a reading in nanoseconds, rounded down.
std::int64_t seconds(std::int64_t nanos) {
  // Division truncates toward zero, so negative readings are moved down one: -1500000000 gives -1
  // with remainder -500000000, hence -2.
  std::int64_t s = nanos / 1000000000;
  return (nanos % 1000000000 < 0) ? s - 1 : s;
}

}  // namespace

std::optional<std::array<unsigned char, 64>> decodePrivHex(std::string_view hex) {
  std::array<unsigned char, 64> key{};
  size_t count = 0;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = util::hexDigit(hex[i]);
    int lo = util::hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    // Reaching a 65th valid byte rejects the text, while digits after the first non-hex pair, or a
    // lone final character, are ignored.
    if (count == key.size()) {  // more than 64 bytes: not a key
      sodium_memzero(key.data(), key.size());
      return std::nullopt;
    }
    key[count++] = static_cast<unsigned char>(hi << 4 | lo);
  }
  if (count != key.size()) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

bool holdsPrivateKey(std::string_view hex) {
  auto key = decodePrivHex(hex);
  if (!key) return false;
  sodium_memzero(key->data(), key->size());
  return true;
}

util::Result<std::string> sign(const keyFile& key, const std::function<std::int64_t()>& clock) {
  auto privateKey = decodePrivHex(key.PrivHex);
  if (!privateKey) return util::fail("密钥文件里的 priv_hex 不是 Ed25519 私钥");
  authn::Assertion claims;
  claims.Iss = key.Issuer;
  claims.TwinID = key.TwinID;
  claims.OwnerID = key.OwnerID;
  claims.Aud = std::string(config::kAudience);
  // Iat, Exp and Jti each take their own clock reading, so a test clock sees three calls in this
  // order.
  claims.Iat = seconds(clock());
  claims.Exp = seconds(clock()) + 300;
  claims.Jti = "j_" + std::to_string(clock());
  auto text = authn::Sign(*privateKey, claims);
  sodium_memzero(privateKey->data(), privateKey->size());
  if (!text) return util::fail("签断言失败: " + text.error());
  return text;
}

util::Result<std::string> sign(const keyFile& key) { return sign(key, platform::nowNanos); }

}  // namespace identity
