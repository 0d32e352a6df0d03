/*
 * Carries a tool call to the service and back. forward signs only when the endpoint's row requires
 * it, sends the call through the client, and writes the answer straight into its JSON-string form.
 * assertionFor, statusText and renderValue are shared with the wallet tool.
 */
#include "mcp/tool_run.h"

#include <utility>

#include "identity/sign.h"

namespace mcp {

const market::AnswerRules kAnswerRules{
    .bodyLimit = kAnswerLimit,
    .failOverLimit = false,
    .contentTypeAlways = false,
    .rawKey = "raw",
    .emptyIsObject = true,
};

util::Result<std::string> assertionFor(const identity::keyFile& key) { return identity::sign(key); }

std::string statusText(long status, std::string_view rendered) {
  return "HTTP " + std::to_string(status) + "\n" + std::string(rendered);
}

std::string renderValue(const json::Value& v) { return market::renderValue(v, kRenderLimit); }

ToolOutcome forward(const ToolContext& c, const market::EndpointCall& r) {
  const bool signs = market::row(r.endpoint).signing == market::Signing::Required;
  std::string assertion;
  if (signs) {
    auto made = assertionFor(*c.key);
    if (!made) return {made.error(), true};
    assertion = std::move(*made);
  }
  auto got = c.client.send(r, assertion);
  // A send failure yields plain text, so escaped stays false and the writer escapes it.
  if (!got) return {"请求失败: " + got.error().failure.reason, true};
  // Rendered straight into its escaped form: the result's text is a JSON
  // string, and this saves writing the answer twice.
  const bool failed = got->status >= 300;
  std::string text;
  // This is written as a backslash and an n because the text is already escaped. Status 404 gives
  // HTTP 404 and a newline ahead of the body once the JSON string is read.
  if (failed) text = "HTTP " + std::to_string(got->status) + "\\n";
  market::renderAnswerEscaped(text, got->body, kAnswerRules, kRenderLimit);
  return {std::move(text), failed, true};
}

}  // namespace mcp
