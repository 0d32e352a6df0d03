/*
 * Escapes query components and joins a Form into key=value pairs separated by '&', repeating the
 * key once for each of its values.
 */
#include "service/query.h"

#include "util/hex.h"

namespace service {

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      // A literal '+' is not kept, so it becomes "%2B" and stays apart from an escaped space.
      out += '+';
    } else {
      out += '%';
      out += util::kHexUpper[c >> 4];
      out += util::kHexUpper[c & 0x0F];
    }
  }
  return out;
}

std::string encodeForm(const Form& form) {
  std::string out;
  for (const auto& [key, values] : form) {  // std::map keeps keys in byte order
    const std::string k = queryEscape(key);
    for (const auto& value : values) {
      // The '&' goes before every pair but the first. A key with no values adds nothing to out.
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += queryEscape(value);
    }
  }
  return out;
}

}  // namespace service
