// Hexadecimal digits: their tables and their values.
#pragma once

namespace util {

inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// The value of an ASCII hexadecimal digit (either case), or -1 for any
// other character.
inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool isHexDigit(char c) { return hexDigit(c) >= 0; }

}  // namespace util
