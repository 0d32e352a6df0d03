#include "mcp/server.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "identity/key_file.h"
#include "identity/sign.h"
#include "json/json.h"
#include "mcp/input.h"
#include "mcp/request_line.h"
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

// The modern revision, served statelessly.
constexpr std::string_view kModernVersion = "2026-07-28";

// How long a client may keep server/discover's and tools/list's answers: the
// catalogue is fixed for the program's whole run and the same for every
// caller. A day, the longest that clients keep an answer.
constexpr std::int64_t kCatalogueTtlMs = 86400000;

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
  runRow(id, findTool(name), name, arguments, era);
}

void mcpServer::runRow(std::string_view id, const ToolRow* row, std::string_view name,
                       const json::Object* arguments, Era era) {
  static const json::Object kNoArguments;
  const ToolContext c{key_ ? &*key_ : nullptr, client_};
  const ToolOutcome o = row == nullptr ? unknownTool(name)
                                       : runTool(c, *row, arguments != nullptr ? *arguments : kNoArguments);
  toolResult(id, o.text, o.isError, era, o.escaped);
}

// Served statelessly by the modern revision: the version and the client's
// capabilities come with each request, and no earlier line counts. The
// checks run in this order: the message itself (an id, jsonrpc, method),
// the _meta, then the method's params.
void mcpServer::handleModern(const rpcReq& req) {
  const std::string& id = req.ID;
  // Without an id the message is a notification: never answered, and
  // nothing runs for it.
  if (id.empty()) return;
  if (!usableId(id)) {
    writeErrWithoutId(kInvalidRequest, "无效请求: id 必须是字符串或整数");
    return;
  }
  if (!req.JSONRPC.isString() || req.JSONRPC.asString() != "2.0") {
    writeErr(id, kInvalidRequest, "无效请求: jsonrpc 必须是 \"2.0\"");
    return;
  }
  if (!req.Method.isString()) {
    writeErr(id, kInvalidRequest, "无效请求: method 必须是字符串");
    return;
  }
  const std::string& method = req.Method.asString();
  if (!req.Version.isString()) {
    writeErr(id, kInvalidParams, "_meta 的 " + std::string(kVersionKey) + " 必须是字符串");
    return;
  }
  if (!req.Capabilities.isObject()) {
    writeErr(id, kInvalidParams, "_meta 缺少 " + std::string(kCapabilitiesKey));
    return;
  }
  const std::string& version = req.Version.asString();
  if (version != kModernVersion) {
    writeErr(id, kUnsupportedProtocolVersion, "不支持的协议版本: " + version,
             json::Object{{"supported", json::Array{json::Value(kModernVersion)}}, {"requested", version}});
    return;
  }
  if (method == "server/discover") {
    writeResultText(id, discoverResult_);
  } else if (method == "tools/list") {
    // The list is one page: no cursor was ever handed out.
    if (const json::Value* cursor = req.Params.find("cursor"); cursor != nullptr && !cursor->isNull()) {
      writeErr(id, kInvalidParams, "无效的 cursor: 工具列表只有一页");
      return;
    }
    writeResultText(id, modernToolsResult_);
  } else if (method == "tools/call") {
    if (const json::Value* a = req.Params.find("arguments"); a != nullptr && !a->isNull() && !a->isObject()) {
      writeErr(id, kInvalidParams, "arguments 必须是对象");
      return;
    }
    // An unknown tool is a protocol error here, not a tool result.
    const ToolCall call = toolCall(req.Params);
    const ToolRow* row = findTool(call.name);
    if (row == nullptr) {
      writeErr(id, kInvalidParams, "未知工具: " + call.name);
      return;
    }
    runRow(id, row, call.name, call.arguments, Era::Modern);
  } else {
    // ping and logging/setLevel are gone from this revision.
    writeErr(id, kMethodNotFound, "不支持的方法: " + method);
  }
}

void mcpServer::handleLine(std::string_view line) { handleRequest(readRequest(line)); }

void mcpServer::handleRequest(const util::Result<rpcReq>& request) {
  if (!request) {
    writeErr("", kParseError, "JSON 解析失败: " + request.error());
    return;
  }
  const rpcReq& req = *request;
  if (auto ok = servable(req); !ok) {
    writeErr("", kParseError, "JSON 解析失败: " + ok.error());
    return;
  }
  if (req.era == Era::Modern) {
    handleModern(req);
    return;
  }
  static const std::string kNone;
  const std::string& m = req.Method.isString() ? req.Method.asString() : kNone;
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
  while (input.next()) {
    server.handleRequest(input.request());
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
