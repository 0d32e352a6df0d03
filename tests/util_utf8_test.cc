/*
 * Checks util::decodeRune, util::appendUTF8 and util::validUTF8. Decoding accepts only well-formed
 * sequences and reports size 0 otherwise. Each encoded length decodes back to the same code point.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Decode, WellFormedSequencesOnly) {
  const struct {
    std::string in;
    char32_t code;
    std::size_t size;  // 0: not valid UTF-8
  } cases[] = {
      {"", 0, 0},
      {"A", 'A', 1},
      {std::string(1, '\0'), 0, 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\x80", 0, 0},                // a continuation byte first
      {"\xC0\xAF", 0, 0},            // overlong
      {"\xC1\xBF", 0, 0},            // overlong
      {"\xE0\x9F\xBF", 0, 0},        // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},    // overlong
      {"\xED\xA0\x80", 0, 0},        // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},    // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xE2\x82", 0, 0},            // cut short
      {"\xC3(", 0, 0},               // a bad continuation
  };
  for (const auto& c : cases) {
    const util::Rune r = util::decodeRune(c.in);
    EXPECT_EQ(r.size, c.size) << testing::PrintToString(c.in);
    // The table leaves code 0 for invalid rows, so only valid rows check it.
    if (c.size != 0) {
      EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.in);
    }
  }
}

// The values sit on both sides of each length boundary: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000, plus the last code point.
TEST(Utf8Encode, EveryLengthReadsBack) {
  for (char32_t code : {U'\0', U'A', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFD', U'\xFFFF',
                        U'\x10000', U'\x10FFFF'}) {
    std::string out;
    util::appendUTF8(out, code);
    const util::Rune r = util::decodeRune(out);
    EXPECT_EQ(r.code, code);
    // A size equal to the whole output shows that the encoding is one rune with no extra bytes.
    EXPECT_EQ(r.size, out.size());
    EXPECT_TRUE(util::validUTF8(out));
  }
}

// The whole text must be valid: a lead byte cut off at the end, or a lone low surrogate anywhere,
// fails it.
TEST(Utf8Valid, WholeTextOnly) {
  EXPECT_TRUE(util::validUTF8(""));
  EXPECT_TRUE(util::validUTF8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(util::validUTF8("ok then \xC3"));
  EXPECT_FALSE(util::validUTF8("\xED\xB0\x80 a lone low surrogate"));
}

}  // namespace
