/*
 * Text helpers. trimSpace decodes UTF-8 runes from the front, and from the back by stepping back
 * to a lead byte, removing them while they are white space. splitTrimmed cuts at commas and trims
 * each piece; words cuts at ASCII spaces.
 */
#include "util/text.h"

#include "util/utf8.h"

namespace util {
namespace {

bool isSpaceRune(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = decodeRune(s);
    // Invalid UTF-8 (size 0) stops the trimming, so such bytes are never removed.
    if (r.size == 0 || !isSpaceRune(r.code)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    // Back up to the lead byte of the last sequence (at most four bytes).
    std::size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes, the most a four-byte sequence has after
    // its lead byte.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Rune r = decodeRune(s.substr(start));
    // The decoded rune must end exactly at the end of s. Otherwise the last bytes are not one
    // complete sequence, and trimming stops.
    if (r.size != s.size() - start || !isSpaceRune(r.code)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> splitTrimmed(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    std::size_t comma = s.find(',');
    // When no comma is found, substr takes the whole rest, which becomes the last piece.
    std::string_view piece = trimSpace(s.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    // Only the ASCII space separates words; tabs and other white space stay inside a word.
    const std::size_t space = s.find(' ');
    const std::string_view word = s.substr(0, space);
    if (!word.empty()) out.push_back(word);
    if (space == std::string_view::npos) break;
    s.remove_prefix(space + 1);
  }
  return out;
}

}  // namespace util
