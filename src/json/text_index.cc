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
    TextIndex index;
    auto& ends_ = index.memberContainers;
    Value::Type& top = index.top;
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // a byte order mark
    struct Open {
      bool object;
      std::size_t slot;  // into ends_, or npos
    };
    std::vector<Open> open;
    std::size_t p = skip(0);
    bool first = true;
    while (true) {
      // A value starts at p.
      if (p >= t_.size()) return std::nullopt;
      const char c = t_[p];
      if (first) top = typeOf(c);
      first = false;
      if (c == '{' || c == '[') {
        if (open.size() >= static_cast<std::size_t>(kMaxDepth)) return std::nullopt;
        std::size_t slot = npos;
        if (!open.empty() && open.back().object) {
          slot = ends_.size();
          ends_.push_back({p, 0});
        }
        open.push_back({c == '{', slot});
        p = skip(p + 1);
        if (p < t_.size() && t_[p] == (c == '{' ? '}' : ']')) {
          if (slot != npos) ends_[slot].second = p;
          open.pop_back();
          ++p;
        } else if (c == '{') {
          if (!memberKey(p)) return std::nullopt;
          continue;
        } else {
          continue;
        }
      } else if (c == '"') {
        p = checkString(p);
        if (p == npos) return std::nullopt;
      } else if (c == 't' || c == 'f' || c == 'n') {
        const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        if (t_.substr(p, word.size()) != word) return std::nullopt;
        p += word.size();
      } else {
        p = checkNumber(p);
        if (p == npos) return std::nullopt;
      }
      // After a value: commas and closing brackets, up to the next value.
      while (true) {
        p = skip(p);
        if (open.empty()) {
          if (p != t_.size()) return std::nullopt;
          return index;
        }
        if (p >= t_.size()) return std::nullopt;
        const Open& o = open.back();
        if (t_[p] == ',') {
          p = skip(p + 1);
          if (o.object && !memberKey(p)) return std::nullopt;
          break;
        }
        if (t_[p] != (o.object ? '}' : ']')) return std::nullopt;
        if (o.slot != npos) ends_[o.slot].second = p;
        open.pop_back();
        ++p;
      }
    }
  }

 private:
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
};

}  // namespace

std::size_t TextIndex::endOf(std::size_t start) const {
  auto it = std::lower_bound(memberContainers.begin(), memberContainers.end(), start,
                             [](const auto& e, std::size_t s) { return e.first < s; });
  return it->second;
}

std::optional<TextIndex> indexText(std::string_view text) { return Checker(text).check(); }

}  // namespace json::detail
