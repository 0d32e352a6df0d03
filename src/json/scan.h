// Reading JSON text, written once for every reader of it: the decoder's
// pre-pass, the index that checks text for the transcoder, the transcoder
// and the raw member reader. Strings: where a run of content stops (eight
// bytes at a time), where a string ends and whether it holds escapes, what
// an escape stands for (a surrogate that is not half of a pair stands for
// U+FFFD). Between and after values: white space, and where a number or a
// literal of checked text ends. The grammar of values is checked once, by
// the index (text_index.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "util/hex.h"

namespace json::detail {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// White space between JSON tokens.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first position from p on that is not white space.
inline std::size_t skipSpace(std::string_view t, std::size_t p) {
  // Every white space byte is ' ' or below: anything above ends it at once.
  while (p < t.size() && static_cast<unsigned char>(t[p]) <= ' ' && isSpace(t[p])) ++p;
  return p;
}

// Where a run of string content stops: always at a quote or a backslash,
// and at the kinds of byte named here when asked.
enum Stops : unsigned { kQuoteOrEscape = 0, kControls = 1, kNonASCII = 2 };

template <unsigned stops>
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c)
      stop[c] = c == '"' || c == '\\' || ((stops & kControls) != 0 && c < 0x20) ||
                ((stops & kNonASCII) != 0 && c >= 0x80);
  }
};
template <unsigned stops>
inline constexpr StopTable<stops> kStopTable{};

// The first position from i on where t holds a stop byte, or t.size().
template <unsigned stops>
std::size_t nextStop(std::string_view t, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t n = t.size();
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  // Eight bytes at a time while none of them stops the run: a byte is zero
  // after the xor exactly where it equals the byte looked for.
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
    std::uint64_t hit = ((q - ones) & ~q) | ((b - ones) & ~b);
    if ((stops & kControls) != 0) hit |= (w - ones * 0x20) & ~w;
    if ((stops & kNonASCII) != 0) hit |= w;
    hit &= highs;
    if (hit != 0) {
      // The lowest flagged byte is a stop (the flags above it may be
      // borrows); on a little-endian machine it is the first in the text.
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(hit) >> 3);
      break;
    }
    i += 8;
  }
  while (i < n && !kStopTable<stops>.stop[s[i]]) ++i;
  return i;
}

// Whether every byte of t is ASCII.
inline bool allASCII(std::string_view t) {
  const auto* s = reinterpret_cast<const unsigned char*>(t.data());
  std::size_t i = 0;
  std::uint64_t bits = 0;
  for (; i + 8 <= t.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    bits |= w;
  }
  for (; i < t.size(); ++i) bits |= s[i];
  return (bits & 0x8080808080808080ULL) == 0;
}

// The code unit of the \uXXXX escape at t[i], or -1 when none stands there.
inline int escapedUnit(std::string_view t, std::size_t i) {
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return -1;
  int u = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = util::hexDigit(t[k]);
    if (h < 0) return -1;
    u = u * 16 + h;
  }
  return u;
}

struct UnicodeEscape {
  char32_t code = 0;
  std::size_t size = 0;  // 6, 12 for a pair written as two escapes, 0 for none
  bool lone = false;     // a surrogate that is not half of a pair: code is U+FFFD
};

// The \u escape at t[i], joined with the next one when the two are the
// halves of a surrogate pair.
inline UnicodeEscape unicodeEscape(std::string_view t, std::size_t i) {
  const int u = escapedUnit(t, i);
  if (u < 0) return {};
  if (u >= 0xD800 && u <= 0xDBFF) {
    const int low = escapedUnit(t, i + 6);
    if (low >= 0xDC00 && low <= 0xDFFF)
      return {static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)), 12, false};
  }
  if (u >= 0xD800 && u <= 0xDFFF) return {0xFFFD, 6, true};
  return {static_cast<char32_t>(u), 6, false};
}

struct StringToken {
  std::size_t close = npos;  // the closing quote; npos when the string is not well formed
  bool escaped = false;      // it holds a backslash
};

// The string whose opening quote is at open. Checked, it must hold no raw
// control character and only the escapes JSON has (bytes that are not UTF-8
// pass: decoding replaces them). Unchecked, the text is known to be valid
// JSON and only its end is looked for.
template <bool checked>
StringToken scanString(std::string_view t, std::size_t open) {
  StringToken token;
  std::size_t i = open + 1;
  while (true) {
    i = nextStop<checked ? kControls : kQuoteOrEscape>(t, i);
    if (i >= t.size()) return {};
    const char c = t[i];
    if (c == '"') {
      token.close = i;
      return token;
    }
    if (c != '\\') return {};  // a control character
    token.escaped = true;
    if (!checked) {
      i += 2;
      continue;
    }
    if (i + 1 >= t.size()) return {};
    const char e = t[i + 1];
    if (e == 'u') {
      if (escapedUnit(t, i) < 0) return {};
      i += 6;
    } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
               e == 't') {
      i += 2;
    } else {
      return {};
    }
  }
}

// Where the number or literal at p ends, in checked text.
inline std::size_t scalarEnd(std::string_view t, std::size_t p) {
  while (p < t.size() && !isSpace(t[p]) && t[p] != ',' && t[p] != '}' && t[p] != ']') ++p;
  return p;
}

// The content of a well-formed string token (between its quotes) with its
// escapes resolved into out, which is cleared first. Bytes that are not
// valid UTF-8 are kept.
void unescape(std::string_view content, std::string& out);

}  // namespace json::detail
