/*
 * validUTF8 skips ASCII bytes and lets utf8SequenceLength check and size each multi-byte sequence,
 * failing on the first bad one. appendUTF8 writes one to four bytes depending on the code point's
 * range.
 */
#include "util/utf8.h"

namespace util {

bool validUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = utf8SequenceLength(p + i, s.size() - i);
    if (len == 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

void appendUTF8(std::string& out, char32_t code) {
  // Each range's lead byte carries the length: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace util
