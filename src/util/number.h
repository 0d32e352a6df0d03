// The shortest decimal form of a double: the fewest significant digits that
// read back to the same double, and the two ways of laying them out. Where
// each layout is used is the caller's rule (the JSON writer and the option
// listing draw the line differently).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// d = ±D.DDD × 10^exponent, where D.DDD are the digits with a point after
// the first.
struct ShortestDigits {
  bool negative = false;
  char digits[24] = {};  // at most 17 are used
  std::size_t count = 0;
  int exponent = 0;

  std::string_view view() const { return {digits, count}; }
};

// The shortest digits of d. REQUIRES: d is finite.
ShortestDigits shortestDigits(double d);

// Appends the sign and the digits without an exponent, padded with zeros:
// 0.000123, 1200, 12.5.
void appendPlain(std::string& out, const ShortestDigits& d);

// Appends the sign, the first digit, the others after a point when there
// are any, then "e", the exponent's sign and at least minExponentDigits
// digits of it: 1.5e+21, 1e-7 (with 1) or 1e-07 (with 2).
void appendScientific(std::string& out, const ShortestDigits& d, int minExponentDigits);

}  // namespace util
