/*
 * Reads object members straight out of JSON text that RawText::read has checked and indexed once.
 * Later walks trust that text and take each value's end from the index instead of scanning it.
 * Members hold views into the text and decode a key only when it holds escapes. rawMembers copies
 * the top object's members into a map, and compactRaw reshapes an already valid value into the
 * writer's compact, escaped form.
 */
#include "json/raw.h"

#include <optional>
#include <utility>

#include "json/json.h"
#include "json/scan.h"
#include "json/text_index.h"
#include "util/utf8.h"

namespace json {

using detail::npos;
using detail::skipSpace;

std::string RawMember::name() const {
  if (!escaped) return std::string(key);
  std::string out;
  detail::unescape(key, out);
  return util::validUTF8(out) ? out : toValidUTF8(out);
}

std::optional<std::string_view> RawMembers::find(std::string_view n) const {
  // Walking from the back makes the last of any repeated keys win, matching the decoder.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->is(n)) return it->value;
  }
  return std::nullopt;
}

RawText::RawText(std::string_view text, detail::TextIndex index) : text_(text), index_(std::move(index)) {
  const std::size_t start = skipSpace(text, 0);
  std::size_t end = text.size();
  while (end > start && detail::isSpace(text[end - 1])) --end;
  top_ = text.substr(start, end - start);
}

std::optional<RawText> RawText::read(std::string_view text) {
  std::optional<detail::TextIndex> index = detail::indexText(text);
  if (!index) return std::nullopt;
  return RawText(text, std::move(*index));
}

RawMembers RawText::members(std::string_view value) const {
  RawMembers out;
  if (value.empty() || value.front() != '{') return out;
  // Positions are the index's, in the whole text.
  std::size_t p = skipSpace(text_, static_cast<std::size_t>(value.data() - text_.data()) + 1);
  if (text_[p] == '}') return out;
  while (true) {
    const detail::StringToken quoted = detail::scanString<false>(text_, p);
    RawMember m;
    m.key = text_.substr(p + 1, quoted.close - p - 1);
    m.escaped = quoted.escaped;
    // Skips the white space after the closing quote, then the colon itself, then the white space
    // before the value.
    p = skipSpace(text_, skipSpace(text_, quoted.close + 1) + 1);  // past the colon
    const std::size_t end = index_.valueEnd(text_, p);
    m.value = text_.substr(p, end - p);
    out.members_.push_back(m);
    p = skipSpace(text_, end);
    if (text_[p] == '}') return out;
    p = skipSpace(text_, p + 1);  // past the comma
  }
}

util::Result<std::map<std::string, std::string>> rawMembers(std::string_view text) {
  const std::optional<RawText> raw = RawText::read(text);
  if (!raw || !raw->top().starts_with('{')) return util::fail("not a JSON object");
  std::map<std::string, std::string> members;
  // insert_or_assign keeps the last value of a repeated key; keys that differ only in their
  // escapes merge once decoded.
  for (const RawMember& m : raw->members(raw->top())) members.insert_or_assign(m.name(), std::string(m.value));
  return members;
}

std::string compactRaw(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != '"') {
      if (!detail::isSpace(raw[i])) out += raw[i];
      ++i;
      continue;
    }
    const std::size_t close = detail::scanString<false>(raw, i).close;
    const std::size_t end = close == npos ? raw.size() : close + 1;
    for (; i < end; ++i) {
      const char c = raw[i];
      switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: {
          const std::string_view three = raw.substr(i, 3);
          // U+2028 and U+2029 are three UTF-8 bytes each; after writing the escape, i skips the
          // two extra bytes.
          if (three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9") {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
          } else {
            out += c;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace json
