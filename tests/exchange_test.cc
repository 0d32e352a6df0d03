/*
 * Probes the default exchanger against a recording service. It sends GETs whose URLs hold
 * non-ASCII text, bad percent escapes, spaces, dot segments and control bytes, then a POST. It
 * prints each outcome, the target the service received, the POST's headers and the connection
 * count.
 */
#include "service/exchange.h"

#include <gtest/gtest.h>

#include "support/recording_service.h"

namespace service {
namespace {

using testsupport::RecordingService;
using testsupport::Reply;

Request get(const std::string& url) {
  Request r;
  r.method = "GET";
  r.url = url;
  // Allows answer bodies up to 1 << 20 = 1,048,576 bytes.
  r.bodyLimit = 1 << 20;
  return r;
}

TEST(Exchange, Probe) {
  RecordingService s;
  for (std::string q : {"/a?q=张三,%zz", "/a?q=a b", "/a/../b/./c?x=%2", "/x?a=\x7f\x80"}) {
    auto a = defaultExchanger().exchange(get(s.base() + q));
    if (!a) { std::cout << q << " -> fail " << a.error().reason << "\n"; continue; }
    std::cout << q << " -> " << a->status << " target=[" << s.requests().back().target << "]\n";
  }
  Request p = get(s.base() + "/p");
  p.method = "POST";
  auto a = defaultExchanger().exchange(p);
  auto r = s.requests().back();
  std::cout << r.method << " " << r.target << "\n";
  for (auto& [k, v] : r.headers) std::cout << k << ": " << v << "\n";
  std::cout << "connections " << s.connections() << "\n";
}

}  // namespace
}  // namespace service
