// Base64 (RFC 4648): the standard alphabet with padding, and the URL-safe
// alphabet without it. Decoding is strict: one text has one meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

// The Base64 text of bytes: the standard alphabet with padding, and the
// URL-safe alphabet without padding.
std::string encodeBase64(std::string_view bytes);
std::string encodeBase64URL(std::string_view bytes);

// The bytes of text in the same two forms; nothing when text is not exactly
// that: a character outside the alphabet (white space included), padding
// missing, misplaced or (URL-safe) present at all, a length that leaves a
// lone character, or unused low bits of the last character not zero.
std::optional<std::string> decodeBase64(std::string_view text);
std::optional<std::string> decodeBase64URL(std::string_view text);

}  // namespace util
