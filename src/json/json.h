// Decoding and writing JSON text by the program's output rules.
//
// Writing: object members in ascending byte order of their keys; compact
// form (no white space) or indented form (two spaces a level, one member or
// element a line, ": " after keys, {} and [] when empty). In strings: \" and
// the backslash, \b \t \n \f \r, other controls as \u00xx, < > & as \u003c \u003e \u0026,
// U+2028/U+2029 escaped, invalid UTF-8 bytes as \ufffd. Doubles in the
// shortest form that reads back, plain from 1e-6 to below 1e21, otherwise
// with a signed exponent without leading zeros (1e-7, 1e+21). Writing never
// recurses, whatever the depth of the value.
//
// Decoding: one value, nothing but white space after it; numbers become
// doubles; invalid UTF-8 becomes U+FFFD; values nested deeper than
// kMaxDepth and numbers out of the double range are failures.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "util/result.h"

namespace json {

inline constexpr int kMaxDepth = 10000;

enum class Style { Compact, Indented };

// Decodes text as one JSON value; the error is a description for people.
util::Result<Value> decode(std::string_view text);

// Appends the JSON text of v to out.
void write(std::string& out, const Value& v, Style style);
std::string write(const Value& v, Style style);

// Receives written text piece by piece.
using Sink = std::function<void(std::string_view)>;

enum class Accept { Any, ObjectOrNull };

// Writes the value of decode(text) straight from the text, without building
// it: the same bytes as write(*decode(text), style), passed to sink in pieces
// of about 64 KiB. Beyond the text itself it holds only the members of the
// objects being written and an index of the containers that are member
// values. When decode(text) fails, or accept is ObjectOrNull and the top
// value is neither an object nor null, it writes nothing and returns false.
bool transcode(std::string_view text, Style style, Accept accept, const Sink& sink);
// The same, appending to out; false too (and out as it was) when more than
// limit bytes would be appended.
bool transcode(std::string& out, std::string_view text, Style style, Accept accept,
               std::size_t limit = static_cast<std::size_t>(-1));
// As the one above, but what it appends is the written text as the content
// of a JSON string: the bytes writeString would put between its quotes.
// limit counts the written text, not its escaped form.
bool transcodeQuoted(std::string& out, std::string_view text, Style style, Accept accept,
                     std::size_t limit = static_cast<std::size_t>(-1));

// Writes an object whose members stand in the order given (the records
// with a declared field order), not sorted. Member values are written by
// the usual rules, at the right indentation.
std::string writeOrdered(const std::vector<std::pair<std::string, Value>>& members, Style style);

// Appends s as a quoted, escaped JSON string.
void writeString(std::string& out, std::string_view s);

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
std::string toValidUTF8(std::string_view s);

}  // namespace json
