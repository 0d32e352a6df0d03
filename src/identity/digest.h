// Message digests the program needs outside the signing code.
#pragma once

#include <string>
#include <string_view>

namespace identity {

// The 32-byte SHA-256 digest of data, as raw bytes.
std::string sha256(std::string_view data);

}  // namespace identity
