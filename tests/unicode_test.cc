/*
 * Checks util::isPrintable against a table of code points chosen at the edges of Unicode
 * categories and ranges: controls, separators, format characters, unassigned gaps, surrogates,
 * private use, noncharacters and recently added blocks. Each row names the reason it is there, and
 * a failing row prints the code point with that reason.
 */
#include "util/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Formats with at least four uppercase hex digits: 0x41 gives "U+0041" and 0x1F600 gives
// "U+1F600".
std::string hex(char32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return buf;
}

TEST(UnicodePrintable, CodePointsByCategory) {
  // The field why is used only in failure output, so a bad row explains itself.
  const struct {
    char32_t r;
    bool want;
    const char* why;
  } cases[] = {
      {0x20, true, "ASCII space"},
      {0x41, true, "letter A"},
      {0x7E, true, "tilde, the last printable ASCII"},
      {0x00, false, "NUL"},
      {0x09, false, "tab"},
      {0x1F, false, "unit separator"},
      {0x7F, false, "DEL"},
      {0x85, false, "C1 control"},
      {0xA0, false, "no-break space, a separator"},
      {0xA1, true, "inverted exclamation mark"},
      {0xAD, false, "soft hyphen, a format character"},
      {0x0377, true, "Greek small pamphylian digamma"},
      {0x0378, false, "unassigned inside the Greek block"},
      {0x061C, false, "Arabic letter mark, format"},
      {0x061D, true, "Arabic end of text mark, new in Unicode 14"},
      {0x1680, false, "ogham space mark"},
      {0x200B, false, "zero width space, format"},
      {0x2028, false, "line separator"},
      {0x3000, false, "ideographic space"},
      {0x3400, true, "first of CJK extension A (a First/Last pair)"},
      {0x4DBF, true, "last of CJK extension A"},
      {0x4E2D, true, "CJK ideograph 中"},
      {0x9FFF, true, "last CJK unified ideograph"},
      {0xAC00, true, "first Hangul syllable"},
      {0xD7A3, true, "last Hangul syllable"},
      {0xD7A4, false, "unassigned after the Hangul syllables"},
      {0xD7FF, false, "unassigned before the surrogates"},
      {0xD800, false, "surrogate"},
      {0xE000, false, "private use"},
      {0xFDD0, false, "noncharacter"},
      {0xFEFF, false, "byte order mark, format"},
      {0xFFFD, true, "replacement character"},
      {0xFFFE, false, "noncharacter"},
      {0xFFFF, false, "noncharacter"},
      {0x10000, true, "Linear B syllable, first above U+FFFF"},
      {0x1F600, true, "grinning face"},
      {0x1FAE8, true, "shaking face, new in Unicode 15"},
      {0x1FAF9, false, "unassigned among the symbols"},
      {0x31350, true, "first of CJK extension H, new in Unicode 15"},
      {0x323AF, true, "last of CJK extension H"},
      {0x323B0, false, "unassigned after CJK extension H"},
      {0x40000, false, "plane 4, unassigned"},
      {0xE0001, false, "language tag, format"},
      {0xE0100, true, "variation selector 17, a mark"},
      {0xF0000, false, "plane 15 private use"},
      {0x10FFFF, false, "noncharacter, the last code point"},
      {0x110000, false, "beyond the last code point"},
  };
  // Pairs such as 0xD7A3 and 0xD7A4, or 0x323AF and 0x323B0, pin both ends of a range, so a range
  // table off by one at either end fails.
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so one failing row does not hide the rest.
    EXPECT_EQ(util::isPrintable(c.r), c.want) << hex(c.r) << ": " << c.why;
  }
}

}  // namespace
