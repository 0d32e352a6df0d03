// Raw member texts of a JSON object, for protocol fields that must be
// echoed exactly as they came (the JSON-RPC id).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/result.h"

namespace json {

// The members of the object text, each key (decoded) mapped to the exact
// bytes of its value, without surrounding white space; a repeated key keeps
// its last value. Fails when text does not decode as a JSON object.
util::Result<std::map<std::string, std::string>> rawMembers(std::string_view text);

// The raw JSON text with white space outside strings removed and <, >, &,
// U+2028 and U+2029 inside strings escaped, as the writer escapes them.
// REQUIRES: raw is valid JSON.
std::string compactRaw(std::string_view raw);

}  // namespace json
