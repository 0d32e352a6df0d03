#include <nlohmann/json.hpp>

#include "json/json.h"
#include "json/scan.h"
#include "util/utf8.h"

namespace json {
namespace {

using Json = nlohmann::json;

// Copies text into out on the first change only, so clean text (the usual
// case) is parsed in place.
class Rewriter {
 public:
  explicit Rewriter(std::string_view text) : text_(text) {}

  // Replaces the n bytes at i with with.
  void replace(std::size_t i, std::size_t n, std::string_view with) {
    if (!changed_) out_.reserve(text_.size() + 16);
    changed_ = true;
    out_.append(text_.substr(copied_, i - copied_));
    out_.append(with);
    copied_ = i + n;
  }

  std::string_view result() {
    if (!changed_) return text_;
    out_.append(text_.substr(copied_));
    return out_;
  }

 private:
  std::string_view text_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the minus sign at text[i] starts the number -0 (not -0.5, -0e1 or
// the exponent of 1e-0).
bool isNegativeZero(std::string_view text, std::size_t i) {
  if (i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E')) return false;
  if (i + 1 >= text.size() || text[i + 1] != '0') return false;
  if (i + 2 == text.size()) return true;
  const char next = text[i + 2];
  return !(isDigit(next) || next == '.' || next == 'e' || next == 'E');
}

struct Prepared {
  std::string_view text;
  // A NUL byte stands outside the strings: the parser takes one for the end
  // of the text and would accept what stands before it.
  bool nulOutsideStrings = false;
};

// Replaces the byte at i when it does not start a valid UTF-8 sequence;
// returns where the next character starts. REQUIRES: text[i] >= 0x80.
std::size_t keepValidUTF8(std::string_view text, std::size_t i, Rewriter& w) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const int len = util::utf8SequenceLength(p + i, text.size() - i);
  if (len > 0) return i + static_cast<std::size_t>(len);
  w.replace(i, 1, util::kReplacementUTF8);
  return i + 1;
}

// Readies the string whose content starts at i; returns where the string
// ends (past its closing quote, or at the end of the text).
std::size_t prepareString(std::string_view text, std::size_t i, Rewriter& w) {
  while (true) {
    i = detail::nextStop<detail::kNonASCII>(text, i);
    if (i >= text.size()) return i;
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c != '\\') {
      i = keepValidUTF8(text, i, w);
      continue;
    }
    // A short escape, or a malformed one the parser will refuse, takes two.
    const detail::UnicodeEscape e = detail::unicodeEscape(text, i);
    if (e.lone) w.replace(i, 6, "\\ufffd");
    i += e.size == 0 ? 2 : e.size;
  }
}

// Readies text for the parser: bytes that are not valid UTF-8 become U+FFFD;
// a \u escape of a surrogate that is not half of a pair becomes \ufffd; the
// integer -0 becomes -0.0 so that its sign survives as a double. The
// rewritten text lives in w.
Prepared prepare(std::string_view text, Rewriter& w) {
  bool nul = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      i = keepValidUTF8(text, i, w);
    } else if (c == '"') {
      i = prepareString(text, i + 1, w);
    } else if (c == '\0') {
      nul = true;
      ++i;
    } else if (c == '-' && isNegativeZero(text, i)) {
      w.replace(i, 2, "-0.0");
      i += 2;
    } else {
      ++i;
    }
  }
  return {w.result(), nul};
}

// The parser's message without its "[json.exception...] " tag.
std::string describe(const std::string& what) {
  if (what.find("unexpected end of input") != std::string::npos)
    return "unexpected end of JSON input";
  std::string_view s = what;
  if (!s.empty() && s[0] == '[') {
    const std::size_t close = s.find("] ");
    if (close != std::string_view::npos) s.remove_prefix(close + 2);
  }
  // The parser quotes the input it last read; a description must not echo
  // what it was given (a broken key file would show its private key).
  const std::size_t quoted = s.find("; last read");
  if (quoted != std::string_view::npos) s = s.substr(0, quoted);
  return std::string(s);
}

// Builds a Value from the parser's events; open containers wait on a stack.
class Builder {
 public:
  bool null() { return add(nullptr); }
  bool boolean(bool b) { return add(b); }
  bool number_integer(Json::number_integer_t i) { return add(static_cast<double>(i)); }
  bool number_unsigned(Json::number_unsigned_t u) { return add(static_cast<double>(u)); }
  bool number_float(Json::number_float_t d, const Json::string_t&) { return add(d); }
  bool string(Json::string_t& s) { return add(std::move(s)); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Value(Object{})); }
  bool key(Json::string_t& k) {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Array{})); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(describe(e.what()));
  }

  Value& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  bool open(Value container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxDepth))
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    open_.push_back(std::move(container));
    return true;
  }

  bool close() {
    Value done = std::move(open_.back());
    open_.pop_back();
    return add(std::move(done));
  }

  // Places a new value built from x in the innermost open container.
  template <class T>
  bool add(T&& x) {
    if (open_.empty()) {
      root_ = Value(std::forward<T>(x));
    } else if (open_.back().isArray()) {
      open_.back().asArray().emplace_back(std::forward<T>(x));
    } else {
      Object& o = open_.back().asObject();
      auto [it, inserted] = o.try_emplace(std::move(keys_.back()), std::forward<T>(x));
      if (!inserted) it->second = Value(std::forward<T>(x));
      keys_.pop_back();
    }
    return true;
  }

  std::vector<Value> open_;
  std::vector<std::string> keys_;
  Value root_;
  std::string error_;
};

}  // namespace

std::string toValidUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (p[i] < 0x80) {
      out += s[i++];
      continue;
    }
    const int len = util::utf8SequenceLength(p + i, s.size() - i);
    if (len == 0) {
      out += util::kReplacementUTF8;
      ++i;
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    }
  }
  return out;
}

util::Result<Value> decode(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return util::fail("JSON text begins with a byte order mark");
  Rewriter rewriter(text);
  const Prepared ready = prepare(text, rewriter);
  Builder builder;
  const bool ok = Json::sax_parse(ready.text.begin(), ready.text.end(), &builder, Json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    if (builder.error().empty()) return util::fail("invalid JSON");
    return util::fail(builder.error());
  }
  if (ready.nulOutsideStrings) return util::fail("invalid character NUL after the top-level value");
  return std::move(builder.root());
}

}  // namespace json
