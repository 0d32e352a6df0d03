/*
 * Checks that the result of util::shortestDigits, computed once per value, renders through
 * appendPlain, and through appendScientific with a minimum of one and of two exponent digits.
 */
#include "util/number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShortestDigits, BothLayouts) {
  const struct {
    double in;
    std::string plain;
    const char* scientific1;  // at least one exponent digit
    const char* scientific2;  // at least two
  } cases[] = {
      {0, "0", "0e+0", "0e+00"},
      {-0.0, "-0", "-0e+0", "-0e+00"},
      {1200, "1200", "1.2e+3", "1.2e+03"},
      {12.5, "12.5", "1.25e+1", "1.25e+01"},
      {0.000123, "0.000123", "1.23e-4", "1.23e-04"},
      {1.5e-7, "0.00000015", "1.5e-7", "1.5e-07"},
      {1e21, "1000000000000000000000", "1e+21", "1e+21"},
      {-1e-100, "-0." + std::string(99, '0') + "1", "-1e-100", "-1e-100"},
      {0.1 + 0.2, "0.30000000000000004", "3.0000000000000004e-1", "3.0000000000000004e-01"},
  };
  for (const auto& c : cases) {
    const util::ShortestDigits d = util::shortestDigits(c.in);
    std::string plain, sci1, sci2;
    util::appendPlain(plain, d);
    util::appendScientific(sci1, d, 1);
    // The digit count is a minimum: 1200 gives "1.2e+03", while 1e21 keeps "e+21" at both widths.
    util::appendScientific(sci2, d, 2);
    // The scientific text serves as the row's label in the failure message.
    EXPECT_EQ(plain, c.plain) << c.scientific1;
    EXPECT_EQ(sci1, c.scientific1);
    EXPECT_EQ(sci2, c.scientific2);
  }
}

}  // namespace
