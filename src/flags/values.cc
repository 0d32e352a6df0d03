// The value readers of the option kinds and the float form of the listing.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flags/flags.h"
#include "util/hex.h"
#include "util/number.h"

namespace flags {
namespace {

constexpr const char* kSyntax = "parse error";
constexpr const char* kRange = "value out of range";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the underscores in s (a number with optional sign and base
// prefix) each stand between two digits, or between the prefix and a digit.
bool underscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && util::isHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

struct Unsigned {
  std::uint64_t value = 0;
  const char* error = nullptr;
};

// The magnitude after the sign, base from the prefix. As the digits are
// read left to right, an overflow is reported where it happens, so a bad
// character after it is not seen.
Unsigned parseMagnitude(std::string_view s) {
  if (s.empty()) return {0, kSyntax};
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const std::uint64_t cutoff = UINT64_MAX / base + 1;
  bool underscores = false;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (isDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return {0, kSyntax};
    }
    if (d >= base) return {0, kSyntax};
    if (n >= cutoff) return {UINT64_MAX, kRange};
    n *= base;
    const std::uint64_t n1 = n + d;
    if (n1 < n) return {UINT64_MAX, kRange};
    n = n1;
  }
  if (underscores && !underscoreOK(whole)) return {0, kSyntax};
  return {n, nullptr};
}

// The length of the longest common prefix of s and word, ignoring case.
std::size_t commonPrefixIgnoreCase(std::string_view s, std::string_view word) {
  std::size_t n = 0;
  while (n < s.size() && n < word.size() && lower(s[n]) == word[n]) ++n;
  return n;
}

// Whether s is a well-formed decimal or hexadecimal float literal, as a
// whole. On success, *clean holds s without underscores, for strtod.
bool wellFormedFloat(std::string_view s, std::string* clean) {
  std::size_t i = 0;
  bool underscores = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  char expChar = 'e';
  if (i + 2 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    expChar = 'p';
    i += 2;
  }
  bool sawDot = false;
  bool sawDigits = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (sawDot) break;
      sawDot = true;
    } else if (isDigit(c) || (hex && util::isHexDigit(c))) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return false;
  if (i < s.size() && lower(s[i]) == expChar) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return false;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return false;  // a hexadecimal float needs its exponent
  }
  if (i != s.size()) return false;
  if (underscores && !underscoreOK(s)) return false;
  clean->clear();
  for (char c : s) {
    if (c != '_') clean->push_back(c);
  }
  return true;
}

}  // namespace

util::Result<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return util::fail(kSyntax);
}

util::Result<std::int64_t> parseInt(std::string_view s) {
  if (s.empty()) return util::fail(kSyntax);
  bool negative = false;
  std::string_view digits = s;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
  } else if (digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  const Unsigned u = parseMagnitude(digits);
  if (u.error != nullptr) return util::fail(u.error);
  constexpr std::uint64_t kCutoff = std::uint64_t{1} << 63;
  if (!negative && u.value >= kCutoff) return util::fail(kRange);
  if (negative && u.value > kCutoff) return util::fail(kRange);
  if (negative) {
    // -(2^63) is representable, its magnitude is not.
    return u.value == kCutoff ? INT64_MIN : -static_cast<std::int64_t>(u.value);
  }
  return static_cast<std::int64_t>(u.value);
}

util::Result<double> parseFloat(std::string_view s) {
  // inf, infinity (with sign) and nan, in any case.
  std::string_view rest = s;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
    if (rest.size() == 3 && commonPrefixIgnoreCase(rest, "inf") == 3) {
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (rest.size() == 8 && commonPrefixIgnoreCase(rest, "infinity") == 8) {
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
  } else if ((s.size() == 3 && commonPrefixIgnoreCase(s, "inf") == 3) ||
             (s.size() == 8 && commonPrefixIgnoreCase(s, "infinity") == 8)) {
    return HUGE_VAL;
  } else if (s.size() == 3 && commonPrefixIgnoreCase(s, "nan") == 3) {
    return std::nan("");
  }
  std::string clean;
  if (!wellFormedFloat(s, &clean)) return util::fail(kSyntax);
  // The literal is checked above; strtod (in the C locale, which this
  // program never changes) does the correctly rounded conversion.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return util::fail(kSyntax);
  if (std::isinf(v)) return util::fail(kRange);
  return v;
}

std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The shortest digits that read back, with an exponent of at least two
  // digits below 1e-4 and from 1e6 up.
  const util::ShortestDigits digits = util::shortestDigits(v);
  std::string out;
  if (digits.exponent < -4 || digits.exponent >= 6) {
    util::appendScientific(out, digits, 2);
  } else {
    util::appendPlain(out, digits);
  }
  return out;
}

}  // namespace flags
