/*
 * Checks util::parseDecimal on one table run under both overflow modes. Fail gives nullopt past
 * the int64 range, Saturate clamps to the nearest bound, and malformed text gives nullopt either
 * way.
 */
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// The range bounds: "-9223372036854775808" must parse exactly to kMin under both modes.
constexpr std::int64_t kMax = INT64_MAX;
constexpr std::int64_t kMin = INT64_MIN;

TEST(Decimal, SignDigitsAndThe64BitRange) {
  const struct {
    const char* in;
    std::optional<std::int64_t> failing;     // with Overflow::Fail
    std::optional<std::int64_t> saturating;  // with Overflow::Saturate
  } cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"+42", 42, 42},
      {"-42", -42, -42},
      {"007", 7, 7},
      {"-0", 0, 0},
      {"9223372036854775807", kMax, kMax},
      {"9223372036854775808", std::nullopt, kMax},
      {"99999999999999999999999", std::nullopt, kMax},
      {"-9223372036854775808", kMin, kMin},
      {"-9223372036854775809", std::nullopt, kMin},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"99999999999999999999x", std::nullopt, std::nullopt},  // a bad digit past the range
  };
  // The last row shows that syntax is still checked past the overflow point: with Saturate,
  // "99999999999999999999x" yields nullopt rather than kMax.
  for (const auto& c : cases) {
    EXPECT_EQ(util::parseDecimal(c.in, util::Overflow::Fail), c.failing) << c.in;
    EXPECT_EQ(util::parseDecimal(c.in, util::Overflow::Saturate), c.saturating) << c.in;
  }
}

}  // namespace
