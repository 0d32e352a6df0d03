// Pieces of the writer that writing straight from JSON text shares.
#pragma once

#include <string>
#include <string_view>

namespace json::detail {

// Appends the shortest form of d by the writing rules.
void writeDouble(std::string& out, double d);

// Appends s as writeString does, except that a byte that is not valid UTF-8
// stands for U+FFFD and is written as that character, as it would be once
// decoded.
void writeDecodedString(std::string& out, std::string_view s);

}  // namespace json::detail
