/*
 * Table tests for the scheme, path escape, method token and header value checks.
 */
#include "service/request_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RequestChecks, Scheme) {
  for (const char* s : {"http", "https", "HTTP", "HttpS"}) EXPECT_TRUE(service::isHttpScheme(s)) << s;
  // Matching ignores case but is otherwise exact, so httpx and http: fail.
  for (const char* s : {"", "ftp", "file", "httpx", "http:"}) EXPECT_FALSE(service::isHttpScheme(s)) << s;
}

TEST(RequestChecks, PathEscapes) {
  const struct {
    const char* path;
    bool valid;
  } cases[] = {
      {"/api/market/get", true}, {"/a%20b", true}, {"/%aF%Fa", true}, {"", true},
      {"/a%2", false},           {"/a%", false},   {"/a%g0", false},  {"/%0g/x", false},
  };
  // Every % must be followed by two hex digits of either case; a path without %, the empty one
  // included, passes.
  for (const auto& c : cases) EXPECT_EQ(service::validEscapes(c.path), c.valid) << c.path;
}

TEST(RequestChecks, MethodIsAToken) {
  for (const char* m : {"GET", "POST", "M-SEARCH", "x!#$%&'*+.^_`|~"}) {
    EXPECT_TRUE(service::isToken(m)) << m;
  }
  // Space, control characters, separators such as ( / : and non-ASCII bytes fail, as does the
  // empty string.
  for (const char* m : {"", "GE T", "GET\r\n", "G(T", "a/b", "a:b", "caf\xC3\xA9"}) {
    EXPECT_FALSE(service::isToken(m)) << m;
  }
}

TEST(RequestChecks, HeaderValue) {
  EXPECT_TRUE(service::validHeaderValue("eyJ.abc"));
  EXPECT_TRUE(service::validHeaderValue(""));
  // CR, LF and NUL are refused since each could split or cut the header line; an empty value is
  // allowed.
  EXPECT_FALSE(service::validHeaderValue("a\rb"));
  EXPECT_FALSE(service::validHeaderValue("a\nb"));
  EXPECT_FALSE(service::validHeaderValue(std::string("a\0b", 3)));
}

}  // namespace
