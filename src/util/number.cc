/*
 * Splits a double into sign, significant digits and decimal exponent by reading to_chars'
 * scientific output, which gives the shortest round-trip digits when no precision is passed.
 * appendPlain and appendScientific then lay those digits out without an exponent or with one.
 */
#include "util/number.h"

#include <charconv>

namespace util {

ShortestDigits shortestDigits(double d) {
  // The scientific form "-d.ddde-XX" of to_chars holds the shortest digits.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  ShortestDigits out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.negative = true;
    i = 1;
  }
  const std::size_t e = sci.find('e');
  // The decimal point is skipped, so digits holds only the significant digits: "1.25e+01" gives
  // "125" with exponent 1.
  for (; i < e; ++i)
    if (sci[i] != '.') out.digits[out.count++] = sci[i];
  const char* exponent = sci.data() + e + 1;
  if (*exponent == '+') ++exponent;
  std::from_chars(exponent, sci.data() + sci.size(), out.exponent);
  return out;
}

void appendPlain(std::string& out, const ShortestDigits& d) {
  if (d.negative) out += '-';
  const std::string_view digits = d.view();
  if (d.exponent < 0) {
    out += "0.";
    // The exponent -4 with digits "123" gives "0.", three zeros and then "123", which is 0.000123.
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += digits;
    return;
  }
  const std::size_t whole = static_cast<std::size_t>(d.exponent) + 1;
  // When the point falls at or past the last digit, zeros are padded on: "12" with exponent 3
  // gives 1200. Otherwise the point splits the digits: "125" with exponent 1 gives 12.5.
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
}

void appendScientific(std::string& out, const ShortestDigits& d, int minExponentDigits) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += d.exponent < 0 ? "e-" : "e+";
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, d.exponent < 0 ? -d.exponent : d.exponent);
  // The exponent is padded with zeros: exponent 7 with minExponentDigits 2 gives "07".
  for (auto n = r.ptr - buf; n < minExponentDigits; ++n) out += '0';
  out.append(buf, r.ptr);
}

}  // namespace util
