/*
 * Checks chooseProxy against a table of environments, schemes, hosts and ports, each paired with
 * the expected proxy or an empty string for a direct connection. The environment reaches
 * chooseProxy only through an EnvLookup callback built for each case from a map, so cases stand
 * alone and the real process environment plays no part. The table covers the choice between upper-
 * and lowercase variables and which scheme each variable serves. It also covers hosts that stay
 * direct as loopback, and the NO_PROXY forms: wildcard, domain suffix, leading dot, port, CIDR
 * range and bracketed IPv6.
 */
#include "service/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace service {
namespace {

TEST(ChooseProxy, Table) {
  using Env = std::map<std::string, std::string>;
  const Env http{{"HTTP_PROXY", "p1"}};
  // Builds an environment of HTTP_PROXY=p1 plus the extra variables, where an extra entry
  // overwrites a base one. NO_PROXY cases are therefore judged against a proxy that would
  // otherwise be used.
  auto with = [&](Env extra) {
    Env e = http;
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  };
  // Per the rows, a domain entry matches itself and any subdomain but not badexample.com, while
  // .example.com and *.example.com match subdomains only. A port narrows an entry to that port,
  // and a set NO_PROXY hides no_proxy.
  const struct {
    Env env;
    std::string scheme, host;
    int port;
    std::string want;
  } cases[] = {
      {{}, "http", "example.com", 80, ""},
      {http, "http", "example.com", 80, "p1"},
      {http, "HTTP", "example.com", 80, "p1"},
      {{{"http_proxy", "p2"}}, "http", "example.com", 80, "p2"},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "p2"}}, "http", "example.com", 80, "p2"},
      {{{"HTTP_PROXY", "p1"}, {"http_proxy", "p2"}}, "http", "example.com", 80, "p1"},
      {{{"HTTPS_PROXY", "s1"}}, "http", "example.com", 80, ""},
      {{{"HTTPS_PROXY", "s1"}, {"HTTP_PROXY", "p1"}}, "https", "example.com", 443, "s1"},
      {{{"https_proxy", "s2"}, {"HTTP_PROXY", "p1"}}, "https", "example.com", 443, "s2"},
      {http, "https", "example.com", 443, ""},
      {{{"http_proxy", "p2"}}, "https", "example.com", 443, ""},
      {{{"HTTPS_PROXY", "s1"}}, "https", "example.com", 443, "s1"},
      {{{"HTTPS_PROXY", "s1"}}, "https", "api.localhost", 443, ""},
      {{{"HTTPS_PROXY", "s1"}}, "https", "127.0.0.1", 443, ""},
      {{{"HTTPS_PROXY", "s1"}, {"NO_PROXY", "example.com"}}, "https", "example.com", 443, ""},
      {http, "ftp", "example.com", 21, ""},
      {http, "http", "localhost", 80, ""},
      {http, "http", "LocalHost", 80, ""},
      {http, "http", "api.localhost", 80, ""},
      {http, "http", "localhost.example", 80, "p1"},
      {http, "http", "127.0.0.1", 80, ""},
      {http, "http", "127.200.0.9", 80, ""},
      {http, "http", "::1", 80, ""},
      {http, "http", "::ffff:127.0.0.1", 80, ""},
      {http, "http", "128.0.0.1", 80, "p1"},
      {http, "http", "::2", 80, "p1"},
      {with({{"NO_PROXY", "*"}}), "http", "example.com", 80, ""},
      {with({{"NO_PROXY", "example.com"}}), "http", "example.com", 80, ""},
      {with({{"NO_PROXY", "example.com"}}), "http", "a.b.example.com", 80, ""},
      {with({{"NO_PROXY", "example.com"}}), "http", "badexample.com", 80, "p1"},
      {with({{"NO_PROXY", ".example.com"}}), "http", "example.com", 80, "p1"},
      {with({{"NO_PROXY", ".example.com"}}), "http", "a.example.com", 80, ""},
      {with({{"NO_PROXY", "*.example.com"}}), "http", "example.com", 80, "p1"},
      {with({{"NO_PROXY", "*.example.com"}}), "http", "a.example.com", 80, ""},
      {with({{"NO_PROXY", "example.com:8080"}}), "http", "example.com", 80, "p1"},
      {with({{"NO_PROXY", "example.com:8080"}}), "http", "example.com", 8080, ""},
      {with({{"NO_PROXY", " other.org , EXAMPLE.com "}}), "http", "Example.COM", 80, ""},
      {with({{"NO_PROXY", ",,"}}), "http", "example.com", 80, "p1"},
      {with({{"NO_PROXY", "10.0.0.0/8"}}), "http", "10.9.8.7", 80, ""},
      {with({{"NO_PROXY", "10.0.0.0/8"}}), "http", "11.0.0.1", 80, "p1"},
      {with({{"NO_PROXY", "10.0.0.0/8"}}), "http", "ten.example", 80, "p1"},
      {with({{"NO_PROXY", "192.168.1.5"}}), "http", "192.168.1.5", 80, ""},
      {with({{"NO_PROXY", "192.168.1.5"}}), "http", "192.168.1.6", 80, "p1"},
      {with({{"NO_PROXY", "192.168.1.5:81"}}), "http", "192.168.1.5", 80, "p1"},
      {with({{"NO_PROXY", "2001:db8::/32"}}), "http", "2001:db8::1", 80, ""},
      {with({{"NO_PROXY", "2001:db8::/32"}}), "http", "2001:db9::1", 80, "p1"},
      {with({{"NO_PROXY", "::/0"}}), "http", "10.0.0.1", 80, "p1"},
      {with({{"NO_PROXY", "[2001:db8::1]:443"}}), "http", "2001:db8::1", 443, ""},
      {with({{"NO_PROXY", "[2001:db8::1]:443"}}), "http", "2001:db8::1", 80, "p1"},
      {with({{"NO_PROXY", "2001:db8::1"}}), "http", "2001:DB8:0:0:0:0:0:1", 80, ""},
      {with({{"no_proxy", "example.com"}}), "http", "example.com", 80, ""},
      {with({{"NO_PROXY", "other.org"}, {"no_proxy", "example.com"}}), "http", "example.com", 80,
       "p1"},
  };
  for (const auto& c : cases) {
    std::string envText;
    for (const auto& [k, v] : c.env) envText += k + "=" + v + " ";
    // Unset names come back as an empty string, so an empty HTTP_PROXY reads as unset and lets
    // http_proxy=p2 through.
    const EnvLookup env = [&](const char* name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    // The failure message lists the case's variables and its URL, since the table rows carry no
    // names.
    EXPECT_EQ(chooseProxy(c.scheme, c.host, c.port, env), c.want)
        << envText << c.scheme << "://" << c.host << ":" << c.port;
  }
}

}  // namespace
}  // namespace service
