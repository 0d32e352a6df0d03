/*
 * Parses IPv4 dotted text and IPv6 text into a 16-byte Ip. IPv4 goes into bytes 12-15 after the
 * 0xFF,0xFF marker at bytes 10-11, and v4 is set. parseIp tries the dotted form first and tries
 * IPv6 only when a colon is present. isLoopback and isLoopbackHost read the resulting bytes.
 */
#include "util/ip.h"

#include <algorithm>
#include <vector>

#include "util/hex.h"

namespace util {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
    // Leading zeros are refused: "01" has n 2 and starts with '0'.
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
  // A leading "::" is taken before the loop, because the loop refuses an empty group.
  if (s.size() >= 2 && s.substr(0, 2) == "::") {
    gap = true;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    // Groups seen before the "::" go to head and groups after it go to tail.
    std::vector<std::uint16_t>& groups = gap ? tail : head;
    std::size_t n = 0;
    while (n < s.size() && s[n] != ':') ++n;
    const std::string_view group = s.substr(0, n);
    // A dotted IPv4 part is accepted only as the last group, and it counts as two groups.
    if (n == s.size() && group.find('.') != std::string_view::npos) {
      v4tail = parseIpv4(group);
      if (!v4tail) return std::nullopt;
      s = {};
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      const int h = hexDigit(c);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    s.remove_prefix(n);
    if (s.empty()) break;
    s.remove_prefix(1);  // ':'
    // A second "::" is refused; "1::" ends with an empty s and is accepted.
    if (!s.empty() && s.front() == ':') {
      if (gap) return std::nullopt;
      gap = true;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a trailing single ':'
    }
  }
  const std::size_t groups = head.size() + tail.size() + (v4tail ? 2 : 0);
  // "::" must stand for at least one zero group, so exactly 8 groups with a gap fails. For
  // example, "1::2" has 2 groups and gets 6 zero groups.
  if (groups > 8 || (!gap && groups != 8) || (gap && groups == 8)) return std::nullopt;
  Ip ip;
  std::size_t at = 0;
  for (std::uint16_t g : head) {
    ip.bytes[at++] = static_cast<std::uint8_t>(g >> 8);
    ip.bytes[at++] = static_cast<std::uint8_t>(g & 0xFF);
  }
  // tail is right-aligned: for "1::2" the tail holds 1 group, so it starts at byte 14.
  at = 16 - tail.size() * 2 - (v4tail ? 4 : 0);
  for (std::uint16_t g : tail) {
    ip.bytes[at++] = static_cast<std::uint8_t>(g >> 8);
    ip.bytes[at++] = static_cast<std::uint8_t>(g & 0xFF);
  }
  if (v4tail) {
    for (std::uint8_t b : *v4tail) ip.bytes[at++] = b;
  }
  static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // An IPv6 text of the ::ffff:a.b.c.d form is marked v4 as well, so it compares equal to the
  // dotted parse of a.b.c.d.
  ip.v4 = std::equal(kMapped.begin(), kMapped.end(), ip.bytes.begin());
  return ip;
}

}  // namespace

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
  // The only IPv6 loopback is ::1: fifteen zero bytes followed by 1.
  for (std::size_t i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

bool isLoopbackHost(std::string_view host) {
  // The name checks are case-sensitive, so host must already be lower case.
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const std::optional<Ip> ip = parseIp(host);
  return ip && isLoopback(*ip);
}

}  // namespace util
