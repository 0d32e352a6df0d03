/*
 * Table tests for queryEscape and encodeForm, the two pieces that build URL query strings.
 */
#include "service/query.h"

#include <gtest/gtest.h>

namespace service {
namespace {

// Only letters, digits and -_.~ survive, and a space becomes +. Every other byte becomes % with
// two uppercase hex digits, including each byte of a multibyte UTF-8 character.
TEST(QueryEscape, KeepsUnreservedAndEscapesEveryOtherByte) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"+&=%/?#", "%2B%26%3D%25%2F%3F%23"},
      {"张 三", "%E5%BC%A0+%E4%B8%89"},
      {std::string("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
      {"!*'(),;:@$", "%21%2A%27%28%29%2C%3B%3A%40%24"},
  };
  for (const auto& c : cases) EXPECT_EQ(queryEscape(c.in), c.want) << "input: " << c.in;
}

// Keys come out in byte order, so B sorts before a. A key with no values vanishes, while an empty
// value still yields e=.
TEST(EncodeForm, SortsKeysAndRepeatsListValues) {
  const struct {
    Form in;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{"b", {"x y", "z"}}, {"a", {"1"}}}, "a=1&b=x+y&b=z"},
      {{{"tag", {"a", "b"}},
        {"query", {"机器 学习"}},
        {"min_citations", {"2"}},
        {"limit", {"10"}},
        {"lang", {"zh"}},
        {"kind", {"claim"}},
        {"board", {"b&c"}}},
       "board=b%26c&kind=claim&lang=zh&limit=10&min_citations=2&"
       "query=%E6%9C%BA%E5%99%A8+%E5%AD%A6%E4%B9%A0&tag=a&tag=b"},
      {{{"k", {}}, {"e", {""}}}, "e="},
      {{{"B", {"1"}}, {"a", {"2"}}, {"a b", {"3"}}}, "B=1&a=2&a+b=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeForm(c.in), c.want) << "want: " << c.want;
}

}  // namespace
}  // namespace service
