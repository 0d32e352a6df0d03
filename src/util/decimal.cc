/*
 * Parses an optionally signed decimal text into an int64. It builds the magnitude in unsigned 64
 * bits, checked against a limit that depends on the sign, and on overflow either fails or clamps
 * to the bound the caller picked.
 */
#include "util/decimal.h"

#include <limits>

namespace util {

std::optional<std::int64_t> parseDecimal(std::string_view s, Overflow overflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Negative numbers may reach 2^63, the magnitude of INT64_MIN; positive ones stop at 2^63-1.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(kMax);
  std::uint64_t n = 0;
  bool over = false;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This tests n*10+digit > limit without computing it, so n cannot wrap. Once over the limit,
    // scanning goes on so that a later non-digit still gives nothing.
    if (!over && n > (limit - digit) / 10) over = true;
    if (!over) n = n * 10 + digit;
  }
  if (over) {
    if (overflow == Overflow::Fail) return std::nullopt;
    return negative ? kMin : kMax;
  }
  // 2^63 cannot be cast to int64 and then negated, so that magnitude maps straight to kMin.
  if (negative) return n == (std::uint64_t{1} << 63) ? kMin : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

}  // namespace util
