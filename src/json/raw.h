// Raw member texts of a JSON object, for protocol fields that must be
// echoed exactly as they came (the JSON-RPC id), and for reading the few
// members a reader needs out of a text checked once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_index.h"
#include "util/result.h"

namespace json {

// One member of an object as written: its key between the quotes and the
// exact bytes of its value, without surrounding white space (views into
// the text read).
struct RawMember {
  std::string_view key;
  bool escaped = false;  // the key holds escapes, which name() resolves
  std::string_view value;

  // The key decoded (bytes that are not UTF-8 made U+FFFD).
  std::string name() const;
  bool is(std::string_view n) const { return escaped ? name() == n : key == n; }
};

// The members of one object, in the order written.
class RawMembers {
 public:
  // The value of the member named n, its last when the key is repeated (as
  // the decoder keeps it), or nullopt.
  std::optional<std::string_view> find(std::string_view n) const;

  std::vector<RawMember>::const_iterator begin() const { return members_.begin(); }
  std::vector<RawMember>::const_iterator end() const { return members_.end(); }

 private:
  friend class RawText;
  std::vector<RawMember> members_;
};

// A JSON text checked and indexed once, whose objects can then be read
// member by member, at any depth, without another pass over the text.
class RawText {
 public:
  // nullopt when decode(text) would fail. The text must outlive the result.
  static std::optional<RawText> read(std::string_view text);

  // The top value's text.
  std::string_view top() const { return top_; }

  // The members of the object whose text value is (top() or a value found
  // in this text); none when it is not an object.
  RawMembers members(std::string_view value) const;

 private:
  RawText(std::string_view text, detail::TextIndex index);

  std::string_view text_;
  std::string_view top_;
  detail::TextIndex index_;
};

// The members of the object text, each key (decoded) mapped to the exact
// bytes of its value, without surrounding white space; a repeated key keeps
// its last value. Fails when text does not decode as a JSON object.
util::Result<std::map<std::string, std::string>> rawMembers(std::string_view text);

// The raw JSON text with white space outside strings removed and <, >, &,
// U+2028 and U+2029 inside strings escaped, as the writer escapes them.
// REQUIRES: raw is valid JSON.
std::string compactRaw(std::string_view raw);

}  // namespace json
