// Decimal integers in the 64-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace util {

// What parseDecimal does with a number past the 64-bit range.
enum class Overflow {
  Fail,      // gives nothing
  Saturate,  // gives the nearest bound, INT64_MAX or INT64_MIN
};

// s as a decimal integer: one optional sign (+ or -), then one or more ASCII
// digits and nothing else (no space, no underscore, no base prefix). Any
// other text gives nothing; leading zeros are allowed.
std::optional<std::int64_t> parseDecimal(std::string_view s, Overflow overflow);

}  // namespace util
