#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace {

using json::Accept;
using json::Style;

// What the tree path gives: decode, then write.
std::string viaTree(std::string_view text, Style style) {
  auto v = json::decode(text);
  return v ? json::write(*v, style) : "<fails>";
}

std::string viaTranscode(std::string_view text, Style style) {
  std::string out;
  return json::transcode(out, text, style, Accept::Any) ? out : "<fails>";
}

// Texts where writing straight from the text could go wrong: member order,
// duplicate keys, escapes in keys and strings, surrogates, invalid UTF-8,
// numbers the decoder changes, white space everywhere, nesting, bad texts.
const std::vector<std::string> kTexts = {
    R"({"b":1,"a":2,"c":{"z":[],"y":{}}})",
    R"({"a":1,"a":{"x":2},"b":0,"a":[3]})",
    R"({"a":{"x":1},"a":2})",
    R"({"k\u0062":1,"ka":2,"kc":3,"\u00e9":4,"é":5})",
    R"({"\u0000":1,"":2," ":3})",
    R"(["\ud83d\ude00","\ud83d","\ude00x","\ud83d\u0041","\"\\\/\b\f\n\r\t"])",
    R"(["<a>&", "\u2028\u2029", "\u003c", "中文"])",
    "{\"a\\\"b\\\\c<\":\"\\u0001\\u001f\x7f\xE2\x80\xA8\\u2029\\\\n\"}",
    "[\"a\xFFz\", \"\xE4\xB8\", {\"\xC0\":1}]",
    R"([0,-0,-0.0,1.0,1e2,1E-7,-1.5e300,12345678901234567890,1e-400,4.9e-324,2e-324,1e21,123456789012345678901234567890])",
    R"([7,-7,10,7919,999999999999999,-999999999999999,1000000000000000,9007199254740993,-9007199254740993])",
    R"([0.1,-0.5,31.01,0.000001,-0.000001,0.0000001,0.0000012,0.10,2.50,0.0,100.5,5.0000001])",
    R"([123456789012.345,1234567890123.456,9007199254740.993,0.30000000000000004,0.1234567890123456])",
    "  \t\n{ \"a\" :\r[ 1 , { \"b\" : null } , [ ] , { } ] , \"c\" : true }\n ",
    R"([[[[{"a":[[{"b":{"c":[1,{"d":2}]}}]]}]]]])",
    R"({"a":[{"b":[{"c":"x"},{"c":"y"}]},{"b":[]}],"a2":{"a":{"a":{}}}})",
    R"("top")", "17", "null", "true", "false", "[]", "{}",
    // Texts the decoder refuses.
    "", " ", "{", R"({"a":1,})", "[1,]", "\xEF\xBB\xBF{}", "1e400", "[-1e400]", "01", "[1]x",
    "{\"a\":\"\x01\"}", std::string("{}\0x", 4), std::string("[\"\0\"]", 5), R"({"a":"\x"})", "[\"\\ud83d\\u12\"]", "nul", "{'a':1}",
};

TEST(JsonTranscode, SameBytesAsDecodeThenWrite) {
  for (const std::string& text : kTexts) {
    for (Style style : {Style::Compact, Style::Indented}) {
      EXPECT_EQ(viaTranscode(text, style), viaTree(text, style)) << text;
    }
  }
}

// The quoted form is what writeString makes of the written text, less its
// quotes; and the limit counts the written text, not its escaped form.
TEST(JsonTranscode, QuotedIsTheWrittenTextEscaped) {
  std::string deep;
  for (int i = 0; i < json::kMaxDepth; ++i) deep += i % 2 ? "[" : "{\"\\\"\":";
  deep += "\"\\n\"";
  for (int i = json::kMaxDepth - 1; i >= 0; --i) deep += i % 2 ? "]" : "}";
  std::vector<std::string> texts = kTexts;
  texts.push_back(deep);
  for (const std::string& text : texts) {
    for (Style style : {Style::Compact, Style::Indented}) {
      const std::string plain = viaTranscode(text, style);
      std::string quoted = "kept";
      const bool ok = json::transcodeQuoted(quoted, text, style, Accept::Any);
      ASSERT_EQ(ok, plain != "<fails>") << text;
      if (!ok) {
        EXPECT_EQ(quoted, "kept") << text;
        continue;
      }
      std::string escaped;
      json::writeString(escaped, plain);
      EXPECT_EQ(quoted, "kept" + escaped.substr(1, escaped.size() - 2)) << text;
      std::string cut = "kept";
      EXPECT_FALSE(json::transcodeQuoted(cut, text, style, Accept::Any, plain.size() - 1)) << text;
      EXPECT_EQ(cut, "kept") << text;
      EXPECT_TRUE(json::transcodeQuoted(cut, text, style, Accept::Any, plain.size())) << text;
    }
  }
}

// Strings are read and written eight bytes at a time: every kind of byte
// that ends a run of plain bytes, at every place in a word and across two,
// in values (with and without escapes elsewhere) and in keys. The writer
// from values shares the string writing, so the written form is spelled
// out here too.
TEST(JsonTranscode, RunStopsAtEveryPlaceInAWord) {
  const std::pair<std::string, std::string> stops[] = {
      {"\\\"", "\\\""},        {"\\\\", "\\\\"},     {"<", "\\u003c"},       {">", "\\u003e"},
      {"&", "\\u0026"},         {"\\u0001", "\\u0001"}, {"\\u001f", "\\u001f"}, {"\\n", "\\n"},
      {"\x7f", "\x7f"},         {"=", "="},             {"?", "?"},             {";", ";"},
      {" ", " "},                 {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"},
      {"\xe2\x80\xa8", "\\u2028"},
  };
  for (const auto& [stop, written] : stops) {
    for (std::size_t before = 0; before < 18; ++before) {
      const std::string a(before, 'a'), b(17 - before, 'b');
      const std::string s = a + stop + b;
      EXPECT_EQ(viaTranscode("[\"" + s + "\"]", Style::Compact), "[\"" + a + written + b + "\"]");
      const std::string texts[] = {
          "[\"" + s + "\"]",
          "{\"k\":\"" + s + "\",\"e\":\"\\t" + s + "\"}",
          "{\"" + s + "\":1,\"" + a + "\":2}",
      };
      for (const std::string& text : texts) {
        for (Style style : {Style::Compact, Style::Indented}) {
          const std::string plain = viaTranscode(text, style);
          EXPECT_EQ(plain, viaTree(text, style)) << text;
          std::string quoted, escaped;
          ASSERT_TRUE(json::transcodeQuoted(quoted, text, style, Accept::Any)) << text;
          json::writeString(escaped, plain);
          EXPECT_EQ(quoted, escaped.substr(1, escaped.size() - 2)) << text;
        }
      }
    }
  }
}

// Keys are ordered by their first eight bytes first: keys that share them,
// that end inside them, that hold a NUL or bytes past ASCII there.
TEST(JsonTranscode, KeysOrderedByEveryByte) {
  const std::string text =
      R"({"abcdefgh":1,"abcdefghi":2,"abcdefgh\u0000":3,"abcdefg\u00ff":4,"abcdefgg":5,)"
      R"("abcdefgi":6,"abcdefgh":7,"a":8,"":9,"\u0000":10,"é":11,"abcdefghij":12,"abcdefgha":13,)"
      R"("abcdefgz\u0000x":14,"abcdefgz":15,"\u007f":16,"\ud83d\ude00":17,"\uffff":18})";
  for (Style style : {Style::Compact, Style::Indented}) {
    EXPECT_EQ(viaTranscode(text, style), viaTree(text, style));
  }
}

TEST(JsonTranscode, DeepNestingUpToTheBound) {
  for (int depth : {json::kMaxDepth, json::kMaxDepth + 1}) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
    text += "1";
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    EXPECT_EQ(viaTranscode(text, Style::Compact), viaTree(text, Style::Compact)) << depth;
  }
}

TEST(JsonTranscode, AcceptsOnlyObjectsOrNullWhenAsked) {
  const std::pair<std::string, bool> cases[] = {
      {"{}", true}, {"null", true}, {" {\"a\":1} ", true},
      {"[]", false}, {"\"s\"", false}, {"1", false}, {"true", false}, {"{", false},
  };
  for (const auto& [text, ok] : cases) {
    std::string out = "kept";
    EXPECT_EQ(json::transcode(out, text, Style::Indented, Accept::ObjectOrNull), ok) << text;
    if (!ok) {
      EXPECT_EQ(out, "kept") << text;
    }
  }
}

TEST(JsonTranscode, StopsPastTheLimitLeavingOutAsItWas) {
  const std::string text = R"({"a":[1,2,3],"b":"x"})";
  const std::string whole = viaTree(text, Style::Indented);
  std::string out = "kept";
  EXPECT_FALSE(json::transcode(out, text, Style::Indented, Accept::Any, whole.size() - 1));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(json::transcode(out, text, Style::Indented, Accept::Any, whole.size()));
  EXPECT_EQ(out, "kept" + whole);
}

TEST(JsonTranscode, SinkGetsPiecesThatJoinToTheWhole) {
  std::string text = "{\"list\":[";
  for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + std::string("{\"n\":") + std::to_string(i) + ",\"s\":\"x<y\"}";
  text += "]}";
  std::vector<std::size_t> sizes;
  std::string joined;
  ASSERT_TRUE(json::transcode(text, Style::Indented, Accept::ObjectOrNull, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    joined.append(piece);
  }));
  EXPECT_EQ(joined, viaTree(text, Style::Indented));
  ASSERT_GT(sizes.size(), 2u);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_GE(sizes[i], std::size_t{1} << 16);
    EXPECT_LT(sizes[i], std::size_t{1} << 17);
  }
}

}  // namespace
