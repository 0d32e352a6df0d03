/*
 * Tests the JSON decoder and writer, and a raw reader that returns object members as views into
 * their source text. Decoded values are checked by writing them back compactly, so one string
 * shows number handling, repeated keys, repairs to strings, and the exact error message. Depth
 * tests build bracket towers at json::kMaxDepth and one level past it, and measure the indented
 * form. Round-trip tests require decode(write(v)) to equal v in both styles. The raw tests show
 * that values keep their original spelling and that compactRaw removes whitespace while escaping
 * some characters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/raw.h"

namespace {

using json::Style;
using json::Value;

// Decodes text and writes it back compactly, or returns "error: <message>".
std::string roundTrip(std::string_view text) {
  auto v = json::decode(text);
  if (!v.ok()) return "error: " + v.error();
  return json::write(*v, Style::Compact);
}

struct Case {
  std::string in;
  std::string want;
};

TEST(JsonDecode, Table) {
  // Every number decodes as a double, so 12345678901234567890 comes back as the nearest double,
  // written 12345678901234567000, and 1e-400 underflows to 0. A repeated key keeps its last value
  // and replaces an earlier object whole. Broken surrogate escapes and invalid bytes each become
  // U+FFFD, so "a\xFF\xE4\xB8z" yields three of them.
  const Case cases[] = {
      {"0", "0"},
      {" \t\r\n[1, 2.5, -3] \n", "[1,2.5,-3]"},
      {"1.0", "1"},
      {"-0", "-0"},
      {"[-0,-0.0,-0e0,1e-0,-0.5]", "[-0,-0,-0,1,-0.5]"},
      {"1E2", "100"},
      {"12345678901234567890", "12345678901234567000"},
      {"-12345678901234567890", "-12345678901234567000"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"1e-400", "0"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"k":{"x":1},"k":[]})", R"({"k":[]})"},
      {R"("\u00e9\ud83d\ude00\n")", R"("é😀\n")"},
      {R"("\ud800x\udc00\ud800\ud800\udc00")", "\"\uFFFDx\uFFFD\uFFFD\U00010000\""},
      {R"("\\ud800")", R"("\\ud800")"},
      {"\"a\xFF\xE4\xB8z\"", "\"a\uFFFD\uFFFD\uFFFDz\""},
      {"{\"\xC0\":\"\xED\xA0\x80\"}", "{\"\uFFFD\":\"\uFFFD\uFFFD\uFFFD\"}"},
      {"\"-0\"", R"("-0")"},
      {"null", "null"},
      {"[true,false]", "[true,false]"},
      // failures
      {"", "error: unexpected end of JSON input"},
      {" \n\t ", "error: unexpected end of JSON input"},
      {"[1,", "error: unexpected end of JSON input"},
      {"\xEF\xBB\xBF{}", "error: JSON text begins with a byte order mark"},
      {"1e400", "error: number overflow parsing '1e400'"},
      {"-1e400", "error: number overflow parsing '-1e400'"},
      {"{} x",
       "error: parse error at line 1, column 4: syntax error while parsing value - invalid "
       "literal"},
      {"[1] [2]",
       "error: parse error at line 1, column 5: syntax error while parsing value - unexpected "
       "'['; expected end of input"},
      {"\"\x01\"",
       "error: parse error at line 1, column 2: syntax error while parsing value - invalid "
       "string: control character U+0001 (SOH) must be escaped to \\u0001"},
      {"[01]",
       "error: parse error at line 1, column 3: syntax error while parsing array - unexpected "
       "number literal; expected ']'"},
      {std::string("{}\0junk", 7), "error: invalid character NUL after the top-level value"},
      {std::string("[1,\0]", 5), "error: unexpected end of JSON input"},
      {"/* c */ 1",
       "error: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal"},
  };
  // The failures pin the messages. Empty or blank text and an unclosed array read as unexpected
  // end, a byte order mark is refused, and overflow quotes the number. Extra text reports line and
  // column, and a NUL after a complete value has its own message. Comments are not accepted.
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.in), c.want) << "input: " << c.in;
}

// Even small integers, and values past the int64 range, are stored as Double, and "-0" keeps its
// sign bit.
TEST(JsonDecode, NumbersAreDoubles) {
  auto v = json::decode("[7, -7, 18446744073709551615]");
  ASSERT_TRUE(v.ok()) << v.error();
  for (const Value& e : v->asArray()) EXPECT_EQ(e.type(), Value::Type::Double);
  auto zero = json::decode("-0");
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(std::signbit(zero->asDouble()));
}

// Wraps "0" in depth openings and closings: nested("[", "]", 2) is "[[0]]".
std::string nested(std::string_view open, std::string_view close, std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += "0";
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// Exactly kMaxDepth levels decode and write back byte for byte. One level more fails, for arrays
// and for objects alike, with a message that spells the limit as 10000.
TEST(JsonDecode, DepthLimit) {
  const std::size_t limit = json::kMaxDepth;
  const std::pair<std::string, std::string> kinds[] = {{"[", "]"}, {"{\"k\":", "}"}};
  for (const auto& [open, close] : kinds) {
    const std::string deepest = nested(open, close, limit);
    auto v = json::decode(deepest);
    ASSERT_TRUE(v.ok()) << open << ": " << v.error();
    EXPECT_EQ(json::write(*v, Style::Compact), deepest) << open;
    auto over = json::decode(nested(open, close, limit + 1));
    ASSERT_FALSE(over.ok()) << open;
    EXPECT_EQ(over.error(), "nesting deeper than 10000 levels") << open;
  }
  // Indented, line d of the opening half stands 2 * d spaces in: 2n² + 4n + 1
  // bytes in all for n levels.
  auto v = json::decode(nested("[", "]", limit));
  ASSERT_TRUE(v.ok());
  const std::string indented = json::write(*v, Style::Indented);
  // Check of the formula for n = 1: "[\n  0\n]" is 7 bytes, which is 2 + 4 + 1.
  EXPECT_EQ(indented.size(), 2 * limit * limit + 4 * limit + 1);
  EXPECT_EQ(indented.substr(0, 6), "[\n  [\n");
  // The 0 stands on its own line, after a newline and 2n spaces, and is followed by a newline.
  const std::size_t zero = indented.find('0');
  ASSERT_GT(zero, 2 * limit);
  EXPECT_EQ(indented.substr(zero - 2 * limit - 1, 2 * limit + 3),
            "\n" + std::string(2 * limit, ' ') + "0\n");

  // A million unclosed brackets fail at the limit, long before the end.
  auto huge = json::decode(std::string(1000000, '['));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "nesting deeper than 10000 levels");
}

// The document mixes escapes, U+2028, a control byte, -0, the smallest subnormal 5e-324, -1e308,
// empty containers and null, so the writer's output must parse back to an equal Value in both
// styles.
TEST(JsonDecode, RoundTripsWrittenDocuments) {
  json::Object o;
  o["text"] = "中文 <&> \xE2\x80\xA8 \"q\" \\ \x01";
  o["nums"] = Value(json::Array{0.0, -0.0, 1e-7, 1e21, 123.456, 0.1 + 0.2, 5e-324, -1e308});
  o["nested"] = Value(json::Object{{"a", Value(json::Array{Value(json::Object{}), nullptr})}});
  o["flag"] = false;
  const Value docs[] = {Value(o), Value(json::Array{}), Value("plain"), Value(2.5)};
  for (const Value& doc : docs) {
    for (Style style : {Style::Compact, Style::Indented}) {
      const std::string text = json::write(doc, style);
      auto back = json::decode(text);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error();
      EXPECT_EQ(*back, doc) << text;
    }
  }
}

// toValidUTF8 keeps valid text and replaces each byte of a broken or overlong sequence, so
// "\xC1\xBF" gives two U+FFFD.
TEST(JsonDecode, ToValidUTF8) {
  const Case cases[] = {
      {"ok é 中", "ok é 中"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xE4\xB8", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::toValidUTF8(c.in), c.want) << "input: " << c.in;
}

// rawMembers maps each decoded key name to the exact text of its value, trimmed only of the
// surrounding whitespace. Numbers keep spellings such as "1.0" and "-1e5", strings keep their
// escapes, and spacing inside arrays stays. Braces and quotes inside strings do not end a value,
// and a repeated key keeps its last value.
TEST(JsonRaw, Members) {
  struct RawCase {
    std::string in;
    std::map<std::string, std::string> want;
  };
  const RawCase cases[] = {
      {"{}", {}},
      {" { } ", {}},
      {R"({"id":1.0,"method":"x"})", {{"id", "1.0"}, {"method", R"("x")"}}},
      {"{ \"\\u0069d\" :\n \"\\u00e9\" , \"b\" : [ 1 , {\"]\":\"}\"} ] }",
       {{"id", R"("\u00e9")"}, {"b", R"([ 1 , {"]":"}"} ])"}}},
      {R"({"id":1,"id":{"a":"\"}"},"n":null})", {{"id", R"({"a":"\"}"})"}, {"n", "null"}}},
      {R"({"x":-1e5,"y":true})", {{"x", "-1e5"}, {"y", "true"}}},
  };
  for (const auto& c : cases) {
    auto got = json::rawMembers(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error();
    EXPECT_EQ(*got, c.want) << "input: " << c.in;
  }
  // Empty text, an array, a key without a value, or a missing closing brace all give the one
  // message "not a JSON object".
  for (const char* bad : {"", "[1]", "{\"a\"}", "{\"a\":1"}) {
    auto got = json::rawMembers(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error(), "not a JSON object") << bad;
  }
}

// Members read from one indexed text at any depth: a member's value is a
// view into the text, through which the object it holds is read in turn.
TEST(JsonRaw, MembersOfNestedObjects) {
  const std::string text =
      R"( {"a":{"b" : {"\u0063":[{"x":1}],"c":"last"},"b":{"c":"2"}},"s":"{}","n":[{"k":1}]} )";
  // read indexes the whole text once and yields nothing for invalid JSON, such as the trailing
  // comma checked at the end.
  const auto raw = json::RawText::read(text);
  ASSERT_TRUE(raw);
  const json::RawMembers top = raw->members(raw->top());
  // A repeated key reads as its last value, as the decoder keeps it.
  const json::RawMembers b = raw->members(raw->members(top.find("a").value()).find("b").value());
  EXPECT_EQ(b.find("c"), std::optional<std::string_view>(R"("2")"));
  const json::RawMembers first = raw->members(raw->members(top.find("a").value()).begin()->value);
  EXPECT_EQ(first.find("c"), std::optional<std::string_view>(R"("last")"));
  // An escaped key is found by its decoded name.
  std::vector<std::string> names;
  // Iteration still yields both repeated members, each with its decoded name.
  for (const json::RawMember& m : first) names.push_back(m.name());
  EXPECT_EQ(names, (std::vector<std::string>{"c", "c"}));
  EXPECT_TRUE(first.begin()->escaped);
  // Nothing that is not an object has members: a string holding braces,
  // an array, a missing member.
  for (std::string_view value : {top.find("s").value(), top.find("n").value(), std::string_view()}) {
    const json::RawMembers none = raw->members(value);
    EXPECT_EQ(none.begin(), none.end()) << value;
  }
  EXPECT_FALSE(json::RawText::read(R"({"a":1,})"));
}

TEST(JsonRaw, Compact) {
  const Case cases[] = {
      {"1.0", "1.0"},
      {" [ 1 ,\n\t2 ] ", "[1,2]"},
      {R"( { "a b" : "\u00e9 \" <x> & " } )", R"({"a b":"\u00e9 \" \u003cx\u003e \u0026 "})"},
      {"\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
      {"\"\\\\\" ", R"("\\")"},
      {"\"é 中\"", "\"é 中\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::compactRaw(c.in), c.want) << "input: " << c.in;
}

}  // namespace
