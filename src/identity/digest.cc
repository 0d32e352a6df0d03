#include "identity/digest.h"

#include <sodium.h>

#include "authn/crypto.h"

namespace identity {

std::string sha256(std::string_view data) {
  // Hashing works whatever the outcome; the start only picks implementations.
  (void)authn::initCrypto();
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace identity
