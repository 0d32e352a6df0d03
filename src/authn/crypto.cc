#include "authn/crypto.h"

#include <sodium.h>

namespace authn {

util::Status initCrypto() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return util::fail("libsodium could not be initialised");
  return {};
}

}  // namespace authn
