// UTF-8: checking, decoding and encoding one code point. Valid means the
// well-formed sequences of the Unicode standard: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, nothing cut short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// U+FFFD, the character that stands for bytes that are not valid UTF-8.
inline constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";

// The length (2 to 4) of the valid multi-byte sequence at p, or 0 when the
// bytes there are not one. REQUIRES: n > 0, p[0] >= 0x80.
inline int utf8SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

struct Rune {
  char32_t code = 0;
  std::size_t size = 0;  // bytes taken; 0 when the bytes are not valid UTF-8
};

// The code point of the valid sequence at the start of s and its length;
// size 0 when s is empty or does not start with a valid sequence.
inline Rune decodeRune(std::string_view s) {
  if (s.empty()) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (p[0] < 0x80) return {p[0], 1};
  const int n = utf8SequenceLength(p, s.size());
  if (n == 0) return {};
  char32_t c = p[0] & (0x7F >> n);
  for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return {c, static_cast<std::size_t>(n)};
}

// Whether all of s is valid UTF-8.
bool validUTF8(std::string_view s);

// Appends the UTF-8 form of the code point. REQUIRES: code <= U+10FFFF.
void appendUTF8(std::string& out, char32_t code);

}  // namespace util
