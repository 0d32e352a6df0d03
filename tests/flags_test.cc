/*
 * Tests the command-line flag set through one option of each kind, the quoting used in its error
 * messages, the usage listing, the way registration sets defaults, and a repeatable text option.
 * Each table case builds a fresh Probe, so every expectation starts from the registered defaults.
 * Probe::parse flattens a parse into one string, so a single comparison covers stored values,
 * leftover arguments, help and the exact error text. The usage test registers options out of name
 * order, and the expected listing comes out sorted by name.
 */
#include "flags/flags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A set with one option of each kind; parse() returns the values and the
// rest ("s=… b=… i=… f=… rest=a|b"), or "help", or the error message.
struct Probe {
  std::string s;
  bool b = false;
  std::int64_t i = 0;
  double f = 0;
  flags::FlagSet set{"probe"};
  // Registration writes each default into its variable at once, so a new Probe holds s empty, b
  // false, i 0 and f 0, which is the zero string of the table.
  Probe() {
    set.text("s", &s, "", "text");
    set.boolean("b", &b, false, "switch");
    set.integer("i", &i, 0, "number");
    set.floating("f", &f, 0, "real");
  }
  std::string parse(const std::vector<std::string>& args) {
    const flags::FlagSet::Outcome out = set.parse(args);
    // Values are reported only when the parse is Ok; after Help or Error, anything the parse
    // stored before stopping is not shown.
    if (out.kind == flags::FlagSet::Outcome::Kind::Help) return "help";
    if (out.kind == flags::FlagSet::Outcome::Kind::Error) return out.message;
    // The float goes through formatFloat, so 0 reads "0" and -1.5 reads "-1.5" rather than a
    // fixed-decimal form.
    std::string r = "s=" + s + " b=" + (b ? "1" : "0") + " i=" + std::to_string(i) +
                    " f=" + flags::formatFloat(f) + " rest=";
    // Leftover arguments are joined with bars, so an empty argument shows as nothing between them,
    // as in "rest=|-b".
    for (std::size_t k = 0; k < out.rest.size(); ++k) r += (k ? "|" : "") + out.rest[k];
    return r;
  }
};

// Brackets around each argument make empty or dash-only arguments visible in a failure report:
// {"", "-b"} prints "[][-b]".
std::string join(const std::vector<std::string>& args) {
  std::string r;
  for (const std::string& a : args) r += "[" + a + "]";
  return r;
}

// The cases pin these parsing rules. One or two dashes mean the same thing, a value may start with
// a dash, and a repeated flag keeps its last value. A switch never consumes the next argument, so
// "-b false" leaves "false" as the first leftover. Parsing stops at the first non-flag argument,
// including "-" and "". A first "--" is dropped, but a later one is kept. A help flag ends parsing
// even when an undefined flag follows it.
TEST(FlagsParse, SyntaxValuesAndMessages) {
  // Besides the empty list, "-s=", "-b=false" and "-b -b=0" also land here, because each stores a
  // value equal to the default.
  const std::string zero = "s= b=0 i=0 f=0 rest=";
  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, zero},
      {{"-s", "v"}, "s=v b=0 i=0 f=0 rest="},
      {{"--s", "v"}, "s=v b=0 i=0 f=0 rest="},
      {{"-s=v"}, "s=v b=0 i=0 f=0 rest="},
      {{"--s=v"}, "s=v b=0 i=0 f=0 rest="},
      {{"-s="}, zero},
      {{"-s=a=b"}, "s=a=b b=0 i=0 f=0 rest="},
      {{"-s", "-b"}, "s=-b b=0 i=0 f=0 rest="},  // a value may start with a dash
      {{"-s", "--"}, "s=-- b=0 i=0 f=0 rest="},
      {{"-s", "a", "-s", "b"}, "s=b b=0 i=0 f=0 rest="},
      {{"-b"}, "s= b=1 i=0 f=0 rest="},
      {{"--b"}, "s= b=1 i=0 f=0 rest="},
      {{"-b", "false"}, "s= b=1 i=0 f=0 rest=false"},  // a switch takes no next argument
      {{"-b=false"}, zero},
      {{"-b", "-b=0"}, zero},
      {{"-b=T"}, "s= b=1 i=0 f=0 rest="},
      {{"-i", "-3", "-f", "-1.5"}, "s= b=0 i=-3 f=-1.5 rest="},
      {{"-i=0x10"}, "s= b=0 i=16 f=0 rest="},
      {{"--"}, zero},
      {{"--", "-b"}, "s= b=0 i=0 f=0 rest=-b"},
      {{"-b", "--", "--"}, "s= b=1 i=0 f=0 rest=--"},
      {{"word", "-b"}, "s= b=0 i=0 f=0 rest=word|-b"},
      {{"-b", "word", "-i", "3"}, "s= b=1 i=0 f=0 rest=word|-i|3"},
      {{"-", "-b"}, "s= b=0 i=0 f=0 rest=-|-b"},
      {{"", "-b"}, "s= b=0 i=0 f=0 rest=|-b"},
      {{"-h"}, "help"},
      {{"-help"}, "help"},
      {{"--help", "-nope"}, "help"},
      {{"-h=x"}, "help"},
      {{"---b"}, "bad flag syntax: ---b"},
      {{"-=b"}, "bad flag syntax: -=b"},
      {{"--=b"}, "bad flag syntax: --=b"},
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1", "-b"}, "flag provided but not defined: -nope"},
      {{"-S"}, "flag provided but not defined: -S"},
      {{"-s"}, "flag needs an argument: -s"},
      {{"-b", "-i"}, "flag needs an argument: -i"},
      {{"-f"}, "flag needs an argument: -f"},
      {{"-b=yes"}, "invalid boolean value \"yes\" for -b: parse error"},
      {{"-b="}, "invalid boolean value \"\" for -b: parse error"},
      {{"-b=\t"}, "invalid boolean value \"\\t\" for -b: parse error"},
      {{"-i="}, "invalid value \"\" for flag -i: parse error"},
      {{"-i", "1\"2"}, "invalid value \"1\\\"2\" for flag -i: parse error"},
      {{"-i", "九"}, "invalid value \"九\" for flag -i: parse error"},
      {{"-i", "\xff"}, "invalid value \"\\xff\" for flag -i: parse error"},
      {{"-i", "a\\b"}, "invalid value \"a\\\\b\" for flag -i: parse error"},
      {{"-i", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -i: value out of range"},
      {{"-f", "1e400"}, "invalid value \"1e400\" for flag -f: value out of range"},
      {{"-f", "1,5"}, "invalid value \"1,5\" for flag -f: parse error"},
  };
  // Error messages name the flag with one dash and without its =value ("--nope=1" reports -nope),
  // and names are case sensitive. A value flag at the end reports a missing argument. Booleans and
  // other kinds use different message shapes. The offending text is shown through quote, so a tab,
  // a quote, a backslash or an invalid byte is escaped, while valid UTF-8 such as 九 stays as it
  // is.
  for (const auto& c : cases) {
    // A fresh Probe per case keeps values stored by one case from leaking into the next.
    Probe p;
    EXPECT_EQ(p.parse(c.args), c.want) << join(c.args);
  }
}

TEST(FlagsQuote, EscapesAsTheMessagesShowThem) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "\"\""},
      {"abc ~", "\"abc ~\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0", 1), "\"\\x00\""},
      {"\x1b\x1f\x7f", "\"\\x1b\\x1f\\x7f\""},
      {"'", "\"'\""},
      {"中文", "\"中文\""},
      {"é€😀", "\"é€😀\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},             // U+FFFD itself is printable
      {"\xff", "\"\\xff\""},
      {"a\xe4\xb8", "\"a\\xe4\\xb8\""},                 // cut-short sequence
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},          // surrogate
      {"\xc0\x80", "\"\\xc0\\x80\""},                   // overlong
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""}, // beyond U+10FFFF
      {"\xc2\x85", "\"\\u0085\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xc2\xad", "\"\\u00ad\""},
      {"\xe2\x80\x8b", "\"\\u200b\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xe2\x80\xae", "\"\\u202e\""},
      {"\xe3\x80\x80", "\"\\u3000\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xee\x80\x80", "\"\\ue000\""},
      {"\xef\xbf\xbe", "\"\\ufffe\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},
      {"\xf4\x8f\xbf\xbf", "\"\\U0010ffff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(flags::quote(c.in), c.want) << c.want;
}

// Each entry is two spaces, a dash and the name, then a type word: string, int, float, or none for
// a switch. The usage text follows on a new line indented by four spaces and a tab.
TEST(FlagsUsage, LayoutValueNamesAndDefaults) {
  std::string s1, s2, s3, s4;
  bool b1 = false, b2 = false;
  std::int64_t i1 = 0, i2 = 0;
  double f1 = 0, f2 = 0;
  flags::FlagSet set("tool");
  set.text("zeta", &s1, "", "last by name");
  // Only a one-letter switch with no type word keeps its text on the header line, after a tab, as
  // "-v" shows; "-s" and "-verbose" do not.
  set.boolean("v", &b1, false, "one-letter switch");
  set.boolean("verbose", &b2, true, "talk more");
  // A newline inside the usage text starts a new line with the same four-space-and-tab indent.
  set.text("s", &s2, "a\tb", "one letter, multi\nline");
  // The first back-quoted word replaces the type word and loses its quotes, giving "-n items".
  set.integer("n", &i1, -7, "count of `items` here");
  // A lone back quote is left as text, and the kind's own word int is kept.
  set.integer("m", &i2, 0, "lone ` back quote");
  // An empty pair removes the type word entirely, leaving "-rate" alone and a double space where
  // the quotes stood.
  set.floating("rate", &f1, 1e6, "a `` empty name");
  set.floating("alpha", &f2, 0, "");
  // Only the first quoted pair is taken, so "`dir`" stays quoted in the text.
  set.text("out", &s3, "x", "write to `file` (or `dir`)");
  // Text defaults are shown through quote, which escapes the inner quote. Zero defaults (empty
  // text, false, 0) are left out, as for alpha, m, v and zeta.
  set.text("in", &s4, "中\"", "input");
  const std::string want =
      "Usage of tool:\n"
      "  -alpha float\n    \t\n"
      "  -in string\n    \tinput (default \"中\\\"\")\n"
      "  -m int\n    \tlone ` back quote\n"
      "  -n items\n    \tcount of items here (default -7)\n"
      "  -out file\n    \twrite to file (or `dir`) (default \"x\")\n"
      "  -rate\n    \ta  empty name (default 1e+06)\n"
      "  -s string\n    \tone letter, multi\n    \tline (default \"a\\tb\")\n"
      "  -v\tone-letter switch\n"
      "  -verbose\n    \ttalk more (default true)\n"
      "  -zeta string\n    \tlast by name\n";
  EXPECT_EQ(set.usage(), want);
}

// Each registration stores its default before any parse, overwriting the "old" text and the
// earlier 1 values.
TEST(FlagsRegister, SetsTheDefault) {
  std::string s = "old";
  bool b = false;
  std::int64_t i = 1;
  double f = 1;
  flags::FlagSet set("x");
  set.text("s", &s, "new", "");
  set.boolean("b", &b, true, "");
  set.integer("i", &i, 5, "");
  set.floating("f", &f, 2.5, "");
  EXPECT_EQ(s, "new");
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(f, 2.5);
}

// Registering a repeatable option empties its vector, so "stale" is gone before parsing begins.
TEST(FlagsRepeated, KeepsEveryValueInOrder) {
  std::vector<std::string> names = {"stale"};
  std::string other;
  flags::FlagSet set("x");
  set.texts("name", &names, "a `name` (repeatable)");
  set.text("other", &other, "", "");
  EXPECT_TRUE(names.empty());
  // Each occurrence appends in argument order, duplicates included, in any dash or = form, and
  // other flags may come in between. Leftovers start at the first non-flag argument.
  const flags::FlagSet::Outcome out =
      set.parse({"-name", "a", "-other", "o", "-name=b", "--name", "a", "rest"});
  ASSERT_EQ(out.kind, flags::FlagSet::Outcome::Kind::Ok) << out.message;
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(out.rest, std::vector<std::string>{"rest"});
  EXPECT_EQ(set.parse({"-name"}).message, "flag needs an argument: -name");
  // A repeatable option shows no default, and its back-quoted word supplies the type word as for
  // single options.
  EXPECT_EQ(set.usage(), "Usage of x:\n  -name name\n    \ta name (repeatable)\n  -other string\n    \t\n");
}

}  // namespace
