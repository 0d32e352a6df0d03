#include "service/proxy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/hex.h"
#include "util/text.h"

namespace service {
namespace {

// An address as 16 bytes; IPv4 addresses are held in their IPv4-mapped form
// and marked, so that IPv4 and IPv6 networks never contain each other.
struct Ip {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Four decimal parts 0-255 without leading zeros.
std::optional<std::array<std::uint8_t, 4>> parseIpv4(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    int value = 0;
    while (n < s.size() && n < 4 && isDigit(s[n])) value = value * 10 + (s[n++] - '0');
    if (n == 0 || n > 3 || value > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

std::optional<Ip> parseIpv6(std::string_view s) {
  std::vector<std::uint16_t> head, tail;
  bool gap = false;
  std::optional<std::array<std::uint8_t, 4>> v4tail;
  if (s.size() >= 2 && s.substr(0, 2) == "::") {
    gap = true;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    std::vector<std::uint16_t>& groups = gap ? tail : head;
    std::size_t n = 0;
    while (n < s.size() && s[n] != ':') ++n;
    const std::string_view group = s.substr(0, n);
    if (n == s.size() && group.find('.') != std::string_view::npos) {
      v4tail = parseIpv4(group);
      if (!v4tail) return std::nullopt;
      s = {};
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      const int h = util::hexDigit(c);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    s.remove_prefix(n);
    if (s.empty()) break;
    s.remove_prefix(1);  // ':'
    if (!s.empty() && s.front() == ':') {
      if (gap) return std::nullopt;
      gap = true;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a trailing single ':'
    }
  }
  const std::size_t groups = head.size() + tail.size() + (v4tail ? 2 : 0);
  if (groups > 8 || (!gap && groups != 8) || (gap && groups == 8)) return std::nullopt;
  Ip ip;
  std::size_t at = 0;
  for (std::uint16_t g : head) {
    ip.bytes[at++] = static_cast<std::uint8_t>(g >> 8);
    ip.bytes[at++] = static_cast<std::uint8_t>(g & 0xFF);
  }
  at = 16 - tail.size() * 2 - (v4tail ? 4 : 0);
  for (std::uint16_t g : tail) {
    ip.bytes[at++] = static_cast<std::uint8_t>(g >> 8);
    ip.bytes[at++] = static_cast<std::uint8_t>(g & 0xFF);
  }
  if (v4tail) {
    for (std::uint8_t b : *v4tail) ip.bytes[at++] = b;
  }
  static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  ip.v4 = std::equal(kMapped.begin(), kMapped.end(), ip.bytes.begin());
  return ip;
}

std::optional<Ip> parseIp(std::string_view s) {
  if (auto v4 = parseIpv4(s)) {
    Ip ip;
    ip.bytes[10] = ip.bytes[11] = 0xFF;
    for (std::size_t i = 0; i < 4; ++i) ip.bytes[12 + i] = (*v4)[i];
    ip.v4 = true;
    return ip;
  }
  if (s.find(':') != std::string_view::npos) return parseIpv6(s);
  return std::nullopt;
}

bool isLoopback(const Ip& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  for (std::size_t i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

// Whether ip lies in the network "address/bits".
std::optional<bool> cidrContains(std::string_view entry, const std::optional<Ip>& ip) {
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
  if (net->v4) bits += 96;
  for (int i = 0; i < bits; ++i) {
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
  if (auto inNet = cidrContains(entry, ip)) return *inNet;
  std::string_view entryHost, entryPort;
  splitPort(entry, &entryHost, &entryPort);
  if (entryHost.empty()) return false;
  if (!entryPort.empty() && entryPort != port) return false;
  if (auto entryIp = parseIp(entryHost)) {
    return ip && ip->v4 == entryIp->v4 && ip->bytes == entryIp->bytes;
  }
  if (entryHost.size() >= 2 && entryHost.substr(0, 2) == "*.") entryHost.remove_prefix(1);
  if (entryHost.front() == '.') {  // subdomains only
    return host.size() > entryHost.size() && host.ends_with(entryHost);
  }
  return host == entryHost || (host.size() > entryHost.size() && host.ends_with(entryHost) &&
                               host[host.size() - entryHost.size() - 1] == '.');
}

std::string firstOf(const EnvLookup& env, const char* upper, const char* lowerName) {
  std::string value = env(upper);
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
  if (host == "localhost" || host.ends_with(".localhost")) return "";
  const std::optional<Ip> ip = parseIp(host);
  if (ip && isLoopback(*ip)) return "";

  const std::string portText = std::to_string(port);
  const std::string noProxy = firstOf(env, "NO_PROXY", "no_proxy");
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string entry = util::asciiLower(trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!entry.empty() && exempts(entry, host, ip, portText)) return "";
  }
  return proxy;
}

}  // namespace service
