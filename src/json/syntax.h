// JSON's own character classes, shared by the decoder, the transcoder and
// the raw scanner.
#pragma once

namespace json::detail {

// White space between JSON tokens.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace json::detail
