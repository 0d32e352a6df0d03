// The cryptographic library's start. Only authn/ and identity/ use the
// library, and each of their entry points that needs it calls initCrypto
// first.
#pragma once

#include "util/result.h"

namespace authn {

// Readies the library once for the whole process; every call gives the
// first call's outcome. Safe to call from several threads.
util::Status initCrypto();

}  // namespace authn
