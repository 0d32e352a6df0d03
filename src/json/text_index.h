// The scanner of JSON values: the text checked by the decoder's rules (the
// decoder is the reference; the tests and the fuzzer hold the two to the
// same answers), and where every container that is a member value ends, so
// that a later pass (writing straight from the text, reading raw members)
// can skip such a value without reading it again.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/scan.h"
#include "json/value.h"

namespace json::detail {

struct TextIndex {
  Value::Type top = Value::Type::Null;  // the type of the top value (Double for any number)
  // Where each container that is a member value opens and closes (the
  // positions of its brackets), in the order they open.
  std::vector<std::pair<std::size_t, std::size_t>> memberContainers;

  // Where the member container opening at start closes. REQUIRES: one opens
  // there.
  std::size_t endOf(std::size_t start) const;

  // Where the member value starting at p ends (one past its last byte).
  // REQUIRES: text is the one indexed.
  std::size_t valueEnd(std::string_view text, std::size_t p) const {
    const char c = text[p];
    if (c == '"') return scanString<false>(text, p).close + 1;
    if (c == '{' || c == '[') return endOf(p) + 1;
    return scalarEnd(text, p);
  }
};

// The index of text, or nothing when decode(text) would fail.
std::optional<TextIndex> indexText(std::string_view text);

}  // namespace json::detail
