// JSON's own character classes, shared by the decoder, the transcoder and
// the raw scanner.
#pragma once

#include <cstdint>

namespace json::detail {

// White space between JSON tokens.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether any of the eight bytes of w (a word of string content) is a
// quote, a backslash, or (when controls) below 0x20: where a fast scan over
// a string must stop and look.
template <bool controls>
bool stringStopByte(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
  std::uint64_t hit = ((q - ones) & ~q) | ((b - ones) & ~b);
  if (controls) hit |= (w - ones * 0x20) & ~w;
  return (hit & highs) != 0;
}

}  // namespace json::detail
