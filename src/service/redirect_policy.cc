/*
 * Decides whether an answer is a redirect to follow, and derives the next hop's method, body and
 * assertion flag from its status.
 */
#include "service/redirect_policy.h"

namespace service {

bool followsRedirect(long status, const std::string& location) {
  const bool redirectStatus =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirectStatus && !location.empty();
}

Hop nextHop(const Hop& hop, long status, bool sameHostAsFirst) {
  Hop next = hop;
  if ((status == 301 || status == 302 || status == 303) && hop.method != "GET" &&
      hop.method != "HEAD") {
    next.method = "GET";
    next.body.reset();
  }
  // nextHop only ever clears the flag, so once the chain leaves the first host the assertion stays
  // off.
  if (!sameHostAsFirst) next.assertion = false;
  return next;
}

}  // namespace service
