#include "json/text_index.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "json/json.h"
#include "json/scan.h"

namespace json::detail {
namespace {

class Checker {
 public:
  explicit Checker(std::string_view text) : t_(text) {}

  // The index, or nothing when the text does not decode.
  std::optional<TextIndex> check() {
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // a byte order mark
    std::size_t p = skip(0);
    if (p < t_.size()) index_.top = typeOf(t_[p]);
    while (true) {
      const std::size_t depth = open_.size();
      p = value(p);
      if (p == npos) return std::nullopt;
      if (open_.size() > depth) continue;  // its first member or element is next
      p = afterValue(p);
      if (p == npos) return std::nullopt;
      if (open_.empty()) return std::move(index_);
    }
  }

 private:
  struct Open {
    bool object;
    std::size_t slot;  // into index_.memberContainers, or npos
  };

  // The value starting at p: where it ends, or, when it opens a container
  // that has members, where the first of them starts (the container is then
  // open). npos when it is malformed.
  std::size_t value(std::size_t p) {
    if (p >= t_.size()) return npos;
    const char c = t_[p];
    if (c == '"') return checkString(p);
    if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      return t_.substr(p, word.size()) == word ? p + word.size() : npos;
    }
    if (c != '{' && c != '[') return checkNumber(p);
    if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) return npos;
    auto& ends = index_.memberContainers;
    std::size_t slot = npos;
    if (!open_.empty() && open_.back().object) {
      slot = ends.size();
      ends.push_back({p, 0});
    }
    p = skip(p + 1);
    if (p < t_.size() && t_[p] == (c == '{' ? '}' : ']')) {
      if (slot != npos) ends[slot].second = p;
      return p + 1;
    }
    open_.push_back({c == '{', slot});
    if (c == '{' && !memberKey(p)) return npos;
    return p;
  }

  // After a value: commas and closing brackets, up to where the next value
  // starts or the top value has ended (nothing open), or npos.
  std::size_t afterValue(std::size_t p) {
    while (true) {
      p = skip(p);
      if (open_.empty()) return p == t_.size() ? p : npos;
      if (p >= t_.size()) return npos;
      const Open& o = open_.back();
      if (t_[p] == ',') {
        p = skip(p + 1);
        if (o.object && !memberKey(p)) return npos;
        return p;
      }
      if (t_[p] != (o.object ? '}' : ']')) return npos;
      if (o.slot != npos) index_.memberContainers[o.slot].second = p;
      open_.pop_back();
      ++p;
    }
  }

  static Value::Type typeOf(char c) {
    switch (c) {
      case '{': return Value::Type::ObjectT;
      case '[': return Value::Type::ArrayT;
      case '"': return Value::Type::String;
      case 't':
      case 'f': return Value::Type::Bool;
      case 'n': return Value::Type::Null;
      default: return Value::Type::Double;
    }
  }

  std::size_t skip(std::size_t p) const { return skipSpace(t_, p); }

  // A key, white space and the colon at p; p moves to where the value starts.
  bool memberKey(std::size_t& p) const {
    if (p >= t_.size() || t_[p] != '"') return false;
    p = checkString(p);
    if (p == npos) return false;
    p = skip(p);
    if (p >= t_.size() || t_[p] != ':') return false;
    p = skip(p + 1);
    return true;
  }

  // Where the string at p ends (one past its closing quote), or npos.
  std::size_t checkString(std::size_t p) const {
    const std::size_t close = scanString<true>(t_, p).close;
    return close == npos ? npos : close + 1;
  }

  // The number at p by the JSON grammar, not too large for a double.
  std::size_t checkNumber(std::size_t p) const {
    const std::size_t n = t_.size();
    auto digit = [&](std::size_t i) { return i < n && t_[i] >= '0' && t_[i] <= '9'; };
    const std::size_t start = p;
    if (p < n && t_[p] == '-') ++p;
    if (!digit(p)) return npos;
    if (t_[p] == '0') {
      ++p;
    } else {
      while (digit(p)) ++p;
    }
    const std::size_t intDigits = p - start;
    bool exponent = false;
    if (p < n && t_[p] == '.') {
      ++p;
      if (!digit(p)) return npos;
      while (digit(p)) ++p;
    }
    if (p < n && (t_[p] == 'e' || t_[p] == 'E')) {
      exponent = true;
      ++p;
      if (p < n && (t_[p] == '+' || t_[p] == '-')) ++p;
      if (!digit(p)) return npos;
      while (digit(p)) ++p;
    }
    // Only an exponent or more than 308 digits before the point can overflow.
    if (exponent || intDigits > 308) {
      const std::string copy(t_.substr(start, p - start));
      if (std::isinf(std::strtod(copy.c_str(), nullptr))) return npos;
    }
    return p;
  }

  std::string_view t_;
  TextIndex index_;
  std::vector<Open> open_;
};

}  // namespace

std::size_t TextIndex::endOf(std::size_t start) const {
  auto it = std::lower_bound(memberContainers.begin(), memberContainers.end(), start,
                             [](const auto& e, std::size_t s) { return e.first < s; });
  return it->second;
}

std::optional<TextIndex> indexText(std::string_view text) { return Checker(text).check(); }

}  // namespace json::detail
