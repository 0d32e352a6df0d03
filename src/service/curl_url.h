// URLs as libcurl parses them: an owning handle, and reading one part.
// Internal to the HTTP client.
#pragma once

#include <memory>
#include <string>

#include "service/curl_api.h"

namespace service {

struct UrlDeleter {
  const curl::Api* api;
  void operator()(CURLU* u) const { api->url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL, or "" when it has none.
std::string urlPart(const curl::Api& api, CURLU* url, CURLUPart part, unsigned flags = 0);

// The URL's host in lower case, an IPv6 address without its brackets.
std::string hostOf(const curl::Api& api, CURLU* url);

}  // namespace service
