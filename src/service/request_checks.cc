/*
 * Predicates that refuse a scheme, a path escape, a method or a header value before a request is
 * built.
 */
#include "service/request_checks.h"

#include <algorithm>

#include "util/hex.h"
#include "util/text.h"

namespace service {

bool isHttpScheme(std::string_view scheme) {
  const std::string lower = util::asciiLower(scheme);
  return lower == "http" || lower == "https";
}

bool validEscapes(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    // The i + 2 >= size test catches a '%' in one of the last two places: "a%4" fails, "a%41"
    // passes.
    if (i + 2 >= path.size() || !util::isHexDigit(path[i + 1]) || !util::isHexDigit(path[i + 2])) {
      return false;
    }
  }
  return true;
}

bool isToken(std::string_view method) {
  if (method.empty()) return false;
  return std::all_of(method.begin(), method.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F &&
           std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
  });
}

bool validHeaderValue(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace service
