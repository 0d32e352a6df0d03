#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/json.h"
#include "json/layout.h"
#include "util/hex.h"
#include "util/number.h"
#include "util/utf8.h"

namespace json {
namespace {

// For each ASCII byte: 0 when it is written as it is, otherwise the letter
// of its short escape, or 'u' for the \u00xx form.
constexpr std::array<char, 128> makeEscapes() {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  t['<'] = 'u';
  t['>'] = 'u';
  t['&'] = 'u';
  return t;
}
constexpr std::array<char, 128> kEscapes = makeEscapes();

void writeInt(std::string& out, std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// The shortest digits that read back to d, laid out plainly from 1e-6 up to
// below 1e21 and with an exponent outside that range. The plain form is built
// from the shortest digits padded with zeros, never from the exact binary
// value (12345678901234567890 prints as 12345678901234567000).
void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  const util::ShortestDigits digits = util::shortestDigits(d);
  const double a = std::fabs(d);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    util::appendScientific(out, digits, 1);
  } else {
    util::appendPlain(out, digits);
  }
}

// Writes values with an explicit stack of open containers, so the depth of
// the value never reaches the call stack.
class Writer {
 public:
  Writer(std::string& out, Style style) : out_(out), layout_(out, style) {}

  // Writes v as if it stood baseDepth levels deep.
  void value(const Value& root, std::size_t baseDepth) {
    base_ = baseDepth;
    open(root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.array != nullptr) {
        if (f.index == f.array->size()) {
          close(']');
          continue;
        }
        const Value& child = (*f.array)[f.index];
        separator(f.index++ == 0);
        open(child);
      } else {
        if (f.it == f.object->end()) {
          close('}');
          continue;
        }
        const auto& member = *f.it;
        separator(f.it++ == f.object->begin());
        key(member.first);
        open(member.second);
      }
    }
  }

  // Starts a new line at the given depth (indented form only).
  void newline(std::size_t depth) { layout_.newline(depth); }

  void key(std::string_view k) { layout_.key(k); }

 private:
  struct Frame {
    const Array* array = nullptr;
    std::size_t index = 0;
    const Object* object = nullptr;
    Object::const_iterator it;
  };

  std::size_t depth() const { return base_ + stack_.size(); }

  void separator(bool first) { layout_.separator(first, depth()); }

  void close(char bracket) {
    stack_.pop_back();
    layout_.close(bracket, depth());
  }

  // Writes a scalar or an empty container whole, or the opening bracket of
  // a container whose members follow.
  void open(const Value& v) {
    switch (v.type()) {
      case Value::Type::Null: out_ += "null"; break;
      case Value::Type::Bool: out_ += v.asBool() ? "true" : "false"; break;
      case Value::Type::Double: appendDouble(out_, v.asDouble()); break;
      case Value::Type::Int: writeInt(out_, v.asInt()); break;
      case Value::Type::String: writeString(out_, v.asString()); break;
      case Value::Type::ArrayT:
        if (v.asArray().empty()) {
          out_ += "[]";
        } else {
          out_ += '[';
          stack_.push_back(Frame{&v.asArray(), 0, nullptr, {}});
        }
        break;
      case Value::Type::ObjectT:
        if (v.asObject().empty()) {
          out_ += "{}";
        } else {
          out_ += '{';
          stack_.push_back(Frame{nullptr, 0, &v.asObject(), v.asObject().begin()});
        }
        break;
    }
  }

  std::string& out_;
  detail::Layout layout_;
  std::size_t base_ = 0;
  std::vector<Frame> stack_;
};

}  // namespace

void detail::writeDouble(std::string& out, double d) { appendDouble(out, d); }

namespace {

// Bytes written as they are: printable ASCII other than " \\ < > &.
constexpr std::array<bool, 256> makePlain() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = kEscapes[c] == 0;
  return t;
}
constexpr std::array<bool, 256> kPlain = makePlain();

// Where the run of plain bytes from i on stops, at most at stop: eight
// bytes at a time, each test flagging a byte by its high bit (a flagged
// byte is one that stops the run, or a borrow above one).
std::size_t plainRun(const unsigned char* p, std::size_t i, std::size_t stop) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto equal = [](std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (ones * c);
    return (x - ones) & ~x;
  };
  while (i + 8 <= stop) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Not ASCII, a control, a quote, a backslash, < or > (the two differ
    // in one bit), &.
    const std::uint64_t hit = (w | ((w - ones * 0x20) & ~w) | equal(w, '"') | equal(w, '\\') |
                               equal(w | ones * 0x02, '>') | equal(w, '&')) &
                              highs;
    if (hit != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(hit) >> 3);
      break;
    }
    i += 8;
  }
  while (i < stop && kPlain[p[i]]) ++i;
  return i;
}

// invalidAsChar: a byte that is not valid UTF-8 becomes the character U+FFFD
// itself (as decoding makes it) rather than its escape. quoted: what is
// written is itself escaped as the content of a JSON string, each quote and
// backslash of the written form gaining a backslash before it; the count of
// those added backslashes is returned (0 otherwise). Output gathers in a
// buffer on the stack, with room for the longest piece one byte can make
// (seven bytes, as in \\u0001 quoted), and goes to out when that room runs
// short.
template <bool invalidAsChar, bool quoted = false>
std::size_t appendString(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  constexpr std::size_t q = quoted ? 1 : 0;  // what quoting adds to each escape
  out.reserve(out.size() + n + 2 + 2 * q);
  char buf[4096];
  char* d = buf;
  char* const end = buf + sizeof buf - 16;
  std::size_t added = 0;
  if (quoted) *d++ = '\\';
  *d++ = '"';
  std::size_t i = 0;
  while (i < n) {
    if (d >= end) {
      out.append(buf, static_cast<std::size_t>(d - buf));
      d = buf;
    }
    // A run of plain bytes, copied as one.
    if (kPlain[p[i]]) {
      const std::size_t j = plainRun(p, i + 1, std::min(n, i + static_cast<std::size_t>(end - d)));
      std::memcpy(d, p + i, j - i);
      d += j - i;
      i = j;
      continue;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      const char e = kEscapes[c];
      if (quoted) *d++ = '\\';
      if (e == 'u') {
        const char u[] = {'\\', 'u', '0', '0', util::kHexLower[c >> 4], util::kHexLower[c & 0xF]};
        std::memcpy(d, u, 6);
        d += 6;
        added += q;
      } else {
        d[0] = '\\';
        d += 1;
        if (quoted && (e == '"' || e == '\\')) {
          *d++ = '\\';
          ++added;
        }
        *d++ = e;
        added += q;
      }
      ++i;
      continue;
    }
    const int len = util::utf8SequenceLength(p + i, n - i);
    if (len == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      if (quoted) {
        *d++ = '\\';
        ++added;
      }
      std::memcpy(d, p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      d += 6;
      i += 3;
    } else if (len == 0) {
      if (invalidAsChar) {
        std::memcpy(d, util::kReplacementUTF8, 3);
        d += 3;
      } else {
        if (quoted) {
          *d++ = '\\';
          ++added;
        }
        std::memcpy(d, "\\ufffd", 6);
        d += 6;
      }
      ++i;
    } else {
      // Four bytes at once when there are four to read; d has the room.
      if (i + 4 <= n) {
        std::memcpy(d, p + i, 4);
      } else {
        std::memcpy(d, p + i, static_cast<std::size_t>(len));
      }
      d += len;
      i += static_cast<std::size_t>(len);
    }
  }
  if (quoted) *d++ = '\\';
  *d++ = '"';
  out.append(buf, static_cast<std::size_t>(d - buf));
  return quoted ? added + 2 : 0;
}

}  // namespace

void writeString(std::string& out, std::string_view s) { appendString<false>(out, s); }

void detail::writeDecodedString(std::string& out, std::string_view s) { appendString<true>(out, s); }

std::size_t detail::writeQuotedString(std::string& out, std::string_view s) {
  return appendString<false, true>(out, s);
}

std::size_t detail::writeQuotedDecodedString(std::string& out, std::string_view s) {
  return appendString<true, true>(out, s);
}

void write(std::string& out, const Value& v, Style style) {
  Writer(out, style).value(v, 0);
}

std::string write(const Value& v, Style style) {
  std::string out;
  write(out, v, style);
  return out;
}

std::string writeOrdered(const std::vector<std::pair<std::string, Value>>& members, Style style) {
  std::string out;
  if (members.empty()) return "{}";
  Writer w(out, style);
  out += '{';
  bool first = true;
  for (const auto& [k, v] : members) {
    if (!first) out += ',';
    first = false;
    w.newline(1);
    w.key(k);
    w.value(v, 1);
  }
  w.newline(0);
  out += '}';
  return out;
}

}  // namespace json
