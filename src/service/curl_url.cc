/*
 * Copies URL parts out of libcurl into std::string, freeing the library's copy, and gives a
 * lower-case host.
 */
#include "service/curl_url.h"

#include "util/text.h"

namespace service {

std::string urlPart(const curl::Api& api, CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (api.url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return "";
  std::string text(raw);
  api.free(raw);
  return text;
}

std::string hostOf(const curl::Api& api, CURLU* url) {
  std::string host = util::asciiLower(urlPart(api, url, CURLUPART_HOST));
  // "[::1]" becomes "::1"; the size check leaves a lone "[" alone.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace service
