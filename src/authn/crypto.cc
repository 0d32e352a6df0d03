#include "authn/crypto.h"

#include <sodium.h>

namespace authn {

util::Status initCrypto() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return util::fail("libsodium could not be initialised");
  return {};
}

std::string sha256(std::string_view data) {
  // Hashing works whatever the outcome; the start only picks implementations.
  (void)initCrypto();
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string randomHex(std::size_t bytes) {
  if (!initCrypto()) return {};
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // The library's hex takes the same time whatever the secret's bytes.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

}  // namespace authn
