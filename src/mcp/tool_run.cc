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
  if (!got) return {"请求失败: " + got.error().failure.reason, true};
  std::string text = market::renderAnswer(got->body, kAnswerRules, kRenderLimit);
  if (got->status >= 300) return {statusText(got->status, text), true};
  return {std::move(text), false};
}

}  // namespace mcp
