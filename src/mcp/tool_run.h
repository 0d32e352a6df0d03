// What the tool rows run: one request forwarded to the service and answered
// as a tool result, and the pieces the wallet shares with it.
#pragma once

#include <string>
#include <string_view>

#include "market/request.h"
#include "mcp/tools.h"
#include "util/result.h"

namespace mcp {

// The assertion for the key; an unusable key ends the whole server.
std::string assertionFor(const identity::keyFile& key);

// "HTTP <status>\n" and the rendered answer.
std::string statusText(long status, std::string_view rendered);

// The indented JSON of v (compact past kRenderLimit).
std::string renderValue(const json::Value& v);

// Sends r, signed when its endpoint always is, and answers with the
// rendered answer: an error for a failure to send or a status of 300 or more.
ToolOutcome forward(const ToolContext& c, const market::EndpointCall& r);

// A row's run for a tool that builds one request: a build error is the
// tool's error text.
template <util::Result<market::EndpointCall> (*Build)(const json::Object&)>
ToolOutcome forwarding(const ToolContext& c, const json::Object& args) {
  auto request = Build(args);
  if (!request) return {request.error(), true};
  return forward(c, *request);
}

}  // namespace mcp
