// The command line's bodies from its options (cli/option_bodies): board ids,
// the entry body's payload and kind, and the order of its checks.
#include "cli/option_bodies.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.h"

namespace {

using cli::Options;

// Wraps each item in brackets, so an empty list shows as "" and a tab or an empty item stays
// visible.
std::string show(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += "[" + s + "]";
  return out;
}

// Only the plain space is removed: "a b" becomes the single id [ab], tabs stay inside ids, and
// empty pieces from doubled, leading or trailing commas are dropped.
TEST(SplitCSV, OnlyTheSpaceIsDropped) {
  struct Case {
    const char* text;
    const char* ids;
  };
  const Case cases[] = {
      {"a, b", "[a][b]"},       {"a b", "[ab]"},         {"a\tb,\tc", "[a\tb][\tc]"},
      {" , ,,", ""},            {"", ""},                {"x,,y,", "[x][y]"},
      {"\xE6\x9D\xBF, \xE5\x9D\x97", "[\xE6\x9D\xBF][\xE5\x9D\x97]"},
      {"a\xFF", "[a\xEF\xBF\xBD]"},  // a stray byte is read as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(show(cli::splitCSV(c.text)), c.ids) << c.text;
}

// A complete claim that passes every check, so that each case changes only the fields it tests.
Options entryOptions() {
  Options o;
  o.kind = "claim";
  o.assertKind = "inference";
  o.ttlHours = 720;
  o.board = "b1";
  o.topic = "tp";
  o.title = "T";
  o.body = "B";
  o.idem = "k";
  return o;
}

// "null" and blank payloads count as absent, so -need must fill payload.need; once need is set,
// deliverable is the next one reported. Any non-object JSON is refused, and members come out
// sorted. The kind is trimmed and lowered before it is compared, and a blank kind falls back to
// claim, in which case the payload "{" is never decoded.
TEST(EntryBody, PayloadAndKindEdges) {
  struct Case {
    const char* kind;
    const char* payload;
    const char* need;
    std::string want;  // the compact payload member, or the error
  };
  const std::string kNoNeed = "request 需要 payload.need（用 -need/-deliverable/-deadline 或 -payload）";
  const Case cases[] = {
      {"request", "null", "", kNoNeed},
      {"request", " null ", "n", "request 需要 payload.deliverable（用 -need/-deliverable/-deadline 或 -payload）"},
      {"request", " \t ", "", kNoNeed},  // blank: not decoded
      {"request", "[1]", "", "payload 不是合法 JSON: the value is not an object"},
      {"request", "\"s\"", "", "payload 不是合法 JSON: the value is not an object"},
      {"request", "{", "", "payload 不是合法 JSON: " + json::decode("{").error()},
      {"request", R"({"need":1,"deliverable":[],"deadline":{},"x":true})", "",
       R"({"deadline":{},"deliverable":[],"need":1,"x":true})"},
      {"\xC2\xA0REQUEST\n", R"({"deliverable":"d","deadline":"t"})", "n",
       R"({"deadline":"t","deliverable":"d","need":"n"})"},
      {"CLA\xC4\xB0M", "{", "", "claim"},  // dotted capital I lowers to i
      {"  ", "{", "", "claim"},
      {"claims", "", "", "kind 只能是 claim 或 request"},
  };
  for (const Case& c : cases) {
    Options o = entryOptions();
    o.kind = c.kind;
    o.payload = c.payload;
    o.need = c.need;
    auto got = cli::buildPostBody(o);
    std::string tag = std::string(c.kind) + " / " + c.payload;
    if (!got.ok()) {
      EXPECT_EQ(got.error(), c.want) << tag;
      continue;
    }
    // When the body has a payload, the compact payload is compared; a claim carries none, so its
    // kind is compared instead.
    const json::Value* payload = got->find("payload");
    if (payload) {
      EXPECT_EQ(json::write(*payload, json::Style::Compact), c.want) << tag;
    } else {
      EXPECT_EQ(got->find("kind")->asString(), c.want) << tag;
    }
  }
}

// The lifetime check runs after the board check: with the board cleared, the board error wins even
// though the lifetime is NaN or infinite.
TEST(EntryBody, NonFiniteLifetimeIsRefusedAfterTheOtherChecks) {
  for (double ttl : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    Options o = entryOptions();
    o.ttlHours = ttl;
    auto got = cli::buildPostBody(o);
    ASSERT_FALSE(got.ok()) << ttl;
    EXPECT_EQ(got.error(), "-ttl-hours 必须是有限的数字") << ttl;
    o.board.clear();
    got = cli::buildPostBody(o);
    ASSERT_FALSE(got.ok()) << ttl;
    EXPECT_EQ(got.error(), "post 需要 -board") << ttl;
  }
}

}  // namespace
