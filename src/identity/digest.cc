#include "identity/digest.h"

#include <sodium.h>

namespace identity {

std::string sha256(std::string_view data) {
  static const int ready = sodium_init();
  (void)ready;  // hashing works whatever the outcome; init only picks implementations
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace identity
