// The cryptographic library: its start, and what the program takes from it
// besides signatures: SHA-256 and secrets from the system's secure random
// source. Only authn/ and identity/ use the library, and each of their
// entry points that needs it calls initCrypto first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace authn {

// Readies the library once for the whole process; every call gives the
// first call's outcome. Safe to call from several threads.
util::Status initCrypto();

// The 32-byte SHA-256 digest of data, as raw bytes.
std::string sha256(std::string_view data);

// A fresh secret from the system's secure random source: bytes random
// bytes in lowercase hex; empty when the library could not start.
std::string randomHex(std::size_t bytes);

}  // namespace authn
