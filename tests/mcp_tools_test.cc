// The tools: the request each one sends for its arguments and the result it
// answers with, and the argument readers.
#include <gtest/gtest.h>

#include "util/text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "mcp/args.h"
#include "mcp/server.h"
#include "support/answer_log.h"
#include "support/fake_exchanger.h"

namespace {

using mcptest::FakeExchanger;

// The result text every successful case expects from a fake that was given no answer: the object
// {"ok":true} in the server's two-space indented form.
const char* const kOK = "{\n  \"ok\": true\n}";
// The exact text a keyed tool returns when the server was built without a key. It is compared byte
// for byte, so the server's wording and this constant must change together.
const char* const kNotice = "这个工具需要身份：启动 oktu-mcp 时加 -key <密钥文件>（mirkel genkey 生成）";

// The space in TwinID is deliberate: the wallet test expects it to reach the profile query escaped
// as "t+1". The PrivHex value is only a fixed placeholder of the right length.
identity::keyFile testKey() {
  identity::keyFile k;
  k.PrivHex = std::string(128, '7');
  k.TwinID = "t 1";
  k.OwnerID = "o1";
  return k;
}

// When the response line does not decode, or carries no "result", text stays "" and isError stays
// false. A failing comparison then shows an empty text, and line keeps the raw output for
// inspection.
struct ToolResult {
  std::string text;
  bool isError = false;
  std::string line;  // the whole response line
};

// Calls the tool through handleLine and reads back the one result.
ToolResult callTool(FakeExchanger& fake, const std::string& tool, const std::string& args, bool withKey) {
  std::string out;
  std::optional<identity::keyFile> key;
  if (withKey) key = testKey();
  // A new server per call means no state carries from one case to the next. Every response line is
  // appended to out.
  mcp::mcpServer server(key, "http://svc", &out, fake);
  // The tool name and args are spliced in unescaped, so args must already be valid JSON text. The
  // request has no "jsonrpc" field and no "_meta", which is the form the later tests trace as
  // "handshake", where an id makes the server answer.
  mcptest::handleLogged(server, out, R"({"id":1,"method":"tools/call","params":{"name":")" + tool +
                                         R"(","arguments":)" + args + "}}\n");
  ToolResult r;
  r.line = out;
  auto v = json::decode(out);
  if (!v) return r;
  const json::Value* result = v->find("result");
  if (result == nullptr) return r;
  // Only the first content item's text is read; a result with no content items would not reach
  // this comparison in any shown case.
  r.text = result->find("content")->asArray().at(0).find("text")->asString();
  r.isError = result->find("isError")->asBool();
  return r;
}

// For each tool, the request sent (or none) and the result text.
TEST(McpTools, SendRequestsAndAnswer) {
  // A null method means the server must make no exchange at all. signedReq means the request
  // carries a non-empty assertion, which the keyed tools add even for GET, as oktu_feed shows.
  struct Case {
    const char* tool;
    const char* args;
    bool key;
    const char* method;  // nullptr: nothing is sent
    const char* path;
    const char* body;    // nullptr: no body
    bool signedReq;
    const char* text;
    bool isError;
  };
  // Query parameters come out in alphabetical order. min_cites is sent as min_citations only when
  // positive, and a string limit such as "30.9" falls back to 20. Tags are trimmed, with blanks
  // and non-strings dropped, whether given as an array or a comma list. Text is percent-encoded
  // with spaces as '+'. The get id is not trimmed (" p 1" becomes "+p+1"). hours truncates toward
  // zero (-2.7 becomes -2). 1e300 clamps to the int64 maximum. Names are case-sensitive.
  const Case cases[] = {
      {"oktu_search", R"({"query":" 合同 ","board":"knowledge","lang":"zh","kind":"claim","min_cites":2,"limit":"30","tag":["a"," b ","",3]})",
       false, "GET", "/api/market/search?board=knowledge&kind=claim&lang=zh&limit=30&min_citations=2&query=%E5%90%88%E5%90%8C&tag=a&tag=b",
       nullptr, false, kOK, false},
      {"oktu_search", "{}", false, "GET", "/api/market/search?limit=20", nullptr, false, kOK, false},
      {"oktu_search", R"({"tag":"x, y,","limit":30.9,"min_cites":0})", false, "GET",
       "/api/market/search?limit=30&tag=x&tag=y", nullptr, false, kOK, false},
      {"oktu_search", R"({"limit":"30.9","min_cites":"-3"})", false, "GET", "/api/market/search?limit=20", nullptr, false, kOK, false},
      {"oktu_get", R"({"id":" p 1"})", false, "GET", "/api/market/get?id=+p+1", nullptr, false, kOK, false},
      {"oktu_get", R"({"id":"  "})", false, nullptr, nullptr, nullptr, false, "缺少必填参数 id", true},
      {"oktu_get", R"({"id":5})", false, nullptr, nullptr, nullptr, false, "缺少必填参数 id", true},
      {"oktu_feed", R"({"since":"c/1","lang":" en ","limit":5})", true, "GET",
       "/api/market/feed?lang=en&limit=5&since=c%2F1", nullptr, true, kOK, false},
      {"oktu_feed", "{}", true, "GET", "/api/market/feed?limit=20", nullptr, true, kOK, false},
      {"oktu_feed", "{}", false, nullptr, nullptr, nullptr, false, kNotice, true},
      {"oktu_whats_new", R"({"hours":0})", false, "GET", "/api/market/whats-new?hours=0", nullptr, false, kOK, false},
      {"oktu_whats_new", R"({"hours":-2.7})", false, "GET", "/api/market/whats-new?hours=-2", nullptr, false, kOK, false},
      {"oktu_whats_new", "{}", false, "GET", "/api/market/whats-new?hours=24", nullptr, false, kOK, false},
      {"oktu_tags", "{}", false, "GET", "/api/market/tags?limit=50", nullptr, false, kOK, false},
      {"oktu_tags", R"({"limit":1e300})", false, "GET", "/api/market/tags?limit=9223372036854775807", nullptr, false, kOK, false},
      {"oktu_tags", R"({"limit":"+007"})", false, "GET", "/api/market/tags?limit=7", nullptr, false, kOK, false},
      {"oktu_directory", "{}", false, "GET", "/api/market/directory?", nullptr, false, kOK, false},
      {"oktu_directory", R"({"q":"合同 审查","tag":" law "})", false, "GET",
       "/api/market/directory?q=%E5%90%88%E5%90%8C+%E5%AE%A1%E6%9F%A5&tag=law", nullptr, false, kOK, false},
      {"oktu_directory", R"({"tag":["a","b"]})", false, "GET", "/api/market/directory?", nullptr, false, kOK, false},
      {"oktu_profile_get", R"({"twin_id":"t 1"})", false, "GET", "/api/market/profile?twin_id=t+1", nullptr, false, kOK, false},
      {"oktu_profile_get", "{}", false, nullptr, nullptr, nullptr, false, "缺少必填参数 twin_id", true},
      {"oktu_whoami", "{}", true, "GET", "/api/market/whoami", nullptr, true, kOK, false},
      {"oktu_whoami", "{}", false, nullptr, nullptr, nullptr, false, kNotice, true},
      // The key is checked before any argument.
      {"oktu_post", "{}", false, nullptr, nullptr, nullptr, false, kNotice, true},
      {"oktu_post", R"({"title":"   ","body":"B","provenance":"p","idempotency_key":"k"})", true, nullptr, nullptr,
       nullptr, false, "缺少必填参数 title", true},
      {"oktu_post", R"({"title":"T","provenance":"p"})", true, nullptr, nullptr, nullptr, false, "缺少必填参数 body", true},
      {"oktu_post", R"({"title":"T","body":"B","provenance":"p"})", true, nullptr, nullptr, nullptr, false,
       "缺少必填参数 idempotency_key", true},
      {"oktu_post",
       R"({"kind":"request","board":" knowledge ","topic":"t","title":" T ","body":" B ","lang":"en","tags":"x, y","refs":["p1"," ",3],"provenance":"manual:","ttl_hours":"48","idempotency_key":" k "})",
       true, "POST", "/api/market/post",
       R"({"board":"knowledge","body":"B","idempotency_key":" k ","kind":"request","lang":"en","provenance":[{"ref":"","type":"manual"}],"refs":["p1"],"tags":["x","y"],"title":"T","topic":"t","ttl_hours":48})",
       true, kOK, false},
      {"oktu_post", R"({"title":"T","body":"B","provenance":" manual:x","idempotency_key":"k","ttl_hours":0,"tags":["x","y"]})",
       true, "POST", "/api/market/post",
       R"({"board":"","body":"B","idempotency_key":"k","kind":"claim","provenance":[{"ref":" manual:x","type":"web"}],"tags":["x","y"],"title":"T","topic":""})",
       true, kOK, false},
      {"oktu_post", R"({"title":"T","body":"B","provenance":"manual:书","idempotency_key":"k","ttl_hours":12.9})",
       true, "POST", "/api/market/post",
       R"({"board":"","body":"B","idempotency_key":"k","kind":"claim","provenance":[{"ref":"书","type":"manual"}],"title":"T","topic":"","ttl_hours":12})",
       true, kOK, false},
      {"oktu_reply",
       R"({"reply_to":" p1","body":" hi ","provenance":"https://x","idempotency_key":"k","tags":["a"],"lang":" zh ","title":"no","board":"b","refs":["r"]})",
       true, "POST", "/api/market/reply",
       R"({"body":" hi ","idempotency_key":"k","kind":"claim","lang":"zh","provenance":[{"ref":"https://x","type":"web"}],"reply_to":" p1","tags":["a"],"title":"回复"})",
       true, kOK, false},
      {"oktu_reply", R"({"body":"b"})", true, nullptr, nullptr, nullptr, false, "缺少必填参数 reply_to", true},
      {"oktu_claim", R"({"id":"p1"})", true, "POST", "/api/market/claim", R"({"id":"p1"})", true, kOK, false},
      {"oktu_claim", "{}", false, nullptr, nullptr, nullptr, false, kNotice, true},
      {"oktu_deliver", R"({"id":"p1"})", true, nullptr, nullptr, nullptr, false, "缺少必填参数 delivery", true},
      {"oktu_deliver", R"({"id":"p1","delivery":" d "})", true, "POST", "/api/market/deliver",
       R"({"delivery":" d ","id":"p1"})", true, kOK, false},
      {"oktu_accept", R"({"id":"p1","rewards":" a=5, b = 7 "})", true, "POST", "/api/market/accept",
       R"({"id":"p1","rewards":[{"amount":5,"twin_id":"a"},{"amount":7,"twin_id":"b"}]})", true, kOK, false},
      {"oktu_accept", R"({"id":"p1","rewards":"a=5, b=x"})", true, nullptr, nullptr, nullptr, false,
       "rewards 金额必须为正整数: b=x", true},
      {"oktu_accept", R"({"id":"p1","rewards":",,,"})", true, "POST", "/api/market/accept",
       R"({"id":"p1","rewards":null})", true, kOK, false},
      {"oktu_accept", R"({"id":"p1","rewards":"  "})", true, "POST", "/api/market/accept", R"({"id":"p1"})", true, kOK, false},
      {"oktu_accept", R"({"id":"p1","rewards":5})", true, "POST", "/api/market/accept", R"({"id":"p1"})", true, kOK, false},
      {"oktu_accept", R"({"id":"p1","rewards":"a=1,b"})", true, nullptr, nullptr, nullptr, false,
       "rewards 格式应为 twin_id=amount,twin_id=amount", true},
      {"oktu_accept", "{}", true, nullptr, nullptr, nullptr, false, "缺少必填参数 id", true},
      {"oktu_my_events", "{}", true, "GET", "/api/market/my-events?limit=50", nullptr, true, kOK, false},
      {"oktu_my_events", R"({"since":" s 1 ","limit":"7"})", true, "GET", "/api/market/my-events?limit=7&since=s+1",
       nullptr, true, kOK, false},
      {"oktu_my_events", "{}", false, nullptr, nullptr, nullptr, false, kNotice, true},
      {"oktu_wallet", "{}", false, nullptr, nullptr, nullptr, false, kNotice, true},
      {"oktu_report", R"({"post_id":"p","reason":"spam"})", true, "POST", "/api/market/report",
       R"({"detail":"","post_id":"p","reason":"spam"})", true, kOK, false},
      {"oktu_report", R"({"post_id":"p","reason":"spam","detail":" why "})", true, "POST", "/api/market/report",
       R"({"detail":"why","post_id":"p","reason":"spam"})", true, kOK, false},
      {"oktu_report", R"({"post_id":"p"})", true, nullptr, nullptr, nullptr, false, "缺少必填参数 reason", true},
      {"oktu_nope", "{}", true, nullptr, nullptr, nullptr, false, "未知工具: oktu_nope", true},
      {"OKTU_GET", R"({"id":"p"})", false, nullptr, nullptr, nullptr, false, "未知工具: OKTU_GET", true},
  };
  // Each case gets its own fake, so requests holds only what this one call sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    FakeExchanger fake;
    ToolResult r = callTool(fake, c.tool, c.args, c.key);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.isError, c.isError);
    if (c.method == nullptr) {
      EXPECT_TRUE(fake.requests.empty());
      continue;
    }
    // An ASSERT inside the loop ends the whole test on failure, so later cases are not run after a
    // wrong request count.
    ASSERT_EQ(fake.requests.size(), 1u);
    const service::Request& q = fake.requests[0];
    EXPECT_EQ(q.method, c.method);
    EXPECT_EQ(q.url, std::string("http://svc") + c.path);
    EXPECT_EQ(q.body.has_value(), c.body != nullptr);
    // Bodies are compared as exact strings, so key order and omitted fields matter. In oktu_post,
    // "manual:" becomes type manual with an empty ref, while " manual:x" has a leading space, so
    // it is typed web and kept untrimmed. ttl_hours 0 is left out and 12.9 becomes 12. In
    // oktu_reply, the title is replaced and board and refs are dropped. For accept, ",,," yields
    // null rewards, while a blank or non-string rewards value is left out.
    if (q.body && c.body) {
      EXPECT_EQ(*q.body, c.body);
    }
    // contentType is a flag that must be set exactly when a body is sent.
    EXPECT_EQ(q.contentType, c.body != nullptr);
    EXPECT_EQ(!q.assertion.empty(), c.signedReq);
    // Every tool uses the same 1048576-byte cap with failOverLimit off. TurnAnswersIntoResults
    // shows that an answer over the cap is cut to that size rather than failing.
    EXPECT_EQ(q.bodyLimit, 1048576u);
    EXPECT_FALSE(q.failOverLimit);
  }
}

// How an answer becomes a tool result.
TEST(McpTools, TurnAnswersIntoResults) {
  // A status of 0 makes the fake fail the exchange, with body used as the failure reason instead
  // of an answer.
  struct Case {
    const char* name;
    long status;        // 0: the exchange fails
    std::string body;   // or the failure's reason
    std::string text;
    bool isError;
  };
  // At 2 MiB the answer is twice the cap. Only its first 1048576 bytes survive, and since that
  // prefix is not JSON, it comes back wrapped under "raw".
  const std::string big(2 * 1048576, 'x');
  // A body that decodes to an object or null passes through, re-indented with keys sorted. Any
  // other text, including an array or trailing text, is wrapped under "raw". A status outside
  // 200–299 adds an "HTTP <status>" line and sets isError. Invalid bytes become U+FFFD, written
  // literally inside an object but as an escape inside "raw", and '<' and '>' are escaped.
  const Case cases[] = {
      {"object", 200, R"({"b":[1,2],"a":{}})", "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ]\n}", false},
      {"empty body", 204, "", "{}", false},
      {"null", 200, "null", "null", false},
      {"array", 200, "[1]", "{\n  \"raw\": \"[1]\"\n}", false},
      {"html", 502, "<b>bad</b>", "HTTP 502\n{\n  \"raw\": \"\\u003cb\\u003ebad\\u003c/b\\u003e\"\n}", true},
      {"404", 404, R"({"error":"nope"})", "HTTP 404\n{\n  \"error\": \"nope\"\n}", true},
      {"299 is still success", 299, "{}", "{}", false},
      {"300 is failure", 300, "{}", "HTTP 300\n{}", true},
      {"not UTF-8", 200, "a\xFF" "b", "{\n  \"raw\": \"a\\ufffdb\"\n}", false},
      {"trailing text", 200, "{} x", "{\n  \"raw\": \"{} x\"\n}", false},
      {"invalid UTF-8 in the object", 200, "{\"k\":\"\xFF<\"}", "{\n  \"k\": \"\uFFFD\\u003c\"\n}", false},
      {"over the cap", 200, big, "{\n  \"raw\": \"" + big.substr(0, 1048576) + "\"\n}", false},
      {"transport failure", 0, "connection refused", "请求失败: connection refused", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExchanger fake;
    if (c.status == 0) {
      fake.fail(c.body);
    } else {
      fake.answer(c.status, c.body);
    }
    // oktu_get needs no key, so each answer reaches the same result shaping without an identity
    // check.
    ToolResult r = callTool(fake, "oktu_get", R"({"id":"p"})", false);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.isError, c.isError);
  }
}

// Indented, an answer nested thousands deep would run to gigabytes; past
// 16 MiB the result is the compact form.
TEST(McpTools, DeepAnswersBecomeCompact) {
  // Indented, the 5000 opening lines alone would carry about 2·(1+…+5000) ≈ 25 million bytes of
  // spaces, past 16 MiB. The expected text is therefore the compact input unchanged.
  const int depth = 5000;
  const std::string deep = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  FakeExchanger fake;
  fake.answer(200, deep);
  ToolResult r = callTool(fake, "oktu_get", R"({"id":"p"})", false);
  EXPECT_EQ(r.text, deep);
  EXPECT_FALSE(r.isError);
}

TEST(McpTools, WalletAddsCreditAndReputation) {
  struct Case {
    const char* name;
    long whoamiStatus;
    const char* whoami;
    // Answers are queued in request order: whoami first, then the profile lookup. With -1, nothing
    // is queued for a second exchange, and none must be made.
    long profileStatus;  // 0: the second exchange fails; -1: none is expected
    const char* profile;
    const char* text;
    bool isError;
  };
  // Only a profile answered with status exactly 200 whose "profile" is an object adds credit and
  // reputation, with absent members set to null. Any other profile outcome leaves just the whoami
  // object and no error, while a failed whoami is returned as the error itself.
  const Case cases[] = {
      {"both", 200, R"({"twin_id":"t 1"})", 200, R"({"profile":{"credit":5,"reputation":{"level":2},"x":1}})",
       "{\n  \"credit\": 5,\n  \"reputation\": {\n    \"level\": 2\n  },\n  \"whoami\": {\n    \"twin_id\": \"t 1\"\n  }\n}", false},
      {"missing members are null", 200, "{}", 200, R"({"profile":{}})",
       "{\n  \"credit\": null,\n  \"reputation\": null,\n  \"whoami\": {}\n}", false},
      {"profile not an object", 200, "{}", 200, R"({"profile":[1]})", "{\n  \"whoami\": {}\n}", false},
      {"profile 201 is not used", 200, "{}", 201, R"({"profile":{"credit":5}})", "{\n  \"whoami\": {}\n}", false},
      {"profile lookup fails silently", 200, "{}", 0, "down", "{\n  \"whoami\": {}\n}", false},
      {"whoami refused", 401, R"({"error":"bad"})", -1, "", "HTTP 401\n{\n  \"error\": \"bad\"\n}", true},
      {"whoami fails", 0, "down", -1, "", "请求失败: down", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExchanger fake;
    if (c.whoamiStatus == 0) {
      fake.fail(c.whoami);
    } else {
      fake.answer(c.whoamiStatus, c.whoami);
    }
    if (c.profileStatus == 0) {
      fake.fail(c.profile);
    } else if (c.profileStatus > 0) {
      fake.answer(c.profileStatus, c.profile);
    }
    ToolResult r = callTool(fake, "oktu_wallet", "{}", true);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.isError, c.isError);
    // The profile lookup is made whenever whoami succeeds, and skipped when it fails.
    ASSERT_EQ(fake.requests.size(), c.profileStatus < 0 ? 1u : 2u);
    EXPECT_EQ(fake.requests[0].url, "http://svc/api/market/whoami");
    EXPECT_FALSE(fake.requests[0].assertion.empty());
    if (c.profileStatus >= 0) {
      EXPECT_EQ(fake.requests[1].method, "GET");
      // The twin id comes from the key file, not the whoami answer: the "missing members" case
      // answers {} and still expects t+1. This lookup is also sent unsigned.
      EXPECT_EQ(fake.requests[1].url, "http://svc/api/market/profile?twin_id=t+1");
      EXPECT_TRUE(fake.requests[1].assertion.empty());
    }
  }
}

// A call without an id still does its work; only the line is not written.
TEST(McpTools, CallWithoutIdStillSends) {
  FakeExchanger fake;
  std::string out;
  mcp::mcpServer server(testKey(), "http://svc", &out, fake);
  // Without "jsonrpc" or "_meta", the line is treated as the older form, where a missing id only
  // suppresses the reply.
  server.handleLine(R"({"method":"tools/call","params":{"name":"oktu_claim","arguments":{"id":"p"}}})" "\n");
  EXPECT_EQ(out, "");
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].url, "http://svc/api/market/claim");
}

// In the modern era a message without an id is a notification: the call
// runs nothing.
TEST(McpTools, ModernCallWithoutIdRunsNothing) {
  FakeExchanger fake;
  std::string out;
  mcp::mcpServer server(testKey(), "http://svc", &out, fake);
  // The "_meta" protocolVersion marks the modern form. There a missing id makes the message a
  // notification, so the tool never runs.
  server.handleLine(
      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"oktu_claim","arguments":{"id":"p"},"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n");
  EXPECT_EQ(out, "");
  EXPECT_TRUE(fake.requests.empty());
}

// Gemini CLI adds an argument of its own, wait_for_previous, to every tool
// call and passes it on: arguments a tool does not know are ignored, in
// both eras.
TEST(McpTools, GeminiCliWaitForPreviousIsIgnored) {
  // This fragment starts with a comma because it is appended right after the arguments, inside
  // params.
  const std::string meta =
      R"(,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  struct Case {
    const char* tool;
    const char* args;
    const char* path;
  };
  const Case cases[] = {
      {"oktu_get", R"({"id":"p 1","wait_for_previous":true})", "/api/market/get?id=p+1"},
      {"oktu_whoami", R"({"wait_for_previous":false})", "/api/market/whoami"},
      {"oktu_search", R"({"wait_for_previous":true,"query":"x"})", "/api/market/search?limit=20&query=x"},
  };
  for (const Case& c : cases) {
    // An empty era string sends the handshake form, and meta sends the modern form, so each tool
    // runs once in each.
    for (const std::string& era : {std::string(), meta}) {
      SCOPED_TRACE(std::string(c.tool) + (era.empty() ? " handshake" : " modern"));
      FakeExchanger fake;
      std::string out;
      mcp::mcpServer server(testKey(), "http://svc", &out, fake);
      mcptest::handleLogged(server, out,
                            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                                std::string(c.tool) + R"(","arguments":)" + c.args + era + "}}\n");
      // Exactly one request, at the usual path, shows the unknown wait_for_previous argument
      // neither blocked the call nor reached the query.
      ASSERT_EQ(fake.requests.size(), 1u) << out;
      EXPECT_EQ(fake.requests[0].url, std::string("http://svc") + c.path);
      auto line = json::decode(out);
      ASSERT_TRUE(line) << out;
      ASSERT_NE(line->find("result"), nullptr) << out;
      EXPECT_FALSE(line->find("result")->find("isError")->asBool()) << out;
    }
  }
}

// Text that fails to decode, or decodes to a non-object, yields an empty object, so the readers
// below fall back to their defaults.
json::Object args(const char* text) {
  auto v = json::decode(text);
  return v && v->isObject() ? v->asObject() : json::Object{};
}

TEST(McpArgs, IntArg) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* v;
    std::int64_t want;
  };
  // Numbers truncate toward zero (-0.5 gives 0) and clamp to the int64 range. A string must be an
  // optional sign followed by digits only: spaces, decimals, exponents and hex all yield the
  // default 99. Over-long digit strings clamp instead. Booleans, null and arrays also yield the
  // default.
  const Case cases[] = {
      {"30", 30}, {"30.9", 30}, {"-30.9", -30}, {"0", 0}, {"-0.5", 0}, {"\"30\"", 30},
      {"\"-4\"", -4}, {"\"+4\"", 4}, {"\"30.9\"", 99}, {"\" 30\"", 99}, {"\"30 \"", 99},
      {"\"\"", 99}, {"\"-\"", 99}, {"\"1e3\"", 99}, {"\"0x10\"", 99}, {"true", 99}, {"null", 99},
      {"[1]", 99}, {"1e300", kMax}, {"-1e300", kMin}, {"9223372036854775807", kMax},
      {"\"9223372036854775807\"", kMax}, {"\"9223372036854775808\"", kMax},
      {"\"-9223372036854775808\"", kMin}, {"\"-99999999999999999999999\"", kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mcp::intArg(args((std::string(R"({"k":)") + c.v + "}").c_str()), "k", 99), c.want) << c.v;
  }
  // An absent key returns the given default, and an int64 value is returned unchanged.
  EXPECT_EQ(mcp::intArg(json::Object{}, "k", 7), 7);
  EXPECT_EQ(mcp::intArg(json::Object{{"k", json::Value(std::int64_t{-3})}}, "k", 7), -3);
}

TEST(McpArgs, TextListAndRequired) {
  // "w" is wrapped in U+3000 and U+00A0, checking that trimming covers Unicode spaces and not only
  // ASCII ones.
  json::Object a = args(R"({"s":"  a b  ","w":"\u3000x\u00a0","n":5,"blank":" \t\n","l":[" a ","",7,"b"],"c":" a , ,b,"})");
  EXPECT_EQ(mcp::trimmedArg(a, "s"), "a b");
  EXPECT_EQ(mcp::trimmedArg(a, "w"), "x");
  EXPECT_EQ(mcp::trimmedArg(a, "n"), "");
  EXPECT_EQ(mcp::trimmedArg(a, "none"), "");
  EXPECT_EQ(mcp::exactArg(a, "s"), "  a b  ");
  EXPECT_EQ(mcp::exactArg(a, "n"), "");
  // A list may be an array, keeping trimmed non-empty strings only, or a comma-separated string
  // split the same way. Any other type yields an empty list.
  EXPECT_EQ(mcp::listArg(a, "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mcp::listArg(a, "c"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mcp::listArg(a, "n"), std::vector<std::string>{});
  // requireArg returns the value untrimmed, but judges emptiness after trimming. " \t\n" and a
  // lone U+3000 are therefore missing, while "w" passes because "x" remains.
  EXPECT_EQ(mcp::requireArg(a, "s").value(), "  a b  ");
  for (const char* k : {"blank", "n", "none", "w"}) {
    auto r = mcp::requireArg(a, k);
    if (std::string(k) == "w") {
      EXPECT_TRUE(r.ok());
      continue;
    }
    ASSERT_FALSE(r.ok()) << k;
    // The error text is the fixed prefix followed by the key name, the same text the tools return
    // for a missing argument.
    EXPECT_EQ(r.error(), std::string("缺少必填参数 ") + k);
  }
  EXPECT_FALSE(mcp::requireArg(args(R"({"k":"\u3000"})"), "k").ok());
}

}  // namespace
