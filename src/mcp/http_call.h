// The tool server's exchange with the service. Unlike the command line's,
// it never ends the process: a failure comes back as a text for the tool
// result. It reads at most 1 MiB of an answer, and sends Content-Type only
// with a body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "service/exchange.h"

namespace mcp {

inline constexpr std::size_t kAnswerLimit = 1048576;

// The outcome of one exchange: status and answer are meaningful only
// when there is no error.
struct httpAnswer {
  long status = 0;
  json::Value answer;                // an object, {"raw": text} when not one, or null
  std::optional<std::string> error;  // why the request could not be built or sent
};

// Sends method base+path with the assertion (when not empty) and the
// compact body (when not null), and decodes the answer: {} for an empty
// body, the object or null it holds, else {"raw": the bytes read}.
httpAnswer httpCall(service::Exchanger& exchanger, std::string_view base,
                    std::string_view method, std::string_view path,
                    std::string_view assertion, const json::Value* body);

// The same exchange with the answer left as the bytes read.
struct httpBytes {
  long status = 0;
  std::string bytes;                 // at most kAnswerLimit of them
  std::optional<std::string> error;
};
httpBytes httpSend(service::Exchanger& exchanger, std::string_view base,
                   std::string_view method, std::string_view path,
                   std::string_view assertion, const json::Value* body);

// Indented text of an answer beyond this is written compact instead: the
// indented form of 1 MiB nested thousands of levels deep runs to gigabytes.
inline constexpr std::size_t kRenderLimit = std::size_t{16} << 20;

// The indented JSON of the answer httpCall makes of these bytes, written
// straight from them (compact past kRenderLimit).
std::string renderAnswer(std::string_view bytes);

// The indented JSON of v (compact past kRenderLimit).
std::string renderValue(const json::Value& v);

}  // namespace mcp
