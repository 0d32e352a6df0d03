// Making the assertion for a key file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "identity/key_file.h"
#include "util/result.h"

namespace identity {

// Decodes hex pair by pair from the start, stopping at the end or at the
// first pair that is not two hex digits; the key only when exactly 64
// bytes came out.
std::optional<std::array<unsigned char, 64>> decodePrivHex(std::string_view hex);

// Whether hex holds a key by decodePrivHex's rule (the bytes are wiped).
bool holdsPrivateKey(std::string_view hex);

// The assertion text for key, with iat, exp (+300 s) and jti from three
// readings of clock (nanoseconds since 1970). The error is the whole
// message to show ("密钥文件里的 priv_hex 不是 Ed25519 私钥", or
// "签断言失败: ...").
util::Result<std::string> sign(const keyFile& key,
                               const std::function<std::int64_t()>& clock);
util::Result<std::string> sign(const keyFile& key);  // the wall clock

}  // namespace identity
