// Writing JSON text by the output rules straight from JSON text. A first
// pass (text_index.cc) checks the text by the same rules as decoding and
// notes where every container that is a member value ends. The second pass,
// here, writes with the writer's layout (layout.h): an object's members are
// gathered (key and where the value starts), sorted, and their values
// written in that order; arrays and scalars are written as they come.
// Strings are read by the scanner's rules (scan.h). Skipping a member's value that is itself a
// container goes through the index, so every byte is read a bounded number
// of times whatever the nesting.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "json/json.h"
#include "json/layout.h"
#include "json/scan.h"
#include "json/text_index.h"
#include "util/utf8.h"

namespace json {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;
using detail::npos;

using util::validUTF8;

class Transcoder {
 public:
  // quoted: out gets the written text escaped as the content of a JSON
  // string (never with a sink).
  Transcoder(std::string_view text, const detail::TextIndex& index, Style style, std::string& out,
             const Sink* sink, bool quoted = false)
      : t_(text), index_(index), layout_(out, style, quoted), out_(out), sink_(sink) {}

  // Stops, returning false, once out holds more than limit bytes of written
  // text (without a sink); quoted, the bytes its escaping added do not count.
  // REQUIRES: the text is the one index was made from.
  bool write(std::size_t limit = npos) {
    value(skip(0));
    while (!stack_.empty()) {
      if (out_.size() >= kPiece) flush();
      if (written() > limit) return false;
      if (stack_.back().object) {
        stepObject();
      } else {
        stepArray();
      }
    }
    if (sink_ != nullptr) flush();
    return written() <= limit;
  }

 private:
  struct Member {
    std::string_view key;  // resolved: into the text, or into Frame::keys
    std::size_t value;     // where the value starts
    std::size_t owned;     // index into Frame::keys, or npos
    std::size_t close;     // a string value: its closing quote, found while gathering; else npos
    bool escaped;          // that string holds escapes
    std::uint64_t order;   // the key's first eight bytes, big-endian, zero-padded: compared first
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

  std::size_t written() const { return out_.size() - layout_.added(); }

  std::size_t skip(std::size_t p) const { return detail::skipSpace(t_, p); }

  // The key's first eight bytes, big-endian, zero-padded. readable: how
  // many bytes from the key's start on may be read.
  static std::uint64_t orderOf(std::string_view key, std::size_t readable) {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t o;
      if (readable >= 8) {
        std::memcpy(&o, key.data(), 8);
        if (key.size() < 8) o &= (std::uint64_t{1} << (8 * key.size())) - 1;
      } else {
        o = 0;
        std::memcpy(&o, key.data(), std::min<std::size_t>(key.size(), 8));
      }
      return __builtin_bswap64(o);
    } else {
      unsigned char b[8] = {};
      std::memcpy(b, key.data(), std::min<std::size_t>(key.size(), 8));
      std::uint64_t o = 0;
      for (const unsigned char c : b) o = (o << 8) | c;
      return o;
    }
  }

  void separator(bool first) { layout_.separator(first, stack_.size()); }

  void close(char bracket, std::size_t after) {
    stack_.pop_back();
    layout_.close(bracket, stack_.size());
    if (!stack_.empty() && !stack_.back().object) stack_.back().pos = after;
  }

  void writeStringToken(std::size_t p, std::size_t end, bool escaped) {
    const std::string_view content = t_.substr(p + 1, end - p - 1);
    if (escaped) {
      detail::unescape(content, scratch_);
      writeDecoded(scratch_);
    } else {
      writeDecoded(content);
    }
  }

  void writeDecoded(std::string_view s) {
    if (layout_.quoted()) {
      layout_.add(detail::writeQuotedDecodedString(out_, s));
    } else {
      detail::writeDecodedString(out_, s);
    }
  }

  // Whether the token is already its number's shortest form: an integer
  // of at most 15 digits (valid JSON has no leading zeros), or a decimal
  // without an exponent of at most 15 significant digits, not ending in a
  // zero, 0.000001 or more in size (a decimal of 15 digits or fewer is what
  // its double reads back as, and no shorter one reads as that double). -0
  // is left to the general way.
  static bool shortestAsWritten(std::string_view token) {
    std::size_t digits = 0, zeros = 0;  // significant digits; zeros between the point and them
    bool point = false;
    for (std::size_t i = token.starts_with('-') ? 1 : 0; i < token.size(); ++i) {
      const char c = token[i];
      if (c == '.') {
        point = true;
      } else if (c < '0' || c > '9') {
        return false;  // an exponent
      } else if (c != '0' || digits > 0) {
        ++digits;
      } else if (point) {
        ++zeros;
      }
    }
    if (digits > 15 || token == "-0") return false;
    return !point || (token.back() != '0' && zeros <= 5);
  }

  void writeNumber(std::string_view token) {
    if (shortestAsWritten(token)) {
      out_.append(token);
      return;
    }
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
        const detail::StringToken s = detail::scanString<false>(t_, p);
        writeStringToken(p, s.close, s.escaped);
        return s.close + 1;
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
        const std::size_t e = detail::scalarEnd(t_, p);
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
    if (object && f.members.capacity() == 0) f.members.reserve(16);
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
      const detail::StringToken s = detail::scanString<false>(t_, q);
      const std::size_t end = s.close;
      const std::string_view key = t_.substr(q + 1, end - q - 1);
      std::size_t owned = npos;
      if (s.escaped || !(detail::allASCII(key) || validUTF8(key))) {
        detail::unescape(key, scratch_);
        owned = f.keys.size();
        f.keys.push_back(validUTF8(scratch_) ? scratch_ : toValidUTF8(scratch_));
      }
      q = skip(skip(end + 1) + 1);  // past the colon
      Member& m = f.members.emplace_back(Member{key, q, owned, npos, false, 0});
      if (t_[q] == '"') {
        // Its end is needed to go on, and is kept for writing it.
        const detail::StringToken v = detail::scanString<false>(t_, q);
        m.close = v.close;
        m.escaped = v.escaped;
        q = skip(v.close + 1);
      } else {
        q = skip(index_.valueEnd(t_, q));
      }
      if (t_[q] == '}') break;
      q = skip(q + 1);  // past the comma
    }
    // Now that keys no longer grows, the resolved keys can be pointed at.
    for (Member& m : f.members) {
      // A key in the text is followed by more of it; a resolved one is not.
      if (m.owned != npos) m.key = f.keys[m.owned];
      m.order = orderOf(m.key, m.owned != npos ? 0 : t_.size() - (m.key.data() - t_.data()));
    }
    // Sorted by key, then by place; of equal keys the last one counts, as in
    // decoding. Keys that differ in their first eight bytes are told apart
    // by one comparison of those.
    std::sort(f.members.begin(), f.members.end(), [](const Member& a, const Member& b) {
      if (a.order != b.order) return a.order < b.order;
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
    if (m.close != npos) {
      writeStringToken(m.value, m.close, m.escaped);
    } else {
      value(m.value);
    }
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
  // Member keys point into their own frame's keys, whose strings stay where
  // they are when the frame itself is moved (its vector's storage moves
  // with it), as the stack grows or a frame is kept for later.
  static_assert(std::is_nothrow_move_constructible_v<Frame>);
  std::vector<Frame> stack_;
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

bool transcodeQuoted(std::string& out, std::string_view text, Style style, Accept accept,
                     std::size_t limit) {
  const std::optional<detail::TextIndex> index = detail::indexText(text);
  if (!index || !accepted(index->top, accept)) return false;
  const std::size_t before = out.size();
  out.reserve(before + text.size() + text.size() / 2);
  Transcoder t(text, *index, style, out, nullptr, true);
  if (t.write(before + limit < before ? npos : before + limit)) return true;
  out.resize(before);
  return false;
}

}  // namespace json
