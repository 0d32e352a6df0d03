#include "json/raw.h"

#include "json/json.h"
#include "json/syntax.h"

namespace json {
namespace {

using detail::isSpace;

// A forward scanner over JSON text already known to be valid.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  void skipSpace() {
    while (!atEnd() && isSpace(text_[pos_])) ++pos_;
  }

  bool consume(char c) {
    skipSpace();
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // Moves past the string starting at pos(); false when it does not end.
  bool skipString() {
    ++pos_;  // the opening quote
    while (!atEnd()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  // Moves past the value starting at pos(): a string, a container (brackets
  // counted outside strings) or a literal.
  bool skipValue() {
    const char c = peek();
    if (c == '"') return skipString();
    if (c == '{' || c == '[') {
      std::size_t depth = 0;
      while (!atEnd()) {
        const char d = text_[pos_];
        if (d == '"') {
          if (!skipString()) return false;
          continue;
        }
        ++pos_;
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    const std::size_t start = pos_;
    while (!atEnd() && !isSpace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' &&
           text_[pos_] != ']')
      ++pos_;
    return pos_ > start;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

util::Result<std::map<std::string, std::string>> rawMembers(std::string_view text) {
  const auto malformed = [] { return util::fail("not a JSON object"); };
  std::map<std::string, std::string> members;
  Scanner s(text);
  if (!s.consume('{')) return malformed();
  if (s.consume('}')) return members;
  while (true) {
    s.skipSpace();
    if (s.peek() != '"') return malformed();
    const std::size_t keyStart = s.pos();
    if (!s.skipString()) return malformed();
    const std::string_view quoted = text.substr(keyStart, s.pos() - keyStart);
    std::string key;
    if (quoted.size() >= 2 && quoted.find('\\') == std::string_view::npos) {
      key = quoted.substr(1, quoted.size() - 2);  // nothing to resolve
    } else {
      auto decoded = decode(quoted);
      if (!decoded.ok() || !decoded->isString()) return malformed();
      key = decoded->asString();
    }
    if (!s.consume(':')) return malformed();
    s.skipSpace();
    const std::size_t valueStart = s.pos();
    if (!s.skipValue()) return malformed();
    members.insert_or_assign(std::move(key),
                             std::string(text.substr(valueStart, s.pos() - valueStart)));
    if (s.consume('}')) return members;
    if (!s.consume(',')) return malformed();
  }
}

std::string compactRaw(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool inString = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (!inString) {
      if (!isSpace(c)) out += c;
      if (c == '"') inString = true;
      continue;
    }
    switch (c) {
      case '\\':
        out += c;
        if (i + 1 < raw.size()) out += raw[++i];
        break;
      case '"':
        out += c;
        inString = false;
        break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c == '\xE2' && raw.substr(i, 3) == "\xE2\x80\xA8") {
          out += "\\u2028";
          i += 2;
        } else if (c == '\xE2' && raw.substr(i, 3) == "\xE2\x80\xA9") {
          out += "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace json
