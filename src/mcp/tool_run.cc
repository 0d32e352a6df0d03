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

json::Value annotations(const ToolAnnotations& a) {
  json::Object out{{"readOnlyHint", a.readOnly}, {"openWorldHint", a.openWorld}};
  if (!a.readOnly) {
    out["destructiveHint"] = a.destructive;
    out["idempotentHint"] = a.idempotent;
  }
  return out;
}

// {"description", "inputSchema", "name"}: an object schema of exactly the
// row's properties; the modern era adds "title" and "annotations".
json::Value definition(const ToolRow& t, Era era) {
  json::Object properties;
  for (const ToolProperty& p : t.properties) properties[std::string(p.name)] = property(p);
  json::Array required;
  for (std::string_view r : t.required) required.emplace_back(r);
  json::Object schema{{"type", "object"},
                      {"properties", std::move(properties)},
                      {"additionalProperties", false},
                      {"required", std::move(required)}};
  json::Object out{{"name", t.name}, {"description", t.description}, {"inputSchema", std::move(schema)}};
  if (era == Era::Modern) {
    out["title"] = t.title;
    out["annotations"] = annotations(t.annotations);
  }
  return out;
}

json::Value definitions(Era era) {
  json::Array list;
  for (const ToolRow& t : toolRows()) list.push_back(definition(t, era));
  return json::Value(std::move(list));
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

const json::Value& toolList(Era era) {
  static const json::Value legacy = definitions(Era::Legacy);
  static const json::Value modern = definitions(Era::Modern);
  return era == Era::Modern ? modern : legacy;
}

const ToolRow* findTool(std::string_view name) {
  for (const ToolRow& t : toolRows()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

ToolOutcome runTool(const ToolContext& c, std::string_view name, const json::Object& args) {
  const ToolRow* t = findTool(name);
  if (t == nullptr) return {"未知工具: " + std::string(name), true};
  if (t->needsKey && c.key == nullptr) return {std::string(kIdentityNotice), true};
  for (std::string_view k : t->required) {
    if (auto v = requireArg(args, k); !v) return {v.error(), true};
  }
  return t->run(c, args);
}

}  // namespace mcp
