// The value readers of the option kinds and the float form of the listing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "flags/flags.h"

namespace {

// parseInt takes an optional sign, then 0x, 0o or 0b in either case, or a leading 0 for octal, so
// "017" is 15 and "08" fails. One underscore may stand between digits or right after a prefix, but
// never at either end and never doubled. Both int64 bounds can be reached, in decimal and in hex,
// with the sign written outside the digits.
TEST(FlagsParse, Integers) {
  const char* kSyntax = "parse error";
  const char* kRange = "value out of range";
  const struct {
    const char* in;
    std::int64_t want;
    const char* error;  // nullptr when the value parses
  } cases[] = {
      {"0", 0, nullptr},
      {"42", 42, nullptr},
      {"+42", 42, nullptr},
      {"-42", -42, nullptr},
      {"0x1F", 31, nullptr},
      {"0X1f", 31, nullptr},
      {"-0x10", -16, nullptr},
      {"0o17", 15, nullptr},
      {"0O17", 15, nullptr},
      {"017", 15, nullptr},
      {"-017", -15, nullptr},
      {"0b101", 5, nullptr},
      {"0B101", 5, nullptr},
      {"1_000", 1000, nullptr},
      {"0x_ff", 255, nullptr},
      {"0_7", 7, nullptr},
      {"0b_1_0", 2, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"0x7fffffffffffffff", INT64_MAX, nullptr},
      {"-0x8000000000000000", INT64_MIN, nullptr},
      {"", 0, kSyntax},
      {"+", 0, kSyntax},
      {"-", 0, kSyntax},
      {"+-1", 0, kSyntax},
      {" 1", 0, kSyntax},
      {"1 ", 0, kSyntax},
      {"1.0", 0, kSyntax},
      {"1e3", 0, kSyntax},
      {"08", 0, kSyntax},
      {"0b2", 0, kSyntax},
      {"0x", 0, kSyntax},
      {"0xg", 0, kSyntax},
      {"0o", 0, kSyntax},
      {"_1", 0, kSyntax},
      {"1_", 0, kSyntax},
      {"1__0", 0, kSyntax},
      {"0x_", 0, kSyntax},
      {"-_1", 0, kSyntax},
      {"9223372036854775808", 0, kRange},
      {"-9223372036854775809", 0, kRange},
      {"0x8000000000000000", 0, kRange},
      {"18446744073709551616", 0, kRange},
      {"9223372036854775808x", 0, kSyntax},     // the bad character wins
      {"99999999999999999999x", 0, kRange},     // the overflow comes first
      {"1_0000000000000000000_", 0, kSyntax},   // underscores checked at the end
  };
  // The last three cases pin the order of the checks. 9223372036854775808 lies below 2^64, and
  // with a trailing x it reports a syntax error. Twenty nines exceed 2^64 and report range even
  // though a bad x follows. 1_0000000000000000000_ is 10^19, which is above INT64_MAX but below
  // 2^64, so its misplaced underscore is reported instead of the range.
  for (const auto& c : cases) {
    const util::Result<std::int64_t> r = flags::parseInt(c.in);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
}

// parseBool accepts exactly these twelve spellings.
TEST(FlagsParse, Booleans) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    const util::Result<bool> r = flags::parseBool(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_TRUE(*r) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    const util::Result<bool> r = flags::parseBool(f);
    ASSERT_TRUE(r.ok()) << f;
    EXPECT_FALSE(*r) << f;
  }
  // Mixed case such as tRUE, surrounding space, empty text and words like yes or on all fail with
  // the same "parse error".
  for (const char* bad : {"", "yes", "tRUE", "TrUe", "2", " true", "on"}) {
    const util::Result<bool> r = flags::parseBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "parse error") << bad;
  }
}

TEST(FlagsParse, Floats) {
  const char* kSyntax = "parse error";
  const char* kRange = "value out of range";
  const struct {
    const char* in;
    const char* want;  // formatFloat of the value, or nullptr on error
    const char* error;
  } cases[] = {
      {"1.5", "1.5", nullptr},
      {".5", "0.5", nullptr},
      {"5.", "5", nullptr},
      {"+2", "2", nullptr},
      {"-0.25", "-0.25", nullptr},
      {"1e3", "1000", nullptr},
      {"1E-3", "0.001", nullptr},
      {"1e+3", "1000", nullptr},
      {"720", "720", nullptr},
      {"0x1p-2", "0.25", nullptr},
      {"0X1.8P1", "3", nullptr},
      {"-0x.8p1", "-1", nullptr},
      {"0x_1p0", "1", nullptr},
      {"1_000.5", "1000.5", nullptr},
      {"1_23.50_0_0e+1_2", "1.235e+14", nullptr},
      {"inf", "+Inf", nullptr},
      {"+Inf", "+Inf", nullptr},
      {"-infinity", "-Inf", nullptr},
      {"INFINITY", "+Inf", nullptr},
      {"nan", "NaN", nullptr},
      {"NaN", "NaN", nullptr},
      {"1e-400", "0", nullptr},  // too small to show: zero, not an error
      {"0e99999", "0", nullptr},
      {"1e400", nullptr, kRange},
      {"-1e400", nullptr, kRange},
      {"0x1p2000", nullptr, kRange},
      {"", nullptr, kSyntax},
      {".", nullptr, kSyntax},
      {"-", nullptr, kSyntax},
      {"e3", nullptr, kSyntax},
      {"1e", nullptr, kSyntax},
      {"1e+", nullptr, kSyntax},
      {"1..2", nullptr, kSyntax},
      {"1.5x", nullptr, kSyntax},
      {" 1", nullptr, kSyntax},
      {"1,5", nullptr, kSyntax},
      {"0x1", nullptr, kSyntax},  // a hexadecimal float needs its exponent
      {"0x", nullptr, kSyntax},
      {"0xp1", nullptr, kSyntax},
      {"0x1p", nullptr, kSyntax},
      {"0x1e3", nullptr, kSyntax},
      {"infin", nullptr, kSyntax},
      {"infinityy", nullptr, kSyntax},
      {"+nan", nullptr, kSyntax},
      {"nan1", nullptr, kSyntax},
      {"_1", nullptr, kSyntax},
      {"1_", nullptr, kSyntax},
      {"1__0", nullptr, kSyntax},
      {"1_.5", nullptr, kSyntax},
      {"1e_3", nullptr, kSyntax},
      {"1e400x", nullptr, kSyntax},
  };
  // Results are compared as formatFloat text, so NaN, which never equals itself, and signed
  // infinities can still be checked.
  for (const auto& c : cases) {
    const util::Result<double> r = flags::parseFloat(c.in);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
      EXPECT_EQ(flags::formatFloat(*r), c.want) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
}

// formatFloat writes the fewest digits that read back as the same double, so 0.1 + 0.2 needs
// seventeen. A decimal exponent below -4, or of 6 and above, switches to exponent form with at
// least two exponent digits. So 123456 (exponent 5) stays plain while 1e6 becomes "1e+06", and
// 0.0001 stays plain while 0.00001 becomes "1e-05". Negative zero keeps its sign, and infinities
// read +Inf and -Inf.
TEST(FlagsFormat, ShortestWithExponentOutsideSixDigits) {
  const struct {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},          {-0.0, "-0"},       {720, "720"},        {0.5, "0.5"},
      {123456, "123456"}, {1e6, "1e+06"},    {1234567, "1.234567e+06"},
      {1e21, "1e+21"},   {1e100, "1e+100"},  {0.0001, "0.0001"},  {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"}, {0.1 + 0.2, "0.30000000000000004"}, {-2.5, "-2.5"},
      {HUGE_VAL, "+Inf"}, {-HUGE_VAL, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(flags::formatFloat(c.in), c.want) << c.want;
}

}  // namespace
