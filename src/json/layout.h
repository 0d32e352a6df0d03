// The layout of written JSON, shared by the writer (from values) and the
// transcoder (from text): the white space and punctuation between tokens,
// keys, and the scalar forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"

namespace json::detail {

// Appends the shortest form of d by the writing rules.
void writeDouble(std::string& out, double d);

// Appends s as writeString does, except that a byte that is not valid UTF-8
// stands for U+FFFD and is written as that character, as it would be once
// decoded.
void writeDecodedString(std::string& out, std::string_view s);

// The two above, with what they write escaped again as the content of a
// JSON string (a quote written as \", a backslash as \\). Each returns how
// many bytes that added.
std::size_t writeQuotedString(std::string& out, std::string_view s);
std::size_t writeQuotedDecodedString(std::string& out, std::string_view s);

// Writes the text between tokens: depth is the number of containers open
// around what comes next. quoted: the text goes out escaped as the content
// of a JSON string, and added() counts the bytes that escaping added.
class Layout {
 public:
  Layout(std::string& out, Style style, bool quoted = false)
      : out_(out), indented_(style == Style::Indented), quoted_(quoted) {}

  // Starts a new line at the depth (indented form only).
  void newline(std::size_t depth) {
    if (!indented_) return;
    if (quoted_) {
      out_.append("\\n", 2);
      ++added_;
    } else {
      out_ += '\n';
    }
    out_.append(2 * depth, ' ');
  }

  // Before a member or element: a comma unless it is the first, then its line.
  void separator(bool first, std::size_t depth) {
    if (!first) out_ += ',';
    newline(depth);
  }

  // A member's key and its colon.
  void key(std::string_view k) {
    if (quoted_) {
      added_ += writeQuotedString(out_, k);
    } else {
      writeString(out_, k);
    }
    out_ += indented_ ? ": " : ":";
  }

  // The closing bracket of a container that stands depth levels deep.
  void close(char bracket, std::size_t depth) {
    newline(depth);
    out_ += bracket;
  }

  bool quoted() const { return quoted_; }
  std::size_t added() const { return added_; }
  void add(std::size_t n) { added_ += n; }

 private:
  std::string& out_;
  bool indented_;
  bool quoted_;
  std::size_t added_ = 0;
};

}  // namespace json::detail
