// What the tool rows run: one request forwarded to the service and answered
// as a tool result, and the pieces the wallet shares with it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "identity/key_file.h"
#include "market/client.h"
#include "market/request.h"
#include "util/result.h"

namespace mcp {

// Answers are read up to 1 MiB (cut, not refused); a body that is not an
// object or null is shown as {"raw": text}, an empty one as {}.
inline constexpr std::size_t kAnswerLimit = 1048576;
extern const market::AnswerRules kAnswerRules;

// Indented text of an answer beyond this is written compact instead: the
// indented form of 1 MiB nested thousands of levels deep runs to gigabytes.
inline constexpr std::size_t kRenderLimit = std::size_t{16} << 20;

// What a tool answers: the text of its result and whether it is an error.
// escaped: text is already in the form it takes inside a JSON string (the
// bytes json::writeString puts between its quotes).
struct ToolOutcome {
  std::string text;
  bool isError = false;
  bool escaped = false;
};

// A call's required arguments as checked, in the order its row names them:
// each read once, and handed on to the request's body.
using Required = std::span<const std::string_view>;

// What a tool call has from the server.
struct ToolContext {
  const identity::keyFile* key;  // nullptr when none is loaded
  const market::Client& client;
};

// The assertion for the key; the error is the text to answer with. The
// server starts with a usable key or none, and a failure to sign ends only
// the one call.
util::Result<std::string> assertionFor(const identity::keyFile& key);

// "HTTP <status>\n" and the rendered answer.
std::string statusText(long status, std::string_view rendered);

// The indented JSON of v (compact past kRenderLimit).
std::string renderValue(const json::Value& v);

// Sends r, signed when its endpoint always is, and answers with the
// rendered answer: an error for a failure to send or a status of 300 or more.
ToolOutcome forward(const ToolContext& c, const market::EndpointCall& r);

// A row's run for a tool that builds one request: a build error is the
// tool's error text.
template <util::Result<market::EndpointCall> (*Build)(const json::Object&, Required)>
ToolOutcome forwarding(const ToolContext& c, const json::Object& args, Required required) {
  auto request = Build(args, required);
  if (!request) return {request.error(), true};
  return forward(c, *request);
}

}  // namespace mcp
