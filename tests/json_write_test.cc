/*
 * Pins down the exact bytes produced by json::write, writeString and writeOrdered. It covers
 * string escaping with replacement of invalid UTF-8, number formatting, and compact against
 * indented layout. It also covers byte-ordered keys, appending to existing output, caller-given
 * member order, and writing a very deep value. Each test compares whole output strings, so any
 * change in spacing, escaping or key order shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "json/json.h"

namespace {

using json::Array;
using json::Object;
using json::Style;
using json::Value;

struct StringCase {
  std::string in;
  std::string want;
};

TEST(JsonWrite, StringEscapes) {
  const StringCase cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"中文 é 😀", "\"中文 é 😀\""},
      {"a\xFFz", R"("a\ufffdz")"},
      {"\xE4\xB8", R"("\ufffd\ufffd")"},            // truncated three-byte sequence
      {"\xE4\xB8z", R"("\ufffd\ufffdz")"},          // cut short by an ASCII byte
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong '/'
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},  // overlong '/' in three bytes
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80", R"("\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::writeString(out, c.in);
    EXPECT_EQ(out, c.want) << "input: " << c.in;
  }
}

struct ValueCase {
  Value in;
  std::string want;
};

// Doubles print in shortest round-trip form: plain decimals from 1e-6 up to below 1e21, exponent
// form outside that range, and a + on positive exponents. 12345678901234567890.0 keeps its
// seventeen significant digits, padded with zeros. -0 keeps its sign. Infinity and NaN become
// null. int64 values print exactly, including both limits.
TEST(JsonWrite, Numbers) {
  const ValueCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {1e-6, "0.000001"},
      {-1e-6, "-0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12345678901234567890.0, "12345678901234567000"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {Value(std::int64_t{0}), "0"},
      {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(c.in, Style::Compact), c.want) << "want: " << c.want;
  }
}

// Members are inserted out of order and include an upper-case B. The expected text therefore shows
// that the writer sorts keys by byte at every level, with 'B' before 'a', and ignores insertion
// order.
Value sampleDocument() {
  Object inner;
  inner["z"] = Value(Array{1, true, nullptr});
  inner["a"] = Value(Object{});
  Object doc;
  doc["b"] = "x";
  doc["a"] = Value(inner);
  doc["c"] = Value(Array{});
  doc["B"] = Value(Array{Value(Object{{"k", "v"}})});
  return Value(doc);
}

TEST(JsonWrite, CompactAndIndented) {
  const Value doc = sampleDocument();
  EXPECT_EQ(json::write(doc, Style::Compact),
            R"({"B":[{"k":"v"}],"a":{"a":{},"z":[1,true,null]},"b":"x","c":[]})");
  // Indented output gives each member or element its own line, two spaces per level, and a space
  // after the colon. Empty containers stay as {} and [] on one line.
  EXPECT_EQ(json::write(doc, Style::Indented),
            "{\n"
            "  \"B\": [\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"a\": {\n"
            "    \"a\": {},\n"
            "    \"z\": [\n"
            "      1,\n"
            "      true,\n"
            "      null\n"
            "    ]\n"
            "  },\n"
            "  \"b\": \"x\",\n"
            "  \"c\": []\n"
            "}");
}

// These values have nothing to break over lines, so both styles must give the same text.
TEST(JsonWrite, Empties) {
  const ValueCase cases[] = {
      {Value(Object{}), "{}"}, {Value(Array{}), "[]"}, {Value(), "null"}, {Value(""), R"("")"}};
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(c.in, Style::Compact), c.want);
    EXPECT_EQ(json::write(c.in, Style::Indented), c.want);
  }
}

// Keys compare as raw bytes. The empty key comes first, 'B' (0x42) precedes '_' (0x5F) and lower
// case, "a" precedes "ab", and é sorts last because its UTF-8 starts with 0xC3.
TEST(JsonWrite, KeysInByteOrder) {
  Object o;
  for (const char* k : {"é", "b", "_", "B", "a", "ab", ""}) o[k] = 1;
  EXPECT_EQ(json::write(Value(o), Style::Compact),
            R"({"":1,"B":1,"_":1,"a":1,"ab":1,"b":1,"é":1})");
}

// The overload taking an output string appends after the caller's text instead of replacing it.
TEST(JsonWrite, AppendsToOutput) {
  std::string out = "x=";
  json::write(out, Value(Array{1}), Style::Compact);
  EXPECT_EQ(out, "x=[1]");
}

// Only the top-level members keep the given order. An object nested inside a member is still
// written with sorted keys, so alpha shows x before y. An empty member list gives {} even in
// indented style.
TEST(JsonWrite, OrderedMembers) {
  const std::vector<std::pair<std::string, Value>> members = {
      {"zeta", "1"}, {"alpha", Value(Object{{"y", 2}, {"x", Value(Array{})}})}, {"mid", ""}};
  EXPECT_EQ(json::writeOrdered(members, Style::Compact),
            R"({"zeta":"1","alpha":{"x":[],"y":2},"mid":""})");
  EXPECT_EQ(json::writeOrdered(members, Style::Indented),
            "{\n"
            "  \"zeta\": \"1\",\n"
            "  \"alpha\": {\n"
            "    \"x\": [],\n"
            "    \"y\": 2\n"
            "  },\n"
            "  \"mid\": \"\"\n"
            "}");
  EXPECT_EQ(json::writeOrdered({}, Style::Indented), "{}");
}

// A value a million levels deep is written (and dropped) without recursion.
TEST(JsonWrite, MillionLevelsDeep) {
  constexpr int kDepth = 1000000;
  Value v = Value(Array{});
  // Each pass wraps the previous value in one more array. The empty array plus kDepth-1 wrappers
  // gives exactly kDepth bracket pairs, and moving v avoids copying the growing tree.
  for (int i = 1; i < kDepth; ++i) {
    Array a;
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  const std::string compact = json::write(v, Style::Compact);
  EXPECT_EQ(compact, std::string(kDepth, '[') + std::string(kDepth, ']'));
  Object o;
  o["k"] = std::move(v);
  const Value wrapped(std::move(o));
  // Wrapping in an object with key k adds the six bytes {"k":} to the 2 * kDepth brackets, so the
  // size is 2000006.
  EXPECT_EQ(json::write(wrapped, Style::Compact).size(), 2u * kDepth + 6);
}

}  // namespace
