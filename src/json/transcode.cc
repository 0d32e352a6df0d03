// Writing JSON text by the output rules straight from JSON text. A first
// pass (text_index.cc) checks the text by the same rules as decoding and
// notes where every container that is a member value ends. The second pass,
// here, writes with the writer's layout (layout.h): an object's members are gathered (key and where the value starts),
// sorted, and their values written in that order; arrays and scalars are
// written as they come. Skipping a member's value that is itself a
// container goes through the index, so every byte is read a bounded number
// of times whatever the nesting.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "json/json.h"
#include "json/layout.h"
#include "json/syntax.h"
#include "json/text_index.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace json {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

using util::hexDigit;
using util::validUTF8;
using detail::isSpace;

std::uint32_t unitAt(std::string_view s, std::size_t at) {
  std::uint32_t u = 0;
  for (std::size_t k = at; k < at + 4; ++k) u = u * 16 + static_cast<std::uint32_t>(hexDigit(s[k]));
  return u;
}

// Whether s[at] starts a \u escape of the second half of a surrogate pair.
bool lowSurrogateAt(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return false;
  for (std::size_t k = at + 2; k < at + 6; ++k)
    if (hexDigit(s[k]) < 0) return false;
  const std::uint32_t u = unitAt(s, at + 2);
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The content of a string token (between its quotes) with its escapes
// resolved, an escaped surrogate that is not half of a pair as U+FFFD. Bytes
// that are not valid UTF-8 are kept: writeDecodedString writes them as
// U+FFFD; a key replaces them before it is compared.
void unescape(std::string_view s, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t bs = s.find('\\', i);
    if (bs == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, bs - i));
    const char e = s[bs + 1];
    i = bs + 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = unitAt(s, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && lowSurrogateAt(s, i)) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (unitAt(s, i + 2) - 0xDC00);
          i += 6;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        util::appendUTF8(out, cp);
        break;
      }
      default: out += e; break;  // " \ /
    }
  }
}

class Transcoder {
 public:
  Transcoder(std::string_view text, const detail::TextIndex& index, Style style, std::string& out,
             const Sink* sink)
      : t_(text), index_(index), layout_(out, style), out_(out), sink_(sink) {}

  // Stops, returning false, once out holds more than limit bytes (without
  // a sink). REQUIRES: the text is the one index was made from.
  bool write(std::size_t limit = npos) {
    value(skip(0));
    while (!stack_.empty()) {
      if (out_.size() >= kPiece) flush();
      if (out_.size() > limit) return false;
      if (stack_.back().object) {
        stepObject();
      } else {
        stepArray();
      }
    }
    if (sink_ != nullptr) flush();
    return out_.size() <= limit;
  }

 private:
  struct Member {
    std::string_view key;  // resolved: into the text, or into Frame::keys
    std::size_t value;     // where the value starts
    std::size_t owned;     // index into Frame::keys, or npos
  };

  struct Frame {
    bool object = false;
    std::size_t pos = 0;  // array: where to read on
    std::size_t count = 0;
    std::vector<Member> members;   // object: sorted, one per key
    std::vector<std::string> keys;  // object: keys that had escapes, resolved
  };

  void flush() {
    if (sink_ == nullptr || out_.empty()) return;
    (*sink_)(out_);
    out_.clear();
  }

  std::size_t skip(std::size_t p) const {
    while (p < t_.size() && isSpace(t_[p])) ++p;
    return p;
  }

  // The position of the closing quote of the string whose opening quote is
  // at p; escaped tells whether it holds a backslash.
  std::size_t stringEnd(std::size_t p, bool& escaped) const {
    escaped = false;
    const char* s = t_.data();
    const std::size_t n = t_.size();
    std::size_t i = p + 1;
    while (true) {
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (detail::stringStopByte<false>(w)) break;
        i += 8;
      }
      if (s[i] == '"') return i;
      if (s[i] == '\\') {
        escaped = true;
        i += 2;
      } else {
        ++i;
      }
    }
  }

  // Where the member value starting at p ends (one past its last byte).
  std::size_t valueEnd(std::size_t p) const {
    const char c = t_[p];
    bool escaped = false;
    if (c == '"') return stringEnd(p, escaped) + 1;
    if (c == '{' || c == '[') return index_.endOf(p) + 1;
    return literalEnd(p);
  }

  // Where the number or literal at p ends.
  std::size_t literalEnd(std::size_t p) const {
    while (p < t_.size() && !isSpace(t_[p]) && t_[p] != ',' && t_[p] != '}' && t_[p] != ']') ++p;
    return p;
  }

  void separator(bool first) { layout_.separator(first, stack_.size()); }

  void close(char bracket, std::size_t after) {
    stack_.pop_back();
    layout_.close(bracket, stack_.size());
    if (!stack_.empty() && !stack_.back().object) stack_.back().pos = after;
  }

  void writeStringToken(std::size_t p, std::size_t end, bool escaped) {
    const std::string_view content = t_.substr(p + 1, end - p - 1);
    if (!escaped) {
      detail::writeDecodedString(out_, content);
      return;
    }
    unescape(content, scratch_);
    detail::writeDecodedString(out_, scratch_);
  }

  void writeNumber(std::string_view token) {
    double d = 0;
    auto r = std::from_chars(token.data(), token.data() + token.size(), d);
    if (r.ec != std::errc()) {
      // Out of range: the parser refused overflow, so this is an underflow,
      // which it reads as strtod does.
      const std::string copy(token);
      d = std::strtod(copy.c_str(), nullptr);
    }
    detail::writeDouble(out_, d);
  }

  // Writes the value at p. Returns where it ends, or npos when it is a
  // container whose frame was pushed (its members follow).
  std::size_t value(std::size_t p) {
    const char c = t_[p];
    switch (c) {
      case '"': {
        bool escaped = false;
        const std::size_t end = stringEnd(p, escaped);
        writeStringToken(p, end, escaped);
        return end + 1;
      }
      case '[': {
        const std::size_t q = skip(p + 1);
        if (t_[q] == ']') {
          out_ += "[]";
          return q + 1;
        }
        out_ += '[';
        Frame& f = push(false);
        f.pos = q;
        return npos;
      }
      case '{': return openObject(p);
      case 't': out_ += "true"; return p + 4;
      case 'f': out_ += "false"; return p + 5;
      case 'n': out_ += "null"; return p + 4;
      default: {
        const std::size_t e = literalEnd(p);
        writeNumber(t_.substr(p, e - p));
        return e;
      }
    }
  }

  Frame& push(bool object) {
    if (spare_.empty()) {
      stack_.emplace_back();
    } else {
      stack_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
    Frame& f = stack_.back();
    f.object = object;
    f.count = 0;
    f.members.clear();
    f.keys.clear();
    return f;
  }

  std::size_t openObject(std::size_t p) {
    std::size_t q = skip(p + 1);
    if (t_[q] == '}') {
      out_ += "{}";
      return q + 1;
    }
    out_ += '{';
    Frame& f = push(true);
    while (true) {
      bool escaped = false;
      const std::size_t end = stringEnd(q, escaped);
      const std::string_view key = t_.substr(q + 1, end - q - 1);
      std::size_t owned = npos;
      if (escaped || !validUTF8(key)) {
        unescape(key, scratch_);
        owned = f.keys.size();
        f.keys.push_back(validUTF8(scratch_) ? scratch_ : toValidUTF8(scratch_));
      }
      q = skip(skip(end + 1) + 1);  // past the colon
      f.members.push_back({key, q, owned});
      q = skip(valueEnd(q));
      if (t_[q] == '}') break;
      q = skip(q + 1);  // past the comma
    }
    // Now that keys no longer grows, the resolved keys can be pointed at.
    for (Member& m : f.members)
      if (m.owned != npos) m.key = f.keys[m.owned];
    // Sorted by key, then by place; of equal keys the last one counts, as in
    // decoding.
    std::sort(f.members.begin(), f.members.end(), [](const Member& a, const Member& b) {
      return a.key < b.key || (a.key == b.key && a.value < b.value);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < f.members.size(); ++i) {
      if (i + 1 < f.members.size() && f.members[i + 1].key == f.members[i].key) continue;
      f.members[kept++] = f.members[i];
    }
    f.members.resize(kept);
    f.pos = q;  // the closing brace
    return npos;
  }

  void stepObject() {
    Frame& f = stack_.back();
    if (f.count == f.members.size()) {
      const std::size_t after = f.pos + 1;
      retire();
      close('}', after);
      return;
    }
    const Member m = f.members[f.count];
    separator(f.count++ == 0);
    layout_.key(m.key);
    value(m.value);
  }

  void stepArray() {
    Frame& f = stack_.back();
    std::size_t q = skip(f.pos);
    if (t_[q] == ']') {
      retire();
      close(']', q + 1);
      return;
    }
    if (f.count > 0) q = skip(q + 1);  // past the comma
    separator(f.count++ == 0);
    const std::size_t end = value(q);
    if (end != npos) stack_.back().pos = end;
  }

  // Keeps a finished frame's buffers for the next container at this depth.
  void retire() { spare_.push_back(std::move(stack_.back())); }

  std::string_view t_;
  const detail::TextIndex& index_;
  detail::Layout layout_;
  std::string& out_;
  const Sink* sink_;
  // A deque, so that frames never move: member keys point into their own
  // frame's keys (short strings keep their bytes inside themselves).
  std::deque<Frame> stack_;
  std::vector<Frame> spare_;
  std::string scratch_;
};

bool accepted(Value::Type top, Accept accept) {
  return accept == Accept::Any || top == Value::Type::ObjectT || top == Value::Type::Null;
}

}  // namespace

bool transcode(std::string_view text, Style style, Accept accept, const Sink& sink) {
  const std::optional<detail::TextIndex> index = detail::indexText(text);
  if (!index || !accepted(index->top, accept)) return false;
  std::string out;
  out.reserve(kPiece + kPiece / 2);
  Transcoder(text, *index, style, out, &sink).write();
  return true;
}

bool transcode(std::string& out, std::string_view text, Style style, Accept accept,
               std::size_t limit) {
  const std::optional<detail::TextIndex> index = detail::indexText(text);
  if (!index || !accepted(index->top, accept)) return false;
  const std::size_t before = out.size();
  Transcoder t(text, *index, style, out, nullptr);
  if (t.write(before + limit < before ? npos : before + limit)) return true;
  out.resize(before);
  return false;
}

}  // namespace json
