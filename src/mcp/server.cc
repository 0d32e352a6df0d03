#include "mcp/server.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "identity/key_file.h"
#include "identity/sign.h"
#include "json/json.h"
#include "json/raw.h"
#include "json/type_name.h"
#include "mcp/input.h"
#include "mcp/tools.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/stdio.h"

namespace mcp {
namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kUnsupportedProtocolVersion = -32022;

// The modern revision, served statelessly, and the keys of a request's _meta
// that it requires.
constexpr std::string_view kModernVersion = "2026-07-28";
constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// How long a client may keep server/discover's and tools/list's answers: the
// catalogue is fixed for the program's whole run and the same for every
// caller. A day, the longest that clients keep an answer.
constexpr std::int64_t kCatalogueTtlMs = 86400000;

// One decoded request line. ID is the raw (compacted) text of the id, empty
// when the line has none.
struct rpcReq {
  std::string JSONRPC;
  std::string ID;
  std::string Method;
  json::Value Params;  // null when absent
};

// A string member of the request: absent or null reads as "", another type
// is an error.
util::Result<std::string> stringMember(const json::Value& request, std::string_view key) {
  const json::Value* v = request.find(key);
  if (v == nullptr || v->isNull()) return std::string();
  if (!v->isString()) {
    return util::fail("member " + std::string(key) + " is " + json::typeNameWithArticle(*v) + ", not a string");
  }
  return v->asString();
}

// The line decoded, when it is a JSON object; the error says why not.
util::Result<json::Value> decodeObject(std::string_view line) {
  auto decoded = json::decode(line);
  if (!decoded) return util::fail(decoded.error());
  if (!decoded->isObject()) {
    return util::fail(std::string("the request is ") + json::typeNameWithArticle(*decoded) + ", not an object");
  }
  return std::move(*decoded);
}

// The id's raw text on the line, only compacted; empty when it has none.
util::Result<std::string> rawId(std::string_view line) {
  auto raw = json::rawMembers(json::toValidUTF8(line));
  if (!raw) return util::fail(raw.error());
  auto it = raw->find("id");
  return it == raw->end() ? std::string() : json::compactRaw(it->second);
}

util::Result<rpcReq> decodeRequest(const json::Value& v, std::string_view line) {
  rpcReq req;
  auto jsonrpc = stringMember(v, "jsonrpc");
  if (!jsonrpc) return util::fail(jsonrpc.error());
  auto method = stringMember(v, "method");
  if (!method) return util::fail(method.error());
  req.JSONRPC = std::move(*jsonrpc);
  req.Method = std::move(*method);
  if (const json::Value* params = v.find("params")) req.Params = *params;
  // The id goes back exactly as it came, only compacted.
  auto id = rawId(line);
  if (!id) return util::fail(id.error());
  req.ID = std::move(*id);
  return req;
}

std::string buildVersionOrDev() {
  std::string v = platform::env("OKTU_AGENT_VERSION");
  return v.empty() ? "dev" : v;
}

json::Value serverInfo() {
  return json::Object{{"name", "oktu-market"}, {"version", buildVersionOrDev()}};
}

// The _meta of every modern result: who answers, as no session says it.
json::Value modernMeta() {
  return json::Object{{"io.modelcontextprotocol/serverInfo", serverInfo()}};
}

std::string compact(json::Object o) { return json::write(json::Value(std::move(o)), json::Style::Compact); }

std::string modernToolsResult() {
  return compact({{"_meta", modernMeta()},
                  {"resultType", "complete"},
                  {"tools", toolList(Era::Modern)},
                  {"ttlMs", kCatalogueTtlMs},
                  {"cacheScope", "public"}});
}

// The handshake era's 2024-11-05 is reached through initialize, so only the
// versions served statelessly are named.
std::string discoverResult() {
  return compact({{"_meta", modernMeta()},
                  {"resultType", "complete"},
                  {"supportedVersions", json::Array{json::Value(kModernVersion)}},
                  {"capabilities", json::Object{{"tools", json::Object{}}}},
                  {"ttlMs", kCatalogueTtlMs},
                  {"cacheScope", "public"}});
}

// A line of the modern era: a request whose params._meta names a protocol
// version (initialize always opens the handshake era, and a _meta that is
// not an object declares nothing). Its members are kept as sent, for the
// revision's checks: the id's raw text (empty when absent), jsonrpc and
// method (null when absent), the params, and of the _meta the version and
// the client's capabilities.
struct ModernLine {
  std::string id;
  json::Value jsonrpc;
  json::Value method;
  json::Value params;
  json::Value meta;
};

bool isInitialize(const json::Value& method) { return method.isString() && method.asString() == "initialize"; }

json::Value memberOrNull(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? *m : json::Value();
}

// The decoded request v of line as a modern line, or nullopt for the
// handshake era.
std::optional<ModernLine> modernLine(const json::Value& v, std::string_view line) {
  ModernLine out;
  out.method = memberOrNull(v, "method");
  if (isInitialize(out.method)) return std::nullopt;
  const json::Value* params = v.find("params");
  const json::Value* meta = params != nullptr ? params->find("_meta") : nullptr;
  if (meta == nullptr || meta->find(kVersionKey) == nullptr) return std::nullopt;
  auto id = rawId(line);
  if (!id) return std::nullopt;
  out.id = std::move(*id);
  out.jsonrpc = memberOrNull(v, "jsonrpc");
  out.params = *params;
  out.meta = *meta;
  return out;
}

// The value of a member's raw text (valid JSON): a string without escapes
// and an empty object are read as they stand, anything else decoded.
std::optional<json::Value> valueOf(std::string_view raw) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.find('\\') == std::string_view::npos) {
    return json::Value(std::string(raw.substr(1, raw.size() - 2)));
  }
  if (raw == "{}") return json::Value(json::Object{});
  auto v = json::decode(raw);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// A member of members read, or nullopt when it is absent or unreadable.
std::optional<json::Value> decodedMember(const std::map<std::string, std::string>& members,
                                         std::string_view key) {
  auto it = members.find(std::string(key));
  if (it == members.end()) return std::nullopt;
  return valueOf(it->second);
}

// A modern line read without decoding its _meta whole: the decoder's cost
// grows with the text, and the version and the client's capabilities are
// all the server needs of it. nullopt for any other line, and for anything
// unusual in this one, which then goes the general way (modernLine) with
// the same outcome.
std::optional<ModernLine> readModernLine(std::string_view line) {
  if (line.find(kVersionKey) == std::string_view::npos) return std::nullopt;
  const std::string text = json::toValidUTF8(line);
  auto top = json::rawMembers(text);
  if (!top) return std::nullopt;
  ModernLine out;
  for (auto [key, field] : {std::pair{"jsonrpc", &out.jsonrpc}, std::pair{"method", &out.method}}) {
    if (!top->contains(key)) continue;
    auto v = decodedMember(*top, key);
    if (!v) return std::nullopt;
    *field = std::move(*v);
  }
  if (isInitialize(out.method)) return std::nullopt;
  auto params = top->find("params");
  if (params == top->end()) return std::nullopt;
  auto members = json::rawMembers(params->second);
  if (!members) return std::nullopt;
  auto meta = members->find("_meta");
  if (meta == members->end()) return std::nullopt;
  auto metaMembers = json::rawMembers(meta->second);
  if (!metaMembers) return std::nullopt;
  json::Object declared;
  for (std::string_view key : {kVersionKey, kCapabilitiesKey}) {
    if (!metaMembers->contains(std::string(key))) continue;
    auto v = decodedMember(*metaMembers, key);
    if (!v) return std::nullopt;
    declared[std::string(key)] = std::move(*v);
  }
  if (!declared.contains(kVersionKey)) return std::nullopt;
  out.meta = std::move(declared);
  json::Object rest;
  for (const auto& [key, raw] : *members) {
    if (key == "_meta") continue;
    auto v = valueOf(raw);
    if (!v) return std::nullopt;
    rest[key] = std::move(*v);
  }
  out.params = std::move(rest);
  if (auto id = top->find("id"); id != top->end()) out.id = json::compactRaw(id->second);
  return out;
}

// Whether the raw text of a JSON number is an integer: no digit other than
// 0 after the decimal point once the exponent has moved it, so 1.0 and 5e2
// are. (A number past the range of a double does not decode at all.)
bool integralNumber(std::string_view raw) {
  std::size_t i = raw.starts_with('-') ? 1 : 0;
  std::string digits;
  auto isDigit = [&](std::size_t at) { return at < raw.size() && raw[at] >= '0' && raw[at] <= '9'; };
  while (isDigit(i)) digits.push_back(raw[i++]);
  std::int64_t point = static_cast<std::int64_t>(digits.size());
  if (i < raw.size() && raw[i] == '.') {
    for (++i; isDigit(i); ++i) digits.push_back(raw[i]);
  }
  if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    const bool negative = i < raw.size() && raw[i] == '-';
    if (i < raw.size() && (raw[i] == '-' || raw[i] == '+')) ++i;
    std::int64_t exponent = 0;
    for (; isDigit(i); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (raw[i] - '0'), 100000);
    point += negative ? -exponent : exponent;
  }
  for (std::int64_t k = std::max<std::int64_t>(point, 0); k < static_cast<std::int64_t>(digits.size()); ++k) {
    if (digits[static_cast<std::size_t>(k)] != '0') return false;
  }
  return true;
}

// The revision's ids: a string or an integer, never null.
bool usableId(std::string_view raw) {
  if (raw.starts_with('"')) return true;
  if (raw.starts_with('-') || (!raw.empty() && raw[0] >= '0' && raw[0] <= '9')) return integralNumber(raw);
  return false;
}

// tools/call's params, read leniently: a member of the wrong type is left
// empty, the other taken.
struct ToolCall {
  std::string name;
  const json::Object* arguments = nullptr;
};

ToolCall toolCall(const json::Value& params) {
  ToolCall call;
  if (const json::Value* n = params.find("name"); n != nullptr && n->isString()) call.name = n->asString();
  if (const json::Value* a = params.find("arguments"); a != nullptr && a->isObject()) {
    call.arguments = &a->asObject();
  }
  return call;
}

}  // namespace

mcpServer::mcpServer(std::optional<identity::keyFile> key, std::string base, std::FILE* out,
                     service::Exchanger& exchanger)
    : mcpServer(std::move(key), std::move(base), static_cast<std::string*>(nullptr), exchanger) {
  out_ = out;
}

mcpServer::mcpServer(std::optional<identity::keyFile> key, std::string base, std::string* sink,
                     service::Exchanger& exchanger)
    : key_(std::move(key)), sink_(sink), client_(exchanger, std::move(base), kAnswerRules),
      toolsResult_(compact({{"tools", toolList()}})), modernToolsResult_(modernToolsResult()),
      modernMeta_(json::write(modernMeta(), json::Style::Compact)), discoverResult_(discoverResult()) {}

void mcpServer::writeLine(std::string line) {
  line.push_back('\n');
  if (sink_ != nullptr) {
    sink_->append(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void mcpServer::writeResult(std::string_view id, const json::Value& result) {
  if (id.empty()) return;
  writeResultText(id, json::write(result, json::Style::Compact));
}

void mcpServer::writeResultText(std::string_view id, std::string_view result) {
  if (id.empty()) return;
  std::string line;
  line.reserve(id.size() + result.size() + 40);
  line.append("{\"id\":");
  line.append(id);
  line.append(",\"jsonrpc\":\"2.0\",\"result\":");
  line.append(result);
  line.push_back('}');
  writeLine(std::move(line));
}

void mcpServer::writeErr(std::string_view id, int code, std::string_view message) {
  writeErr(id, code, message, json::Value());
}

void mcpServer::writeErr(std::string_view id, int code, std::string_view message, json::Value data) {
  writeErrLine(id.empty() ? std::string_view("null") : id, code, message, std::move(data));
}

void mcpServer::writeErrWithoutId(int code, std::string_view message) {
  writeErrLine("", code, message, json::Value());
}

void mcpServer::writeErrLine(std::string_view idText, int code, std::string_view message, json::Value data) {
  json::Object error;
  error["code"] = code;
  error["message"] = message;
  if (!data.isNull()) error["data"] = std::move(data);
  std::string line = "{\"error\":";
  json::write(line, json::Value(std::move(error)), json::Style::Compact);
  if (!idText.empty()) {
    line.append(",\"id\":");
    line.append(idText);
  }
  line.append(",\"jsonrpc\":\"2.0\"}");
  writeLine(std::move(line));
}

// {"content":[{"text":...,"type":"text"}],"isError":...}, keys in order; a
// modern result also has "_meta" first and "resultType" last.
void mcpServer::toolResult(std::string_view id, std::string_view text, bool isError, Era era,
                           bool escaped) {
  if (id.empty()) return;
  const bool modern = era == Era::Modern;
  std::string result;
  result.reserve(text.size() + text.size() / 8 + 64 + (modern ? modernMeta_.size() + 40 : 0));
  result.push_back('{');
  if (modern) {
    result.append("\"_meta\":");
    result.append(modernMeta_);
    result.push_back(',');
  }
  result.append("\"content\":[{\"text\":");
  if (escaped) {
    result.push_back('"');
    result.append(text);
    result.push_back('"');
  } else {
    json::writeString(result, text);
  }
  result.append(",\"type\":\"text\"}],\"isError\":");
  result.append(isError ? "true" : "false");
  if (modern) result.append(",\"resultType\":\"complete\"");
  result.push_back('}');
  writeResultText(id, result);
}

void mcpServer::toolOK(std::string_view id, std::string_view text) { toolResult(id, text, false); }

void mcpServer::toolErr(std::string_view id, std::string_view text) { toolResult(id, text, true); }

void mcpServer::callTool(std::string_view id, std::string_view name, const json::Object* arguments,
                         Era era) {
  static const json::Object kNoArguments;
  const ToolContext c{key_ ? &*key_ : nullptr, client_};
  const ToolOutcome o = runTool(c, name, arguments != nullptr ? *arguments : kNoArguments);
  toolResult(id, o.text, o.isError, era, o.escaped);
}

// Served statelessly by the modern revision: the version and the client's
// capabilities come with each request, and no earlier line counts. The
// checks run in this order: the message itself (an id, jsonrpc, method),
// the _meta, then the method's params.
void mcpServer::handleModern(std::string_view id, const json::Value& jsonrpc, const json::Value& methodValue,
                             const json::Value& params, const json::Value& meta) {
  // Without an id the message is a notification: never answered, and
  // nothing runs for it.
  if (id.empty()) return;
  if (!usableId(id)) {
    writeErrWithoutId(kInvalidRequest, "无效请求: id 必须是字符串或整数");
    return;
  }
  if (!jsonrpc.isString() || jsonrpc.asString() != "2.0") {
    writeErr(id, kInvalidRequest, "无效请求: jsonrpc 必须是 \"2.0\"");
    return;
  }
  if (!methodValue.isString()) {
    writeErr(id, kInvalidRequest, "无效请求: method 必须是字符串");
    return;
  }
  const std::string& method = methodValue.asString();
  const json::Value* version = meta.find(kVersionKey);
  if (!version->isString()) {
    writeErr(id, kInvalidParams, "_meta 的 " + std::string(kVersionKey) + " 必须是字符串");
    return;
  }
  if (const json::Value* caps = meta.find(kCapabilitiesKey); caps == nullptr || !caps->isObject()) {
    writeErr(id, kInvalidParams, "_meta 缺少 " + std::string(kCapabilitiesKey));
    return;
  }
  if (version->asString() != kModernVersion) {
    writeErr(id, kUnsupportedProtocolVersion, "不支持的协议版本: " + version->asString(),
             json::Object{{"supported", json::Array{json::Value(kModernVersion)}},
                          {"requested", version->asString()}});
    return;
  }
  if (method == "server/discover") {
    writeResultText(id, discoverResult_);
  } else if (method == "tools/list") {
    // The list is one page: no cursor was ever handed out.
    if (const json::Value* cursor = params.find("cursor"); cursor != nullptr && !cursor->isNull()) {
      writeErr(id, kInvalidParams, "无效的 cursor: 工具列表只有一页");
      return;
    }
    writeResultText(id, modernToolsResult_);
  } else if (method == "tools/call") {
    if (const json::Value* a = params.find("arguments"); a != nullptr && !a->isNull() && !a->isObject()) {
      writeErr(id, kInvalidParams, "arguments 必须是对象");
      return;
    }
    // An unknown tool is a protocol error here, not a tool result.
    const ToolCall call = toolCall(params);
    if (findTool(call.name) == nullptr) {
      writeErr(id, kInvalidParams, "未知工具: " + call.name);
      return;
    }
    callTool(id, call.name, call.arguments, Era::Modern);
  } else {
    // ping and logging/setLevel are gone from this revision.
    writeErr(id, kMethodNotFound, "不支持的方法: " + method);
  }
}

void mcpServer::handleLine(std::string_view line) {
  if (auto modern = readModernLine(line)) {
    handleModern(modern->id, modern->jsonrpc, modern->method, modern->params, modern->meta);
    return;
  }
  auto decoded = decodeObject(line);
  if (!decoded) {
    writeErr("", kParseError, "JSON 解析失败: " + decoded.error());
    return;
  }
  if (auto modern = modernLine(*decoded, line)) {
    handleModern(modern->id, modern->jsonrpc, modern->method, modern->params, modern->meta);
    return;
  }
  auto request = decodeRequest(*decoded, line);
  if (!request) {
    writeErr("", kParseError, "JSON 解析失败: " + request.error());
    return;
  }
  const rpcReq& req = *request;
  const std::string& m = req.Method;
  if (m == "ping") {
    writeResult(req.ID, json::Object{});
  } else if (m == "initialize") {
    json::Object result;
    result["protocolVersion"] = "2024-11-05";
    result["capabilities"] = json::Object{{"tools", json::Object{}}};
    result["serverInfo"] = serverInfo();
    writeResult(req.ID, result);
  } else if (m == "tools/list") {
    writeResultText(req.ID, toolsResult_);
  } else if (m == "tools/call") {
    const ToolCall call = toolCall(req.Params);
    callTool(req.ID, call.name, call.arguments);
  } else if (m == "initialized" || m == "notifications/initialized") {
    // A notification: nothing to answer.
  } else if (req.ID.empty() && m.starts_with("notifications/")) {
    // JSON-RPC forbids answering a notification, known or not.
  } else {
    writeErr(req.ID, kMethodNotFound, "不支持的方法: " + m);
  }
}

int runMCP(const std::string& keyPath, const std::string& url) {
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();

  std::optional<identity::keyFile> key;
  if (!keyPath.empty()) {
    auto text = platform::readFile(keyPath);
    if (!text) {
      std::fprintf(stderr, "MCP：读取密钥失败（写工具将不可用）: %s\n", text.error().c_str());
    } else if (auto k = identity::decodeKeyFile(*text); !k || !identity::holdsPrivateKey(k->PrivHex)) {
      // A priv_hex that holds no key is refused here, so that no call meets it.
      std::fprintf(stderr, "MCP：密钥文件格式不对（写工具将不可用）: %s\n", keyPath.c_str());
    } else {
      key = std::move(*k);
    }
  }
  std::fprintf(stderr, "oktu-mcp 已启动（stdio）· 写工具%s · 站点 %s\n",
               key ? "可用" : "不可用（未配 -key）", base.c_str());
  std::fflush(stderr);

  // Each request's line is written once it is handled, unless a
  // cancellation came for it meanwhile.
  std::string line;
  mcpServer server(std::move(key), base, &line);
  Input input(platform::readStdin, platform::stdinHandle());
  service::setWatcher(&input);
  while (auto request = input.next()) {
    server.handleLine(*request);
    if (!line.empty() && !input.cancelled()) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    line.clear();
  }
  service::setWatcher(nullptr);
  return 0;
}

}  // namespace mcp
