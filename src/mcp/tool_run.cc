#include "mcp/tool_run.h"

#include <utility>

#include "identity/sign.h"
#include "mcp/args.h"
#include "platform/die.h"

namespace mcp {
namespace {

constexpr std::string_view kIdentityNotice =
    "这个工具需要身份：启动 oktu-mcp 时加 -key <密钥文件>（mirkel genkey 生成）";

json::Value property(const ToolProperty& p) {
  json::Object out{{"description", p.description}};
  switch (p.type) {
    case ArgType::String: out["type"] = "string"; break;
    case ArgType::Number: out["type"] = "number"; break;
    case ArgType::StringArray:
      out["type"] = "array";
      out["items"] = json::Object{{"type", "string"}};
      break;
  }
  return out;
}

// {"description", "inputSchema", "name"}: an object schema of exactly the
// row's properties.
json::Value definition(const ToolRow& t) {
  json::Object properties;
  for (const ToolProperty& p : t.properties) properties[std::string(p.name)] = property(p);
  json::Array required;
  for (std::string_view r : t.required) required.emplace_back(r);
  json::Object schema{{"type", "object"},
                      {"properties", std::move(properties)},
                      {"additionalProperties", false},
                      {"required", std::move(required)}};
  return json::Object{{"name", t.name}, {"description", t.description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

const market::AnswerRules kAnswerRules{
    .bodyLimit = kAnswerLimit,
    .failOverLimit = false,
    .contentTypeAlways = false,
    .rawKey = "raw",
    .emptyIsObject = true,
};

std::string assertionFor(const identity::keyFile& key) {
  auto assertion = identity::sign(key);
  if (!assertion) platform::die(assertion.error());
  return std::move(*assertion);
}

std::string statusText(long status, std::string_view rendered) {
  return "HTTP " + std::to_string(status) + "\n" + std::string(rendered);
}

std::string renderValue(const json::Value& v) { return market::renderValue(v, kRenderLimit); }

ToolOutcome forward(const ToolContext& c, const market::EndpointCall& r) {
  const bool signs = market::row(r.endpoint).signing == market::Signing::Required;
  std::string assertion = signs ? assertionFor(*c.key) : std::string();
  auto got = c.client.send(r, assertion);
  if (!got) return {"请求失败: " + got.error().failure.reason, true};
  std::string text = market::renderAnswer(got->body, kAnswerRules, kRenderLimit);
  if (got->status >= 300) return {statusText(got->status, text), true};
  return {std::move(text), false};
}

const json::Value& toolList() {
  static const json::Value tools = [] {
    json::Array list;
    for (const ToolRow& t : toolRows()) list.push_back(definition(t));
    return json::Value(std::move(list));
  }();
  return tools;
}

ToolOutcome runTool(const ToolContext& c, std::string_view name, const json::Object& args) {
  for (const ToolRow& t : toolRows()) {
    if (t.name != name) continue;
    if (t.needsKey && c.key == nullptr) return {std::string(kIdentityNotice), true};
    for (std::string_view k : t.required) {
      if (auto v = requireArg(args, k); !v) return {v.error(), true};
    }
    return t.run(c, args);
  }
  return {"未知工具: " + std::string(name), true};
}

}  // namespace mcp
