// Reading the arguments of one tool call. The arguments are the object a
// client sent (a missing object reads as an empty one); each reader takes
// what it can and falls back without error, except requireArg, whose error
// is the tool's result text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "util/result.h"

namespace mcp {

// The value of k, unchanged (a view into args), when it is a string that is
// not blank after trimming; otherwise the error "缺少必填参数 " + k.
util::Result<std::string_view> requireArg(const json::Object& args, std::string_view k);

// The value of k exactly as sent when it is a string; "" otherwise. Ids,
// bodies and keys go to the service as the client wrote them.
std::string exactArg(const json::Object& args, std::string_view k);

// The value of k trimmed when it is a string; "" otherwise.
std::string trimmedArg(const json::Object& args, std::string_view k);

// A JSON number truncated toward zero, or a string of an optional sign and
// decimal digits; d otherwise. Values past the 64-bit range saturate.
std::int64_t intArg(const json::Object& args, std::string_view k, std::int64_t d);

// The non-empty trimmed strings of an array, or the non-empty trimmed
// comma-separated pieces of a string; empty otherwise.
std::vector<std::string> listArg(const json::Object& args, std::string_view k);

}  // namespace mcp
