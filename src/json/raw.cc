#include "json/raw.h"

#include <optional>

#include "json/json.h"
#include "json/scan.h"
#include "json/text_index.h"
#include "util/utf8.h"

namespace json {

using detail::npos;
using detail::skipSpace;

util::Result<std::map<std::string, std::string>> rawMembers(std::string_view text) {
  const auto malformed = [] { return util::fail("not a JSON object"); };
  const std::optional<detail::TextIndex> index = detail::indexText(text);
  if (!index || index->top != Value::Type::ObjectT) return malformed();
  std::map<std::string, std::string> members;
  std::size_t p = skipSpace(text, skipSpace(text, 0) + 1);
  if (text[p] == '}') return members;
  std::string key;
  while (true) {
    const detail::StringToken quoted = detail::scanString<false>(text, p);
    const std::string_view content = text.substr(p + 1, quoted.close - p - 1);
    if (!quoted.escaped) {
      key = content;  // nothing to resolve
    } else {
      detail::unescape(content, key);
      if (!util::validUTF8(key)) key = toValidUTF8(key);
    }
    p = skipSpace(text, skipSpace(text, quoted.close + 1) + 1);  // past the colon
    const std::size_t end = index->valueEnd(text, p);
    members.insert_or_assign(key, std::string(text.substr(p, end - p)));
    p = skipSpace(text, end);
    if (text[p] == '}') return members;
    p = skipSpace(text, p + 1);  // past the comma
  }
}

std::string compactRaw(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != '"') {
      if (!detail::isSpace(raw[i])) out += raw[i];
      ++i;
      continue;
    }
    const std::size_t close = detail::scanString<false>(raw, i).close;
    const std::size_t end = close == npos ? raw.size() : close + 1;
    for (; i < end; ++i) {
      const char c = raw[i];
      switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: {
          const std::string_view three = raw.substr(i, 3);
          if (three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9") {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
          } else {
            out += c;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace json
