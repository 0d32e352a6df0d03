/*
 * Decides from the environment whether a request goes through a proxy. chooseProxy reads the
 * scheme's variable, taking the upper-case name first, and returns "" at once when that is empty
 * or the host is loopback. It then walks the comma-separated NO_PROXY list, handing each trimmed,
 * lower-cased entry to exempts. exempts tries, in turn, a lone "*", a network in address/bits
 * form, and an address or host name with an optional port. The first entry that exempts the host
 * makes the answer "", a direct connection.
 */
#include "service/proxy.h"

#include <optional>

#include "util/ip.h"
#include "util/text.h"

namespace service {
namespace {

using util::Ip;
using util::parseIp;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether ip lies in the network "address/bits".
std::optional<bool> cidrContains(std::string_view entry, const std::optional<Ip>& ip) {
  // Returns nullopt when the entry is not a network, so that exempts goes on to read it as a host.
  // It returns false when the entry is a network that ip lies outside of.
  const std::size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto net = parseIp(entry.substr(0, slash));
  const std::string_view bitsText = entry.substr(slash + 1);
  if (!net || bitsText.empty() || bitsText.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : bitsText) {
    if (!isDigit(c)) return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > (net->v4 ? 32 : 128)) return std::nullopt;
  if (!ip || ip->v4 != net->v4) return false;
  // Both families are compared over the 16-byte form, with an IPv4 address in its last 32 bits, so
  // a /24 IPv4 prefix covers 120 bits here.
  if (net->v4) bits += 96;
  for (int i = 0; i < bits; ++i) {
    // Bit i is counted from the high end of byte i/8: i = 9 gives byte 1, mask 0x40.
    const int mask = 0x80 >> (i % 8);
    if ((ip->bytes[i / 8] & mask) != (net->bytes[i / 8] & mask)) return false;
  }
  return true;
}

// Splits "host:port" or "[v6]:port"; port is "" when there is none.
void splitPort(std::string_view entry, std::string_view* host, std::string_view* port) {
  *host = entry;
  *port = {};
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return;
    *host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') *port = entry.substr(close + 2);
    return;
  }
  const std::size_t colon = entry.find(':');
  // More than one colon means an unbracketed IPv6 address such as "::1", which is kept whole as
  // the host.
  if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) {
    return;  // no port, or a bare IPv6 address
  }
  *host = entry.substr(0, colon);
  *port = entry.substr(colon + 1);
}

// Whether one NO_PROXY entry (trimmed, lower case) exempts host:port.
bool exempts(std::string_view entry, const std::string& host, const std::optional<Ip>& ip,
             const std::string& port) {
  if (entry == "*") return true;
  // A network entry decides on its own, whether or not the address is in it.
  if (auto inNet = cidrContains(entry, ip)) return *inNet;
  std::string_view entryHost, entryPort;
  splitPort(entry, &entryHost, &entryPort);
  if (entryHost.empty()) return false;
  // An entry without a port matches every port; one with a port matches only that port.
  if (!entryPort.empty() && entryPort != port) return false;
  if (auto entryIp = parseIp(entryHost)) {
    // An address entry matches only the identical address, never a host name.
    return ip && ip->v4 == entryIp->v4 && ip->bytes == entryIp->bytes;
  }
  // "*.example.com" is cut to ".example.com", so it too matches subdomains only.
  if (entryHost.size() >= 2 && entryHost.substr(0, 2) == "*.") entryHost.remove_prefix(1);
  if (entryHost.front() == '.') {  // subdomains only
    // ".example.com" exempts "a.example.com" but not "example.com" itself.
    return host.size() > entryHost.size() && host.ends_with(entryHost);
  }
  return host == entryHost || (host.size() > entryHost.size() && host.ends_with(entryHost) &&
                               host[host.size() - entryHost.size() - 1] == '.');
}

std::string firstOf(const EnvLookup& env, const char* upper, const char* lowerName) {
  std::string value = env(upper);
  // The upper-case variable wins whenever it is set and not empty.
  return value.empty() ? env(lowerName) : value;
}

}  // namespace

std::string chooseProxy(std::string_view scheme, std::string_view hostIn, int port,
                        const EnvLookup& env) {
  const std::string s = util::asciiLower(scheme);
  std::string proxy;
  if (s == "http") {
    proxy = firstOf(env, "HTTP_PROXY", "http_proxy");
  } else if (s == "https") {
    proxy = firstOf(env, "HTTPS_PROXY", "https_proxy");  // alone: never the http one
  }
  if (proxy.empty()) return "";

  const std::string host = util::asciiLower(hostIn);
  // Loopback hosts go direct before NO_PROXY is even read.
  if (util::isLoopbackHost(host)) return "";
  const std::optional<Ip> ip = parseIp(host);

  const std::string portText = std::to_string(port);
  const std::string noProxy = firstOf(env, "NO_PROXY", "no_proxy");
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // When no comma is left, substr(0, npos) takes the last entry. Empty entries, as from ",,",
    // are skipped below.
    const std::string entry = util::asciiLower(trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!entry.empty() && exempts(entry, host, ip, portText)) return "";
  }
  return proxy;
}

}  // namespace service
