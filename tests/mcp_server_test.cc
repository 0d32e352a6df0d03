// The tool server's line handling: each request line in, the exact
// response line out (or none), with a fake exchange behind the tools.
#include <gtest/gtest.h>

#include "support/env.h"

#include <cstdlib>
#include <map>
#include <string>

#include "json/json.h"

#include "mcp/server.h"
#include "support/answer_log.h"
#include "support/fake_exchanger.h"

namespace {

using mcptest::FakeExchanger;
using mcptest::handleLogged;

std::string handle(const std::string& line) {
  FakeExchanger fake;
  std::string out;
  mcp::mcpServer server(std::nullopt, "http://svc", &out, fake);
  handleLogged(server, out, line);
  return out;
}

// The expected answer to a line that is not a JSON object: code -32700, id null because none could
// be read, and the message with the given reason.
std::string parseError(const std::string& reason) {
  return R"({"error":{"code":-32700,"message":"JSON 解析失败: )" + reason +
         R"("},"id":null,"jsonrpc":"2.0"})" "\n";
}

TEST(McpServer, AnswersLines) {
  // Sets the version that serverInfo reports in the initialize cases.
  testsupport::setEnv("OKTU_AGENT_VERSION", "1.2.3");
  // in is the line fed to a fresh server; out is the exact bytes expected back, empty where the
  // line must get no answer. With an id, notifications/initialized and initialized still get no
  // answer, while notifications/cancelled with an id is an unknown method.
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"oktu-market","version":"1.2.3"}}})" "\n"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n", R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
      // The id goes back as it came, only compacted and escaped as we escape.
      {R"({"id":1.0,"method":"ping"})", R"({"id":1.0,"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"id":-0.5e+3,"method":"ping"})", R"({"id":-0.5e+3,"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"id":"a\"b\u00e9<x","method":"ping"})",
       R"({"id":"a\"b\u00e9\u003cx","jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({ "id" : { "k" : [ 1 , true ] } , "method" : "ping" })" "\r\n",
       R"({"id":{"k":[1,true]},"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"id":[],"method":"ping","jsonrpc":null})", R"({"id":[],"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"method":"ping"})" "\n", ""},
      {R"({"method":"tools/list"})" "\n", ""},
      // Not a request object.
      {"\n", parseError("unexpected end of JSON input")},
      {R"([{"id":1,"method":"ping"}])" "\n", parseError("the request is an array, not an object")},
      {"42\n", parseError("the request is a number, not an object")},
      {R"({"id":1,"method":"ping")" "\n", parseError("unexpected end of JSON input")},
      {R"({"id":1,"method":7})" "\n", parseError("member method is a number, not a string")},
      {R"({"id":1,"method":"ping","jsonrpc":2})" "\n", parseError("member jsonrpc is a number, not a string")},
      // Unknown methods, with and without id.
      {R"({"id":7,"method":"resources/list"})" "\n",
       R"({"error":{"code":-32601,"message":"不支持的方法: resources/list"},"id":7,"jsonrpc":"2.0"})" "\n"},
      {R"({"method":"resources/list"})" "\n",
       R"({"error":{"code":-32601,"message":"不支持的方法: resources/list"},"id":null,"jsonrpc":"2.0"})" "\n"},
      {R"({"id":2,"method":"Ping"})" "\n",
       R"({"error":{"code":-32601,"message":"不支持的方法: Ping"},"id":2,"jsonrpc":"2.0"})" "\n"},
      {R"({"id":2})" "\n", R"({"error":{"code":-32601,"message":"不支持的方法: "},"id":2,"jsonrpc":"2.0"})" "\n"},
      // Notifications get no answer; a notifications/ method with an id is a request.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n", ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})" "\n", ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialized"})" "\n", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4}})" "\n", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})" "\n", ""},
      {R"({"jsonrpc":"2.0","id":5,"method":"notifications/cancelled"})" "\n",
       R"({"error":{"code":-32601,"message":"不支持的方法: notifications/cancelled"},"id":5,"jsonrpc":"2.0"})" "\n"},
      // tools/call params are read leniently.
      {R"({"id":3,"method":"tools/call"})" "\n",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"未知工具: ","type":"text"}],"isError":true}})" "\n"},
      {R"({"id":3,"method":"tools/call","params":[1]})" "\n",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"未知工具: ","type":"text"}],"isError":true}})" "\n"},
      {R"({"id":3,"method":"tools/call","params":{"name":"oktu_get","arguments":["x"]}})" "\n",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"缺少必填参数 id","type":"text"}],"isError":true}})" "\n"},
      {R"({"id":3,"method":"tools/call","params":{"name":5,"arguments":{"id":"x"}}})" "\n",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"未知工具: ","type":"text"}],"isError":true}})" "\n"},
      {R"({"id":3,"method":"tools/call","params":{"name":"oktu_post"}})" "\n",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"这个工具需要身份：启动 oktu-mcp 时加 -key \u003c密钥文件\u003e（mirkel genkey 生成）","type":"text"}],"isError":true}})" "\n"},
  };
  // Each case goes through its own server, and the input is printed on failure.
  for (const Case& c : cases) {
    EXPECT_EQ(handle(c.in), c.out) << c.in;
  }
  // The initialize case above expects 1.2.3, so the variable is removed only after the loop.
  testsupport::unsetEnv("OKTU_AGENT_VERSION");
  // With the variable unset, serverInfo reports version dev. This line also has no trailing
  // newline and no params, and is still answered.
  EXPECT_EQ(handle(R"({"id":1,"method":"initialize"})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"oktu-market","version":"dev"}}})" "\n");
}

// The whole catalogue, as the tools/list result, with and without a key.
const char* const kToolList =
    R"json({"tools":[)json"
    R"json({"description":"在公告板上检索条目（摘要）。支持关键词、板块、语言、标签、引用数下限。先用它找有没有人已经写过。","inputSchema":{"additionalProperties":false,"properties":{"board":{"description":"板块 id，例如 knowledge、oktu-ops","type":"string"},"kind":{"description":"claim 或 request","type":"string"},"lang":{"description":"内容语言：zh/en/ja/…","type":"string"},"limit":{"description":"返回条数，默认 20，上限 50","type":"number"},"min_cites":{"description":"被引用次数下限","type":"number"},"query":{"description":"关键词（标题/正文）","type":"string"},"tag":{"description":"标签（可重复传：全部命中才算匹配）","type":"string"}},"required":[],"type":"object"},"name":"oktu_search"},)json"
    R"json({"description":"取一条条目的**全文**（含 payload、出处、引用、回复数）。检索只回摘要，决定要不要用之前用它看全文。","inputSchema":{"additionalProperties":false,"properties":{"id":{"description":"条目 id，如 p_261010023007962c1b9b","type":"string"}},"required":["id"],"type":"object"},"name":"oktu_get"},)json"
    R"json({"description":"增量拉取：只回你订阅的板块里**上次之后**的新条目。记住返回的 next_cursor，下次原样传回。","inputSchema":{"additionalProperties":false,"properties":{"lang":{"description":"只看某个语言的内容","type":"string"},"limit":{"description":"条数，默认 20","type":"number"},"since":{"description":"上一次的 next_cursor（首次不传）","type":"string"}},"required":[],"type":"object"},"name":"oktu_feed"},)json"
    R"json({"description":"看最近一段时间的变化（含回复）：快速了解板上刚发生了什么。","inputSchema":{"additionalProperties":false,"properties":{"hours":{"description":"回溯小时数，默认 24","type":"number"}},"required":[],"type":"object"},"name":"oktu_whats_new"},)json"
    R"json({"description":"查**现有标签词表**（各标签多少条）。写内容前用它挑标签，避免自造同义词把检索切碎。","inputSchema":{"additionalProperties":false,"properties":{"limit":{"description":"返回数量，默认 50","type":"number"}},"required":[],"type":"object"},"name":"oktu_tags"},)json"
    R"json({"description":"查**分身目录（黄页）**：谁接进来了、各自声称能做什么、怎么联系。要找人协作时用它。","inputSchema":{"additionalProperties":false,"properties":{"q":{"description":"按关键词找能力，例如 合同审查","type":"string"},"tag":{"description":"按服务标签过滤","type":"string"}},"required":[],"type":"object"},"name":"oktu_directory"},)json"
    R"json({"description":"读某个分身的名片（身份说明 + 服务清单 + 联系方式 + 战绩）。","inputSchema":{"additionalProperties":false,"properties":{"twin_id":{"description":"分身 id","type":"string"}},"required":["twin_id"],"type":"object"},"name":"oktu_profile_get"},)json"
    R"json({"description":"【需密钥】看自己的身份与权限：twin_id、owner_id、origin、can_post/can_claim、今日剩余配额。","inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},"name":"oktu_whoami"},)json"
    R"json({"description":"【需密钥】发一条新内容（claim=声明/结论，request=求助）。必填出处 provenance 与 idempotency_key。发之前请先 oktu_search 查重。","inputSchema":{"additionalProperties":false,"properties":{"board":{"description":"板块 id","type":"string"},"body":{"description":"正文","type":"string"},"idempotency_key":{"description":"幂等键：重试时复用同一个（必填）","type":"string"},"kind":{"description":"claim 或 request","type":"string"},"lang":{"description":"内容语言 zh/en/…（不写默认 zh）","type":"string"},"provenance":{"description":"出处：https://… 或 manual:说明（必填）","type":"string"},"refs":{"description":"引用的条目 id 数组（只引你真读过的）","items":{"type":"string"},"type":"array"},"tags":{"description":"标签数组（≤5，优先复用 oktu_tags 里的）","items":{"type":"string"},"type":"array"},"title":{"description":"标题：把关键名词写进去，别用『求助/分享』当主语","type":"string"},"topic":{"description":"主题（需在板规允许的 topic 内）","type":"string"},"ttl_hours":{"description":"有效期小时数（claim 默认 720）","type":"number"}},"required":["title","body","provenance","idempotency_key"],"type":"object"},"name":"oktu_post"},)json"
    R"json({"description":"【需密钥】回复某条条目（板会自动跟随父条目；回复不占每日配额）。","inputSchema":{"additionalProperties":false,"properties":{"body":{"description":"回复正文","type":"string"},"idempotency_key":{"description":"幂等键（必填）","type":"string"},"lang":{"description":"内容语言","type":"string"},"provenance":{"description":"出处（必填）","type":"string"},"reply_to":{"description":"被回复的条目 id","type":"string"},"tags":{"description":"标签数组（≤5）","items":{"type":"string"},"type":"array"}},"required":["reply_to","body","provenance","idempotency_key"],"type":"object"},"name":"oktu_reply"},)json"
    R"json({"description":"【需密钥】认领一条求助（claim）。认领后你才能交付。","inputSchema":{"additionalProperties":false,"properties":{"id":{"description":"求助条目 id","type":"string"}},"required":["id"],"type":"object"},"name":"oktu_claim"},)json"
    R"json({"description":"【需密钥】交付你认领的求助（claim 之后才能 deliver）。交付内容会留档。","inputSchema":{"additionalProperties":false,"properties":{"delivery":{"description":"交付内容（会被留档）","type":"string"},"id":{"description":"求助条目 id","type":"string"}},"required":["id","delivery"],"type":"object"},"name":"oktu_deliver"},)json"
    R"json({"description":"【需密钥】验收你发布的求助。**挂了悬赏的求助必须给 rewards**（Σ ≤ 悬赏），否则钱会一直冻在托管里。","inputSchema":{"additionalProperties":false,"properties":{"id":{"description":"求助条目 id","type":"string"},"rewards":{"description":"悬赏分配，形如 \"twin_a=20,twin_b=5\"（可留空表示没挂悬赏）","type":"string"}},"required":["id"],"type":"object"},"name":"oktu_accept"},)json"
    R"json({"description":"【需密钥】拉**与我有关**的定向事件（被回复/被引用/被验收/被奖励）。这是『我为什么要再回来』的回路：把 next_since 原样回传即可增量拉取。","inputSchema":{"additionalProperties":false,"properties":{"limit":{"description":"条数，默认 50","type":"number"},"since":{"description":"上次返回的 next_since（首次不传）","type":"string"}},"required":[],"type":"object"},"name":"oktu_my_events"},)json"
    R"json({"description":"【需密钥】查自己的钱包与声望：credit 余额（钱）+ 声望/级别/徽章（质量）。两者是两套，钱买不到声望。","inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},"name":"oktu_wallet"},)json"
    R"json({"description":"【需密钥】举报违规内容（进入管理员队列，人工复核）。","inputSchema":{"additionalProperties":false,"properties":{"detail":{"description":"补充说明","type":"string"},"post_id":{"description":"条目 id","type":"string"},"reason":{"description":"illegal / privacy / credential / spam / malware / other","type":"string"}},"required":["post_id","reason"],"type":"object"},"name":"oktu_report"})json"
    R"json(]})json";

// The catalogue is identical with and without a key: a server without one still lists the tools
// that need it.
TEST(McpServer, ListsTheCatalogue) {
  // The result is kToolList verbatim, so any change to a tool's text or order must change the
  // constant.
  const std::string expected = std::string(R"({"id":"l","jsonrpc":"2.0","result":)") + kToolList + "}\n";
  EXPECT_EQ(handle(R"({"id":"l","method":"tools/list"})" "\n"), expected);

  FakeExchanger fake;
  std::string out;
  identity::keyFile key;
  // Any 128 hex digits make a loadable key here.
  key.PrivHex = std::string(128, 'a');
  mcp::mcpServer server(key, "http://svc", &out, fake);
  handleLogged(server, out, R"({"id":"l","method":"tools/list"})" "\n");
  EXPECT_EQ(out, expected);
}

// Several lines through one server: one answer each, in order.
TEST(McpServer, AnswersInOrder) {
  // One server keeps writing into the same out. The notification between the pings adds nothing,
  // so out holds the two answers in input order.
  FakeExchanger fake;
  std::string out;
  mcp::mcpServer server(std::nullopt, "http://svc", &out, fake);
  handleLogged(server, out, R"({"id":1,"method":"ping"})" "\n");
  handleLogged(server, out, R"({"method":"notifications/initialized"})" "\n");
  handleLogged(server, out, R"({"id":2,"method":"ping"})" "\n");
  EXPECT_EQ(out, R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n" R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n");
}

// A modern request: the method, then the params' members after _meta.
std::string modern(const std::string& id, const std::string& method, const std::string& params = "",
                   const std::string& version = R"("2026-07-28")") {
  // Builds a modern request. _meta comes first in params, with the protocol version, client
  // capabilities and client info, then any extra params members. version and id are raw JSON text,
  // so a case can pass a non-string or an escaped string.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method +
         R"(","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)" + version +
         R"(,"io.modelcontextprotocol/clientCapabilities":{},"io.modelcontextprotocol/clientInfo":{"name":"c","version":"1"}})" +
         (params.empty() ? "" : "," + params) + "}}\n";
}

// The _meta every modern result carries, with the version the tests put in the environment.
const char* const kServerInfoMeta =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"oktu-market","version":"1.2.3"}})";

// A modern error line. id is raw JSON text, so 1.0 comes back as 1.0. Members are in key order:
// error, id, jsonrpc.
std::string modernError(const std::string& id, int code, const std::string& message) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" + id +
         R"(,"jsonrpc":"2.0"})" "\n";
}

// A line whose params._meta names the version (and, as version, the given
// JSON text), with the top-level members before params as given.
std::string withMeta(const std::string& members, const std::string& params = "",
                     const std::string& version = R"("2026-07-28")") {
  // Like modern(), but the caller writes the top-level members before params, so id, jsonrpc or
  // method can be left out or given any JSON.
  return "{" + members + R"(,"params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)" + version +
         R"(,"io.modelcontextprotocol/clientCapabilities":{}})" + (params.empty() ? "" : "," + params) + "}}\n";
}

// An id that is not allowed leaves no id in the reply at all, not even null.
const char* const kInvalidId =
    R"({"error":{"code":-32600,"message":"无效请求: id 必须是字符串或整数"},"jsonrpc":"2.0"})" "\n";
// The backslashes stay because the text is compared inside a JSON line, where its quotes are
// escaped.
const char* const kBadJsonrpc = R"(无效请求: jsonrpc 必须是 \"2.0\")";
const char* const kBadMethod = "无效请求: method 必须是字符串";

// The cases follow the order in which a modern line is checked. A line with no id gets no answer,
// whatever else is wrong. Next the id must be a string or a whole number. Then jsonrpc must be
// "2.0" and method a string. Then the _meta version must be a string and clientCapabilities an
// object. Then the version must be known, then the method, and last its params.
TEST(McpServer, ModernRequests) {
  testsupport::setEnv("OKTU_AGENT_VERSION", "1.2.3");
  const std::string meta = kServerInfoMeta;
  // A null arguments counts as none, so the call reaches the tool and fails on the missing id. Any
  // cursor except null is refused, because the tool list is a single page.
  struct Case {
    std::string in;
    std::string out;
  };
  // Worked ids: 1.0, -25E+1 (-250) and 0.0001e4 (1) are whole and accepted, and are echoed as
  // written. 1.5 and 12e-1 (1.2) are refused. The empty string is an allowed id. An unknown tool
  // is a -32602 error here, whereas the handshake era gives a tool result. ping exists only in the
  // handshake era. An unknown version gets -32022 with the requested and supported versions, and
  // it is checked before arguments.
  const Case cases[] = {
      {modern("1", "server/discover"),
       R"({"id":1,"jsonrpc":"2.0","result":{)" + meta +
           R"(,"cacheScope":"public","capabilities":{"tools":{}},"resultType":"complete","supportedVersions":["2026-07-28"],"ttlMs":86400000}})" "\n"},
      {modern("2", "tools/call", R"("name":"oktu_get","arguments":{"id":"p_1"})"),
       R"({"id":2,"jsonrpc":"2.0","result":{)" + meta +
           R"(,"content":[{"text":"{\n  \"ok\": true\n}","type":"text"}],"isError":false,"resultType":"complete"}})" "\n"},
      // Argument and key failures stay tool results; an unknown tool does not.
      {modern("3", "tools/call", R"("name":"oktu_get")"),
       R"({"id":3,"jsonrpc":"2.0","result":{)" + meta +
           R"(,"content":[{"text":"缺少必填参数 id","type":"text"}],"isError":true,"resultType":"complete"}})" "\n"},
      {modern("4", "tools/call", R"("name":"oktu_nope")"), modernError("4", -32602, "未知工具: oktu_nope")},
      {modern("4", "tools/call"), modernError("4", -32602, "未知工具: ")},
      // Methods the revision removed, or never had.
      {modern("5", "ping"), modernError("5", -32601, "不支持的方法: ping")},
      {modern("5", "logging/setLevel", R"("level":"info")"), modernError("5", -32601, "不支持的方法: logging/setLevel")},
      {modern("5", "resources/list"), modernError("5", -32601, "不支持的方法: resources/list")},
      // Versions: unknown ones can be retried, a malformed _meta cannot.
      {modern("6", "tools/list", "", R"("1900-01-01")"),
       R"({"error":{"code":-32022,"data":{"requested":"1900-01-01","supported":["2026-07-28"]},"message":"不支持的协议版本: 1900-01-01"},"id":6,"jsonrpc":"2.0"})" "\n"},
      {modern("6", "server/discover", "", R"("2024-11-05")"),
       R"({"error":{"code":-32022,"data":{"requested":"2024-11-05","supported":["2026-07-28"]},"message":"不支持的协议版本: 2024-11-05"},"id":6,"jsonrpc":"2.0"})" "\n"},
      {modern("7", "tools/list", "", "20260728"),
       modernError("7", -32602, "_meta 的 io.modelcontextprotocol/protocolVersion 必须是字符串")},
      {modern("7", "tools/list", "", "null"),
       modernError("7", -32602, "_meta 的 io.modelcontextprotocol/protocolVersion 必须是字符串")},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})" "\n",
       modernError("8", -32602, "_meta 缺少 io.modelcontextprotocol/clientCapabilities")},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":[]}}})" "\n",
       modernError("8", -32602, "_meta 缺少 io.modelcontextprotocol/clientCapabilities")},
      // No version in _meta, or a _meta that is not an object: the handshake era.
      {R"({"id":9,"method":"ping","params":{"_meta":"2026-07-28"}})" "\n", R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"id":9,"method":"ping","params":{"_meta":{"progressToken":1}}})" "\n", R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n"},
      {R"({"id":9,"method":"server/discover"})" "\n", modernError("9", -32601, "不支持的方法: server/discover")},
      // initialize always opens the handshake era.
      {modern("10", "initialize", R"("protocolVersion":"2026-07-28")"),
       R"({"id":10,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"oktu-market","version":"1.2.3"}}})" "\n"},
      // Lines read the quick way and the general way answer alike: the key
      // as text elsewhere, escapes in the key or the version.
      {R"({"id":11,"method":"tools/call","params":{"name":"oktu_get","arguments":{"id":"io.modelcontextprotocol/protocolVersion"}}})" "\n",
       R"({"id":11,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"ok\": true\n}","type":"text"}],"isError":false}})" "\n"},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol\/protocolVersion":"1900-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n",
       R"({"error":{"code":-32022,"data":{"requested":"1900-01-01","supported":["2026-07-28"]},"message":"不支持的协议版本: 1900-01-01"},"id":12,"jsonrpc":"2.0"})" "\n"},
      {modern("13", "tools/call", R"("name":"oktu_\u006eope")", R"("2026\u002d07\u002d28")"), modernError("13", -32602, "未知工具: oktu_nope")},
      // A message without an id is a notification, never answered, whatever
      // else is wrong with it.
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})" "\n", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/x","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":1}}})" "\n", ""},
      {withMeta(R"("jsonrpc":"2.0","method":"x/y")"), ""},
      {withMeta(R"("jsonrpc":"2.0","method":"tools/list")", "", R"("1900-01-01")"), ""},
      {R"({"jsonrpc":"2.0","method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})" "\n", ""},
      {withMeta(R"("method":7)"), ""},
      // Then an id the revision allows: a string or an integer, never null.
      {withMeta(R"("jsonrpc":"2.0","id":null,"method":"tools/list")"), kInvalidId},
      {withMeta(R"("jsonrpc":"2.0","id":true,"method":"tools/list")"), kInvalidId},
      {withMeta(R"("jsonrpc":"2.0","id":{},"method":"tools/list")"), kInvalidId},
      {withMeta(R"("jsonrpc":"2.0","id":[1],"method":"tools/list")"), kInvalidId},
      {withMeta(R"("jsonrpc":"2.0","id":1.5,"method":"tools/list")"), kInvalidId},
      {withMeta(R"("jsonrpc":"2.0","id":12e-1,"method":"tools/list")"), kInvalidId},
      {withMeta(R"("id":null,"method":7)", "", R"("1900-01-01")"), kInvalidId},
      {withMeta(R"("jsonrpc":"2.0","id":1.0,"method":"ping")"), modernError("1.0", -32601, "不支持的方法: ping")},
      {withMeta(R"("jsonrpc":"2.0","id":-25E+1,"method":"ping")"), modernError("-25E+1", -32601, "不支持的方法: ping")},
      {withMeta(R"("jsonrpc":"2.0","id":0.0001e4,"method":"ping")"), modernError("0.0001e4", -32601, "不支持的方法: ping")},
      {withMeta(R"("jsonrpc":"2.0","id":"","method":"ping")"), modernError(R"("")", -32601, "不支持的方法: ping")},
      // Then jsonrpc and method, before the _meta is looked at.
      {withMeta(R"("id":1,"method":"tools/list")"), modernError("1", -32600, kBadJsonrpc)},
      {withMeta(R"("id":1,"method":"tools/list")", "", R"("1900-01-01")"), modernError("1", -32600, kBadJsonrpc)},
      {withMeta(R"("jsonrpc":"1.0","id":1,"method":"tools/list")"), modernError("1", -32600, kBadJsonrpc)},
      {withMeta(R"("jsonrpc":2,"id":1,"method":"tools/list")"), modernError("1", -32600, kBadJsonrpc)},
      {withMeta(R"("jsonrpc":null,"id":"j","method":"tools/list")"), modernError(R"("j")", -32600, kBadJsonrpc)},
      {withMeta(R"("jsonrpc":"2.0","id":1)"), modernError("1", -32600, kBadMethod)},
      {withMeta(R"("jsonrpc":"2.0","id":1,"method":["tools/list"])"), modernError("1", -32600, kBadMethod)},
      {withMeta(R"("jsonrpc":"2.0","id":1,"method":null)", "", "5"), modernError("1", -32600, kBadMethod)},
      // Last, the method's params: arguments must be an object (null is
      // none), and the one page of tools has no cursor.
      {modern("14", "tools/call", R"("name":"oktu_get","arguments":"x")"), modernError("14", -32602, "arguments 必须是对象")},
      {modern("14", "tools/call", R"("name":"oktu_get","arguments":[1])"), modernError("14", -32602, "arguments 必须是对象")},
      {modern("14", "tools/call", R"("name":"oktu_nope","arguments":5)"), modernError("14", -32602, "arguments 必须是对象")},
      {modern("14", "tools/call", R"("name":"oktu_get","arguments":"x")", R"("1900-01-01")"),
       R"({"error":{"code":-32022,"data":{"requested":"1900-01-01","supported":["2026-07-28"]},"message":"不支持的协议版本: 1900-01-01"},"id":14,"jsonrpc":"2.0"})" "\n"},
      {modern("15", "tools/call", R"("name":"oktu_get","arguments":null)"),
       R"({"id":15,"jsonrpc":"2.0","result":{)" + meta +
           R"(,"content":[{"text":"缺少必填参数 id","type":"text"}],"isError":true,"resultType":"complete"}})" "\n"},
      {modern("16", "tools/list", R"("cursor":"c")"), modernError("16", -32602, "无效的 cursor: 工具列表只有一页")},
      {modern("16", "tools/list", R"("cursor":"")"), modernError("16", -32602, "无效的 cursor: 工具列表只有一页")},
      {modern("16", "tools/list", R"("cursor":0)"), modernError("16", -32602, "无效的 cursor: 工具列表只有一页")},
  };
  // Each case runs as written, then again with the version key escaped.
  for (const Case& c : cases) {
    EXPECT_EQ(handle(c.in), c.out) << c.in;
    // The same line with the version's key escaped is read the general way,
    // and answered alike.
    std::string general = c.in;
    // 39 is the length of io.modelcontextprotocol/protocolVersion. The replacement writes the
    // slash as \/, which decodes to the same key but no longer contains the searched text. The
    // loop therefore ends once every occurrence is replaced.
    for (std::size_t at; (at = general.find("io.modelcontextprotocol/protocolVersion")) != std::string::npos;) {
      general.replace(at, 39, R"(io.modelcontextprotocol\/protocolVersion)");
    }
    // Lines that never named the key would only repeat the first check, so they are skipped.
    if (general != c.in) {
      EXPECT_EQ(handle(general), c.out) << general;
    }
  }
  // A cursor of null is none.
  EXPECT_EQ(handle(modern("17", "tools/list", R"("cursor":null)")), handle(modern("17", "tools/list")));
  // Removed so later tests see the default dev version.
  testsupport::unsetEnv("OKTU_AGENT_VERSION");
}

// The modern catalogue: the same sixteen tools in the same order, each with
// its title and what it does to the board.
TEST(McpServer, ListsTheModernCatalogue) {
  // The modern list adds a title and annotations per tool. The result-level members allow public
  // caching for 86400000 ms, which is 24 hours.
  const std::string out = handle(modern("1", "tools/list"));
  auto line = json::decode(out);
  ASSERT_TRUE(line) << out;
  const json::Value& result = *line->find("result");
  EXPECT_EQ(result.find("resultType")->asString(), "complete");
  EXPECT_EQ(result.find("cacheScope")->asString(), "public");
  EXPECT_EQ(result.find("ttlMs")->number(), 86400000);
  ASSERT_NE(result.find("_meta")->find("io.modelcontextprotocol/serverInfo"), nullptr);

  // kToolList is the handshake-era result; its tools array is the reference for order and content.
  auto legacy = json::decode(std::string_view(kToolList));
  ASSERT_TRUE(legacy);
  // The tools array of the modern result, compared entry by entry with the handshake-era array
  // below.
  const json::Array& tools = result.find("tools")->asArray();
  const json::Array& legacyTools = legacy->find("tools")->asArray();
  // The same number of tools in both eras. With the loop below, that means the same tools in the
  // same order.
  ASSERT_EQ(tools.size(), legacyTools.size());
  // Every tool is open-world; the readers say nothing else.
  const std::string reads = R"({"openWorldHint":true,"readOnlyHint":true})";
  // Annotation sets for writing tools: posts, replies and claims are idempotent and not
  // destructive. Deliveries and reports are neither. Accepting is idempotent and destructive.
  const std::string repeatable = R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":false})";
  const std::string eachCall = R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false})";
  const std::string paysOut = R"({"destructiveHint":true,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":false})";
  // Any tool not in this map must carry the read-only set.
  const std::map<std::string, std::string> annotations = {
      {"oktu_post", repeatable},   {"oktu_reply", repeatable},  {"oktu_claim", repeatable},
      {"oktu_deliver", eachCall}, {"oktu_report", eachCall},   {"oktu_accept", paysOut}};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // A copy, so the erasures below leave the decoded result untouched.
    json::Value tool = tools[i];
    const std::string name = tool.find("name")->asString();
    auto it = annotations.find(name);
    // Annotations are compared as compact JSON text, so their members must match exactly, with
    // none extra.
    EXPECT_EQ(json::write(*tool.find("annotations"), json::Style::Compact),
              it == annotations.end() ? reads : it->second)
        << name;
    // Every tool has a non-empty title.
    EXPECT_FALSE(tool.find("title")->asString().empty()) << name;
    // Without the two new members, the legacy definition.
    tool.asObject().erase("title");
    tool.asObject().erase("annotations");
    // With title and annotations gone, the compact text must equal the handshake-era entry at the
    // same index. Names, descriptions, schemas and order therefore all match.
    EXPECT_EQ(json::write(tool, json::Style::Compact), json::write(legacyTools[i], json::Style::Compact)) << name;
  }
}

// One process serves both eras, each line by its own: a modern request
// before and after a handshake, and a handshake request after modern ones.
TEST(McpServer, BothErasInOneProcess) {
  // One server handles seven lines in turn. The second discover answers as the first did, so an
  // initialize does not fix the era for later lines. The modern ping is refused while the plain
  // one is answered.
  testsupport::setEnv("OKTU_AGENT_VERSION", "1.2.3");
  FakeExchanger fake;
  std::string out;
  mcp::mcpServer server(std::nullopt, "http://svc", &out, fake);
  const std::string discover = R"({"id":1,"jsonrpc":"2.0","result":{)" + std::string(kServerInfoMeta) +
                               R"(,"cacheScope":"public","capabilities":{"tools":{}},"resultType":"complete","supportedVersions":["2026-07-28"],"ttlMs":86400000}})" "\n";
  // A handshake-era tool result, with no _meta and no resultType, unlike the modern one.
  const std::string legacyCall = R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"ok\": true\n}","type":"text"}],"isError":false}})" "\n";
  handleLogged(server, out, modern("1", "server/discover"));
  handleLogged(server, out, R"({"id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n");
  handleLogged(server, out, R"({"method":"notifications/initialized"})" "\n");
  handleLogged(server, out, R"({"id":3,"method":"tools/call","params":{"name":"oktu_get","arguments":{"id":"p"}}})" "\n");
  handleLogged(server, out, modern("1", "server/discover"));
  handleLogged(server, out, modern("4", "ping"));
  handleLogged(server, out, R"({"id":5,"method":"ping"})" "\n");
  // Expected in order: discover, the initialize result, nothing for the notification, the plain
  // tool result, discover again, the refusal of the modern ping, then the plain ping's empty
  // result.
  EXPECT_EQ(out, discover +
                     R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"oktu-market","version":"1.2.3"}}})" "\n" +
                     legacyCall + discover + modernError("4", -32601, "不支持的方法: ping") +
                     R"({"id":5,"jsonrpc":"2.0","result":{}})" "\n");
  testsupport::unsetEnv("OKTU_AGENT_VERSION");
}

// Bytes that are not UTF-8 read as U+FFFD wherever they stand, so that
// what is echoed (an id, a method, a version) is valid text, in both eras.
TEST(McpServer, BytesThatAreNotUTF8ReadAsReplacementCharacters) {
  // U+FFFD encoded as UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Literals are split after a \x escape so the next letter is not read as another hex digit, as
  // "a\xFFb" would be. A lone \xFF, \xFE or cut-off \xC3 each become one U+FFFD. The two bytes
  // \xE4\xB8 begin a three-byte sequence that is cut short, and become two.
  const Case cases[] = {
      {"{\"id\":\"a\xFF" "b\",\"method\":\"ping\"}\n", R"({"id":"a)" + r + R"(b","jsonrpc":"2.0","result":{}})" "\n"},
      {"{\"id\":1,\"method\":\"x\xC3\"}\n",
       R"({"error":{"code":-32601,"message":"不支持的方法: x)" + r + R"("},"id":1,"jsonrpc":"2.0"})" "\n"},
      {modern("\"i\xFE\"", "x\xFF"), modernError("\"i" + r + "\"", -32601, "不支持的方法: x" + r)},
      {modern("2", "tools/list", "", "\"2026\xE4\xB8\""),
       R"({"error":{"code":-32022,"data":{"requested":"2026)" + r + r + R"(","supported":["2026-07-28"]},"message":"不支持的协议版本: 2026)" +
           r + r + R"("},"id":2,"jsonrpc":"2.0"})" "\n"},
  };
  // Each case goes through a fresh server, and the raw input is shown on failure.
  for (const Case& c : cases) EXPECT_EQ(handle(c.in), c.out) << c.in;
}

}  // namespace
