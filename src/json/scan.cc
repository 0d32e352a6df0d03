/*
 * Resolves the escapes of string content already checked as JSON, so every backslash is followed
 * by a valid escape and the reads past it stay inside content.
 */
#include "json/scan.h"

#include "util/utf8.h"

namespace json::detail {

void unescape(std::string_view content, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < content.size()) {
    const std::size_t bs = content.find('\\', i);
    if (bs == std::string_view::npos) {
      out.append(content.substr(i));
      break;
    }
    out.append(content.substr(i, bs - i));
    const char e = content[bs + 1];
    i = bs + 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // A surrogate pair written as two escapes consumes 12 bytes; a lone surrogate becomes
        // U+FFFD.
        const UnicodeEscape u = unicodeEscape(content, bs);
        util::appendUTF8(out, u.code);
        i = bs + u.size;
        break;
      }
      default: out += e; break;  // " \ /
    }
  }
}

}  // namespace json::detail
