/*
 * Tests the redirect rules: which responses are followed, and what method, body and assertion the
 * next request keeps.
 */
#include "service/redirect_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RedirectPolicy, WhichAnswersAreFollowed) {
  // These five codes are followed only when the Location is non-empty; 300, 304, 305 and 306 are
  // never followed.
  for (long status : {301L, 302L, 303L, 307L, 308L}) {
    EXPECT_TRUE(service::followsRedirect(status, "/next")) << status;
    EXPECT_FALSE(service::followsRedirect(status, "")) << status;
  }
  for (long status : {200L, 300L, 304L, 305L, 306L, 404L}) {
    EXPECT_FALSE(service::followsRedirect(status, "/next")) << status;
  }
}

TEST(RedirectPolicy, MethodAndBodyOfTheNextRequest) {
  const struct {
    const char* method;
    long status;
    const char* nextMethod;
    bool keepsBody;
  } cases[] = {
      {"POST", 301, "GET", false},  {"POST", 302, "GET", false},  {"POST", 303, "GET", false},
      {"PUT", 303, "GET", false},   {"DELETE", 302, "GET", false}, {"POST", 307, "POST", true},
      {"PUT", 308, "PUT", true},    {"GET", 303, "GET", true},    {"HEAD", 301, "HEAD", true},
  };
  for (const auto& c : cases) {
    // Each hop starts with a body and an assertion. 301, 302 and 303 turn a request other than GET
    // or HEAD into a bodiless GET, while 307, 308 and any GET or HEAD keep both method and body.
    const service::Hop next = service::nextHop({c.method, "{}", true}, c.status, true);
    EXPECT_EQ(next.method, c.nextMethod) << c.method << " " << c.status;
    EXPECT_EQ(next.body.has_value(), c.keepsBody) << c.method << " " << c.status;
    EXPECT_TRUE(next.assertion) << c.method << " " << c.status;
  }
}

TEST(RedirectPolicy, AssertionStaysWithTheFirstHost) {
  // The assertion carries on only when the current hop has one and the third argument is true.
  EXPECT_FALSE(service::nextHop({"GET", std::nullopt, true}, 307, false).assertion);
  EXPECT_TRUE(service::nextHop({"GET", std::nullopt, true}, 307, true).assertion);
  EXPECT_FALSE(service::nextHop({"GET", std::nullopt, false}, 307, true).assertion);
}

}  // namespace
