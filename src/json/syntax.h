// Text helpers shared by the JSON writer, decoder, transcoder and raw scanner.
#pragma once

#include <cstddef>

namespace json::detail {

// The length (2 to 4) of the valid multi-byte UTF-8 sequence at p, or 0 when
// the bytes there are not one (overlong forms, encoded surrogates, code
// points above U+10FFFF, truncated sequences). REQUIRES: n > 0, p[0] >= 0x80.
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

inline constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";  // U+FFFD

// White space between JSON tokens.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of a hexadecimal digit, or -1 for another character.
inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace json::detail
