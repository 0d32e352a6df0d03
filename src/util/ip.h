// IP addresses as text: the literal forms the program reads (dotted IPv4,
// IPv6 without brackets) and whether a host names this machine's loopback.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace util {

// An address as 16 bytes; IPv4 addresses are held in their IPv4-mapped form
// and marked, so that IPv4 and IPv6 networks never contain each other.
struct Ip {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;

  bool operator==(const Ip&) const = default;
};

// Four decimal parts 0-255 without leading zeros, or an IPv6 address
// (with "::" and a dotted IPv4 tail allowed, no brackets, no zone).
std::optional<Ip> parseIp(std::string_view s);

// 127.0.0.0/8 and ::1 (an IPv4-mapped 127.x included).
bool isLoopback(const Ip& ip);

// Whether host (lower case, without brackets or port) names this machine's
// loopback: "localhost", a name under ".localhost", or a loopback address.
bool isLoopbackHost(std::string_view host);

}  // namespace util
