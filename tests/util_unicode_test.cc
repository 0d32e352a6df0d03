/*
 * Checks util::isPrintable over a table of edge code points, then how its verdicts show in
 * flags::quote and in a FlagSet parse error. quote keeps printable characters as raw UTF-8 and
 * escapes the rest. An unassigned code point in a command-line value therefore appears escaped in
 * the error message.
 */
#include "util/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flags/flags.h"

namespace {

// At least four uppercase hex digits: 0x41 gives "U+0041", unlike the lowercase escapes quote
// writes.
std::string hex(char32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return buf;
}

TEST(UnicodePrintable, CodePointsByCategory) {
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
  // Rows pin both ends of ranges: 0xD7A3 is printable and 0xD7A4 is not, so an off-by-one range
  // table fails. EXPECT keeps going after a bad row.
  for (const auto& c : cases) {
    EXPECT_EQ(util::isPrintable(c.r), c.want) << hex(c.r) << ": " << c.why;
  }
}

TEST(UnicodePrintable, QuoteEscapesWhatIsNotPrintable) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"\xcd\xb8", "\"\\u0378\""},                   // U+0378 unassigned
      {"a\xcd\xb8z", "\"a\\u0378z\""},               // amid ASCII
      {"\xed\x9f\xbf", "\"\\ud7ff\""},               // U+D7FF unassigned
      {"\xef\xbf\xbf", "\"\\uffff\""},               // noncharacter
      {"\xf0\x9f\xab\xb9", "\"\\U0001faf9\""},       // U+1FAF9 unassigned
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},       // language tag
      {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},          // 中
      {"\xea\xb0\x80", "\"\xea\xb0\x80\""},          // U+AC00 Hangul
      {"\xd8\x9d", "\"\xd8\x9d\""},                  // U+061D, Unicode 14
      {"\xf0\x9f\xab\xa8", "\"\xf0\x9f\xab\xa8\""},  // U+1FAE8, Unicode 15
      {"\xf0\xb1\x8d\x90", "\"\xf0\xb1\x8d\x90\""},  // U+31350, Unicode 15
  };
  // The expected text doubles as the failure label, since the raw input may not print.
  for (const auto& c : cases) EXPECT_EQ(flags::quote(c.in), c.want) << c.want;
}

// A value the boolean flag cannot parse must come back as an Error outcome whose message quotes
// the value through the same escaping.
TEST(UnicodePrintable, ParserMessageQuotesUnassignedCodePoint) {
  bool b = false;
  flags::FlagSet set("probe");
  // Binds b so the parser has a boolean flag named can-post to fill.
  set.boolean("can-post", &b, false, "switch");
  // The value bytes are U+0378, which the first table marks as unassigned.
  const flags::FlagSet::Outcome out = set.parse({"-can-post=\xcd\xb8"});
  EXPECT_EQ(out.kind, flags::FlagSet::Outcome::Kind::Error);
  EXPECT_EQ(out.message, "invalid boolean value \"\\u0378\" for -can-post: parse error");
}

}  // namespace
