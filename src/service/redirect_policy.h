// Which redirects are followed and what the next request of the chain is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace service {

// The longest chain followed: the answer after this many redirects that is
// itself a redirect ends the exchange with a failure.
inline constexpr int kMaxRedirects = 10;

// A redirect's body is read and dropped up to this many bytes; a longer one
// ends the transfer.
inline constexpr std::size_t kRedirectBodyLimit = std::size_t{1} << 20;

// One request of a redirect chain.
struct Hop {
  std::string method;
  std::optional<std::string> body;
  bool assertion = false;  // send X-Oktu-Assertion
};

// Whether a final answer with this status and Location is a redirect that is
// followed: 301, 302, 303, 307 or 308 with a Location.
bool followsRedirect(long status, const std::string& location);

// The request after a redirect with status from hop. 301, 302 and 303 turn
// any method but GET and HEAD into a GET without a body; 307 and 308 repeat
// the request as it was. The assertion goes only to the original host:
// sameHostAsFirst tells whether the new URL's host is still that one.
Hop nextHop(const Hop& hop, long status, bool sameHostAsFirst);

}  // namespace service
