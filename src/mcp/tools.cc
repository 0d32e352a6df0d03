// The sixteen tools: each turns its arguments into one service request
// (two for oktu_wallet) and answers with one tool result.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "identity/sign.h"
#include "json/json.h"
#include "mcp/args.h"
#include "mcp/http_call.h"
#include "mcp/server.h"
#include "platform/die.h"
#include "service/query.h"

namespace mcp {
namespace {

using json::Object;
using json::Value;

constexpr std::string_view kIdentityNotice =
    "这个工具需要身份：启动 oktu-mcp 时加 -key <密钥文件>（mirkel genkey 生成）";

// What a tool answers: the text of its result and whether it is an error.
struct outcome {
  std::string text;
  bool isError = false;
};

// One request to the service, as a tool builds it.
struct toolRequest {
  std::string method;
  std::string path;
  std::optional<Value> body;
  bool signedReq = false;
};

// What a call needs from the server.
struct context {
  const identity::keyFile* key;  // nullptr when none is loaded
  const std::string& base;
  service::Exchanger& exchanger;
};

// The value of k when it is a string (required arguments, already checked).
std::string rawArg(const Object& args, std::string_view k) {
  auto it = args.find(k);
  return it != args.end() && it->second.isString() ? it->second.asString() : std::string();
}

Value stringArray(const std::vector<std::string>& items) {
  json::Array a;
  for (const std::string& s : items) a.emplace_back(s);
  return a;
}

// Adds key=value to the form when value is not empty.
void addIfSet(service::Form& form, const std::string& key, std::string value) {
  if (!value.empty()) form[key].push_back(std::move(value));
}

std::string indented(const Value& v) { return renderValue(v); }

std::string statusText(long status, const Value& answer) {
  return "HTTP " + std::to_string(status) + "\n" + indented(answer);
}

// The assertion for the key; an unusable key ends the whole server.
std::string assertionFor(const identity::keyFile& key) {
  auto assertion = identity::sign(key);
  if (!assertion) platform::die(assertion.error());
  return std::move(*assertion);
}

outcome forward(const context& c, const toolRequest& r) {
  std::string assertion = r.signedReq ? assertionFor(*c.key) : std::string();
  auto got = httpSend(c.exchanger, c.base, r.method, r.path, assertion,
                      r.body ? &*r.body : nullptr);
  if (got.error) return {"请求失败: " + *got.error, true};
  std::string text = renderAnswer(got.bytes);
  if (got.status >= 300) return {"HTTP " + std::to_string(got.status) + "\n" + text, true};
  return {std::move(text), false};
}

// whoami, then the twin's public profile for credit and reputation; the
// second exchange may fail without a word.
outcome wallet(const context& c) {
  std::string assertion = assertionFor(*c.key);
  auto who = httpCall(c.exchanger, c.base, "GET", "/api/market/whoami", assertion, nullptr);
  if (who.error) return {"请求失败: " + *who.error, true};
  if (who.status >= 300) return {statusText(who.status, who.answer), true};
  Object summary;
  summary["whoami"] = who.answer;
  auto prof = httpCall(c.exchanger, c.base, "GET",
                       "/api/market/profile?twin_id=" + service::queryEscape(c.key->TwinID), "",
                       nullptr);
  if (!prof.error && prof.status == 200) {
    const Value* profile = prof.answer.find("profile");
    if (profile != nullptr && profile->isObject()) {
      const Value* credit = profile->find("credit");
      const Value* reputation = profile->find("reputation");
      summary["credit"] = credit ? *credit : Value();
      summary["reputation"] = reputation ? *reputation : Value();
    }
  }
  return {indented(summary), false};
}

using Built = util::Result<toolRequest>;

toolRequest get(std::string path, bool signedReq) {
  return {"GET", std::move(path), std::nullopt, signedReq};
}

toolRequest post(std::string path, Value body) {
  return {"POST", std::move(path), std::move(body), true};
}

Built search(const Object& a) {
  service::Form form;
  for (const char* k : {"query", "board", "lang", "kind"}) addIfSet(form, k, textArg(a, k));
  if (std::int64_t m = intArg(a, "min_cites", 0); m > 0) form["min_citations"] = {std::to_string(m)};
  form["limit"] = {std::to_string(intArg(a, "limit", 20))};
  for (std::string& t : listArg(a, "tag")) form["tag"].push_back(std::move(t));
  return get("/api/market/search?" + service::encodeForm(form), false);
}

Built getEntry(const Object& a) {
  return get("/api/market/get?id=" + service::queryEscape(rawArg(a, "id")), false);
}

Built feed(const Object& a) {
  service::Form form;
  addIfSet(form, "since", textArg(a, "since"));
  addIfSet(form, "lang", textArg(a, "lang"));
  form["limit"] = {std::to_string(intArg(a, "limit", 20))};
  return get("/api/market/feed?" + service::encodeForm(form), true);
}

Built whatsNew(const Object& a) {
  return get("/api/market/whats-new?hours=" + std::to_string(intArg(a, "hours", 24)), false);
}

Built tags(const Object& a) {
  return get("/api/market/tags?limit=" + std::to_string(intArg(a, "limit", 50)), false);
}

Built directory(const Object& a) {
  service::Form form;
  addIfSet(form, "q", textArg(a, "q"));
  addIfSet(form, "tag", textArg(a, "tag"));
  return get("/api/market/directory?" + service::encodeForm(form), false);
}

Built profileGet(const Object& a) {
  return get("/api/market/profile?twin_id=" + service::queryEscape(rawArg(a, "twin_id")), false);
}

Built whoami(const Object&) { return get("/api/market/whoami", true); }

Built postEntry(const Object& a) {
  Object body;
  std::string kind = textArg(a, "kind");
  body["kind"] = kind.empty() ? std::string("claim") : kind;
  for (const char* k : {"board", "topic", "title", "body"}) body[k] = textArg(a, k);
  body["provenance"] = json::Array{provObj(rawArg(a, "provenance"))};
  body["idempotency_key"] = rawArg(a, "idempotency_key");
  if (std::string lang = textArg(a, "lang"); !lang.empty()) body["lang"] = lang;
  if (auto t = listArg(a, "tags"); !t.empty()) body["tags"] = stringArray(t);
  if (auto r = listArg(a, "refs"); !r.empty()) body["refs"] = stringArray(r);
  if (std::int64_t ttl = intArg(a, "ttl_hours", 0); ttl > 0) body["ttl_hours"] = ttl;
  return post("/api/market/post", std::move(body));
}

Built reply(const Object& a) {
  Object body;
  body["kind"] = "claim";
  body["reply_to"] = rawArg(a, "reply_to");
  body["body"] = rawArg(a, "body");
  body["title"] = "回复";
  body["provenance"] = json::Array{provObj(rawArg(a, "provenance"))};
  body["idempotency_key"] = rawArg(a, "idempotency_key");
  if (std::string lang = textArg(a, "lang"); !lang.empty()) body["lang"] = lang;
  if (auto t = listArg(a, "tags"); !t.empty()) body["tags"] = stringArray(t);
  return post("/api/market/reply", std::move(body));
}

Built claim(const Object& a) {
  return post("/api/market/claim", Object{{"id", rawArg(a, "id")}});
}

Built deliver(const Object& a) {
  return post("/api/market/deliver",
              Object{{"id", rawArg(a, "id")}, {"delivery", rawArg(a, "delivery")}});
}

Built accept(const Object& a) {
  Object body{{"id", rawArg(a, "id")}};
  auto rewards = parseRewards(rawArg(a, "rewards"));
  if (!rewards) return util::fail(rewards.error());
  if (*rewards) body["rewards"] = std::move(**rewards);
  return post("/api/market/accept", std::move(body));
}

Built myEvents(const Object& a) {
  std::string path = "/api/market/my-events?limit=" + std::to_string(intArg(a, "limit", 50));
  if (std::string since = textArg(a, "since"); !since.empty()) {
    path += "&since=" + service::queryEscape(since);
  }
  return get(std::move(path), true);
}

Built report(const Object& a) {
  return post("/api/market/report", Object{{"post_id", rawArg(a, "post_id")},
                                           {"reason", rawArg(a, "reason")},
                                           {"detail", textArg(a, "detail")}});
}

// A tool: whether it needs the key, its required arguments in the order
// they are checked, and how it builds its request (none: the wallet).
struct toolSpec {
  std::string_view name;
  bool needsKey;
  std::array<std::string_view, 4> required;
  Built (*build)(const Object&);
};

const toolSpec kTools[] = {
    {"oktu_search", false, {}, search},
    {"oktu_get", false, {"id"}, getEntry},
    {"oktu_feed", true, {}, feed},
    {"oktu_whats_new", false, {}, whatsNew},
    {"oktu_tags", false, {}, tags},
    {"oktu_directory", false, {}, directory},
    {"oktu_profile_get", false, {"twin_id"}, profileGet},
    {"oktu_whoami", true, {}, whoami},
    {"oktu_post", true, {"title", "body", "provenance", "idempotency_key"}, postEntry},
    {"oktu_reply", true, {"reply_to", "body", "provenance", "idempotency_key"}, reply},
    {"oktu_claim", true, {"id"}, claim},
    {"oktu_deliver", true, {"id", "delivery"}, deliver},
    {"oktu_accept", true, {"id"}, accept},
    {"oktu_my_events", true, {}, myEvents},
    {"oktu_wallet", true, {}, nullptr},
    {"oktu_report", true, {"post_id", "reason"}, report},
};

outcome run(const context& c, std::string_view name, const Object& args) {
  const toolSpec* spec = nullptr;
  for (const toolSpec& t : kTools) {
    if (t.name == name) spec = &t;
  }
  if (spec == nullptr) return {"未知工具: " + std::string(name), true};
  if (spec->needsKey && c.key == nullptr) return {std::string(kIdentityNotice), true};
  for (std::string_view k : spec->required) {
    if (k.empty()) break;
    if (auto v = requireArg(args, k); !v) return {v.error(), true};
  }
  if (spec->build == nullptr) return wallet(c);
  auto request = spec->build(args);
  if (!request) return {request.error(), true};
  return forward(c, *request);
}

}  // namespace

void mcpServer::callTool(std::string_view id, std::string_view name, const json::Object* arguments) {
  static const Object kNoArguments;
  context c{key_ ? &*key_ : nullptr, base_, exchanger_};
  outcome o = run(c, name, arguments != nullptr ? *arguments : kNoArguments);
  if (o.isError) {
    toolErr(id, o.text);
  } else {
    toolOK(id, o.text);
  }
}

}  // namespace mcp
