// The shared text helpers: white space, comma lists, lists of names.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Brackets each piece so empty or spaced pieces stay visible: {"a", "b"} gives "[a][b]", and no
// pieces give "".
std::string show(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += "[" + s + "]";
  return out;
}

TEST(SplitTrimmed, TrimsUnicodeSpace) {
  struct Case {
    const char* text;
    const char* pieces;
  };
  // The table expects commas to split, each piece to lose its leading and trailing Unicode white
  // space, and empty pieces to be dropped, so ",," gives none.
  const Case cases[] = {
      {" a , b\t,\n", "[a][b]"},
      {"\xC2\xA0x\xE3\x80\x80,\xE2\x80\x82y z\xE2\x80\xA9", "[x][y z]"},
      {"\xC2x", "[\xC2x]"},  // not a space, however it starts
      {",,", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(show(util::splitTrimmed(c.text)), c.pieces) << c.text;
}

TEST(TrimSpace, ACutSequenceIsNotWhiteSpace) {
  // An incomplete sequence comes back unchanged rather than trimmed.
  EXPECT_EQ(util::trimSpace("\xe3\x80"), "\xe3\x80");
  EXPECT_EQ(util::trimSpace("\xe3\x80\x80x\xe3\x80\x80"), "x");  // U+3000 on both sides
}

TEST(Words, SplitAtSpaces) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {"base", {"base"}},
      {"base key id", {"base", "key", "id"}},
      {"base  key ", {"base", "key"}},
  };
  for (const auto& c : cases) {
    // Runs of spaces count as one break, and a trailing space adds no empty word.
    EXPECT_EQ(util::words(c.text), c.want) << c.text;
  }
}

}  // namespace
