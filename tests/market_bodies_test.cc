// The rules both faces share to fill request bodies, with each face's
// policy: rewards, provenance and the derived idempotency key.
#include <string>

#include <gtest/gtest.h>

#include "cli/option_bodies.h"
#include "json/json.h"
#include "market/bodies.h"
#include "mcp/tools.h"

namespace {

// "twin=amount;" for each entry of a rewards member, "" for none.
std::string entryList(const std::optional<json::Value>& rewards) {
  std::string out;
  if (!rewards) return out;
  // The results of find are dereferenced without checks, so this relies on every entry holding
  // both twin_id and amount.
  for (const json::Value& e : rewards->asArray()) {
    out += e.find("twin_id")->asString() + "=" + std::to_string(e.find("amount")->asInt()) + ";";
  }
  return out;
}

// Under the command-line rules, spaces and tabs around pieces, names and amounts are trimmed,
// empty pieces are skipped, a leading + is allowed and the twin id may be empty. Amounts must be
// positive and fit in int64. A piece without = gives the format error. Any other bad amount gives
// the amount error with the trimmed piece appended, as "  a=%d%s  " shows.
TEST(MarketRewards, CommandLineRules) {
  const std::string kFormat = "rewards 格式应为 twin_id=amount,twin_id=amount";
  const std::string kAmount = "rewards 里的金额必须是正整数: ";
  struct Case {
    const char* text;
    const char* entries;  // "twin=amount;" each, when it parses
    std::string error;
  };
  const Case cases[] = {
      {"a=20, b=5", "a=20;b=5;", ""},
      {" a = 20 ,\tb=+5 ", "a=20;b=5;", ""},
      {"=3", "=3;", ""},  // the twin id is the service's to judge
      {"", "", ""},
      {",,,", "", ""},
      {" , ,", "", ""},
      {"a=9223372036854775807", "a=9223372036854775807;", ""},
      {"a=20,b", "", kFormat},
      {"b,a=x", "", kFormat},  // the first bad piece is the one reported
      {"a=0", "", kAmount + "a=0"},
      {"a=-3", "", kAmount + "a=-3"},
      {"a=x", "", kAmount + "a=x"},
      {"a=", "", kAmount + "a="},
      {"a=1=2", "", kAmount + "a=1=2"},
      {"a=1.5", "", kAmount + "a=1.5"},
      {"a=+-1", "", kAmount + "a=+-1"},
      {"a=9223372036854775808", "", kAmount + "a=9223372036854775808"},
      {"  a=%d%s  ", "", kAmount + "a=%d%s"},
  };
  for (const Case& c : cases) {
    auto got = market::parseRewards(c.text, cli::kRewardsRules);
    // A case with error text must fail with exactly that message. Every other case must parse, and
    // its entries are compared as a flat twin=amount list, empty when no rewards member exists.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error();
    EXPECT_EQ(entryList(*got), c.entries) << c.text;
  }
}

// The tool-server rules differ from the command line's. Blank text gives no rewards member at all,
// while text made only of separators gives a null member. Leading zeros are accepted, so 05
// becomes 5, and a trailing comma is ignored. A second = reports the amount error for that piece.
// The messages are also worded differently.
TEST(MarketRewards, ToolServerRules) {
  struct Case {
    const char* text;
    const char* want;  // the rewards member, "-" for none, or the error
  };
  const Case cases[] = {
      {"", "-"},
      {" \t", "-"},
      {",,,", "null"},
      {" , ,", "null"},
      {"a=5", R"([{"amount":5,"twin_id":"a"}])"},
      {" a = 05 ,b=+2,", R"([{"amount":5,"twin_id":"a"},{"amount":2,"twin_id":"b"}])"},
      {"=3", R"([{"amount":3,"twin_id":""}])"},
      {"a=b=3", "rewards 金额必须为正整数: a=b=3"},
      {"a", "rewards 格式应为 twin_id=amount,twin_id=amount"},
      {"a=5, b=x", "rewards 金额必须为正整数: b=x"},
      {"a=0", "rewards 金额必须为正整数: a=0"},
      {"a=-1", "rewards 金额必须为正整数: a=-1"},
      {"a=1.5", "rewards 金额必须为正整数: a=1.5"},
      {"a=", "rewards 金额必须为正整数: a="},
      {"a=99999999999999999999", "rewards 金额必须为正整数: a=99999999999999999999"},
  };
  for (const Case& c : cases) {
    auto r = market::parseRewards(c.text, mcp::kRewardsRules);
    std::string got;
    // Three outcomes fold into one string: the error text, "-" for an absent member, or the member
    // written compactly. The compact writer sorts keys, so amount comes before twin_id.
    if (!r) {
      got = r.error();
    } else if (!*r) {
      got = "-";
    } else {
      got = json::write(**r, json::Style::Compact);
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// With LongerThanPrefix, "manual:" counts only when more text follows it, even a single space. The
// bare prefix and any other spelling, such as "Manual:", become a web reference holding the whole
// text.
TEST(MarketProvenance, CommandLineNeedsTextAfterThePrefix) {
  struct Case {
    const char* text;
    const char* list;
  };
  const Case cases[] = {
      {"manual:读过原文", R"([{"ref":"读过原文","type":"manual"}])"},
      {"manual: ", R"([{"ref":" ","type":"manual"}])"},
      {"manual:", R"([{"ref":"manual:","type":"web"}])"},
      {"Manual:x", R"([{"ref":"Manual:x","type":"web"}])"},
      {"https://a.example/p", R"([{"ref":"https://a.example/p","type":"web"}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(market::provenanceList(c.text, market::ManualPrefix::LongerThanPrefix), json::Style::Compact), c.list) << c.text;
  }
}

// With AtLeastPrefix, the bare prefix already makes a manual entry with an empty ref. The prefix
// must open the text exactly, so a leading space, a missing colon or a different case gives a web
// entry.
TEST(MarketProvenance, ToolServerTakesThePrefixAlone) {
  struct Case {
    const char* p;
    const char* want;
  };
  const Case cases[] = {
      {"manual:", R"({"ref":"","type":"manual"})"},
      {"manual:看过", R"({"ref":"看过","type":"manual"})"},
      {" manual:x", R"({"ref":" manual:x","type":"web"})"},
      {"manual", R"({"ref":"manual","type":"web"})"},
      {"Manual:x", R"({"ref":"Manual:x","type":"web"})"},
      {"https://a", R"({"ref":"https://a","type":"web"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(market::provenanceList(c.p, market::ManualPrefix::AtLeastPrefix).asArray()[0], json::Style::Compact), c.want) << c.p;
  }
}

TEST(MarketIdempotencyKey, KnownValues) {
  // Expected digests from sha256sum over the joined text.
  EXPECT_EQ(market::idempotencyKey("T", "B"), "cli-44f55440c2f794c9");
  // Multibyte UTF-8 input is hashed as its bytes and gives a key of the same form: cli- followed
  // by sixteen hex digits.
  EXPECT_EQ(market::idempotencyKey("标题", "正文"), "cli-38fa16c209a7c852");
  // The values are joined untrimmed.
  EXPECT_NE(market::idempotencyKey("T", "B "), market::idempotencyKey("T", "B"));
}

}  // namespace
