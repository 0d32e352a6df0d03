// The tool server run as a child process against a local recording
// service: the real exchange, the read loop, the start-up notices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "support/answer_log.h"
#include "support/recording_service.h"
#include "support/run.h"

namespace {

// The exact text a tool that needs a key returns when the server runs without one.
// UnusableKeyIsNotLoaded and KeyNotices compare whole result texts against it, so it must match
// the server's wording byte for byte.
const char* const kNotice = "这个工具需要身份：启动 oktu-mcp 时加 -key <密钥文件>（mirkel genkey 生成）";

using testsupport::RecordingService;
using testsupport::Reply;
using testsupport::runMirkel;
using testsupport::TempDir;

// The text of the result on one response line.
std::string resultText(const std::string& line, bool* isError = nullptr) {
  // Decodes one response line and returns the text of the first content item of its result. A line
  // that does not decode, or has no result member, yields a marker holding its first 200
  // characters, so a failed comparison shows what came back instead of reaching a null member.
  auto v = json::decode(line);
  if (!v || v->find("result") == nullptr) return "<no result: " + line.substr(0, 200) + ">";
  const json::Value* result = v->find("result");
  // The flag is written only when the caller asks for it. Callers preset it to the opposite of
  // what they expect, so a result that never sets it cannot pass by accident.
  if (isError) *isError = result->find("isError")->asBool();
  return result->find("content")->asArray().at(0).find("text")->asString();
}

// Writes key.json in the given folder with priv_hex inserted verbatim, so tests can hand in odd
// lengths and non-hex characters. The other members are fixed and pub_b64 stays empty. Returns the
// path to pass with -key.
std::string writeKey(const TempDir& dir, const std::string& privHex) {
  std::string path = dir.file("key.json");
  std::ofstream(path) << R"({"priv_hex":")" << privHex
                      << R"(","pub_b64":"","twin_id":"t1","owner_id":"o1","issuer":"i"})";
  return path;
}

// 128 hex digits, which decode to 64 bytes, the length the server accepts as a private key.
const std::string kGoodHex = std::string(128, '3');

// A canned answer with the given status and body, for RecordingService::enqueue.
Reply reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The six queued answers are handed out in request order: the five calls with an id and the
// id-less call each take the next one. Seven input lines give six output lines, because the
// id-less call reaches the service but writes no answer.
TEST(McpProgram, AnswersOverOneConnection) {
  RecordingService svc;
  TempDir dir;
  // Sized so the whole body is exactly 1048576 bytes: six bytes before pad, 1048568 of pad and two
  // after. It must still come back whole.
  const std::string pad(1048576 - 8, 'y');
  svc.enqueue(reply(200, R"({"a":")" + pad + R"("})"));
  // A 204 with no body reaches the caller as an empty object, out[1] below.
  svc.enqueue(reply(204, ""));
  svc.enqueue(reply(200, "{}"));
  svc.enqueue(reply(404, R"({"error":"nope"})"));
  svc.enqueue(reply(200, "{}"));
  // Last, as a cut answer cannot leave its connection for the next request.
  svc.enqueue(reply(200, std::string(2 * 1048576, 'x')));
  // Calls 1 to 4 take the first four answers, the id-less call the fifth, and call 5 the 2 MiB
  // one. The closing ping has no newline, so end of input must still deliver it.
  std::string input = testsupport::toolCall(1, "oktu_get", R"({"id":"p 1"})") + testsupport::toolCall(2, "oktu_search", "{}") +
                      testsupport::toolCall(3, "oktu_claim", R"({"id":"c"})") + testsupport::toolCall(4, "oktu_get", R"({"id":"q"})") +
                      R"({"method":"tools/call","params":{"name":"oktu_whoami"}})" "\n" +
                      testsupport::toolCall(5, "oktu_tags", "{}") +
                      R"({"id":"last","method":"ping"})";  // no newline at the end
  testsupport::RunOptions opt;
  opt.input = input;
  // The base is given with two trailing slashes. The requests below still start with /api, and the
  // banner shows the base without the slashes.
  auto r = runMirkel({"mcp", "-key", writeKey(dir, kGoodHex), "-url", svc.base() + "//"}, opt);
  mcptest::logExchange(input, r.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "oktu-mcp 已启动（stdio）· 写工具可用 · 站点 " + svc.base() + "\n");
  auto out = testsupport::splitLines(r.out);
  // Only the first 500 characters are printed on failure, as the output holds megabytes.
  ASSERT_EQ(out.size(), 6u) << r.out.substr(0, 500);
  bool isError = true;
  // The JSON body is re-indented with two spaces before it becomes the tool's text.
  EXPECT_EQ(resultText(out[0], &isError), "{\n  \"a\": \"" + pad + "\"\n}");
  EXPECT_FALSE(isError);
  EXPECT_EQ(resultText(out[1]), "{}");
  EXPECT_EQ(resultText(out[2]), "{}");
  EXPECT_EQ(resultText(out[3], &isError), "HTTP 404\n{\n  \"error\": \"nope\"\n}");
  EXPECT_TRUE(isError);
  // The 2 MiB body is not JSON. It comes back cut to 1048576 characters and wrapped as the string
  // member raw.
  EXPECT_EQ(resultText(out[4], &isError), "{\n  \"raw\": \"" + std::string(1048576, 'x') + "\"\n}");
  EXPECT_FALSE(isError);
  // Members of a response come out in key order (id, jsonrpc, result), whatever order the request
  // used.
  EXPECT_EQ(out[5], R"({"id":"last","jsonrpc":"2.0","result":{}})");

  auto got = svc.requests();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/api/market/get?id=p+1");
  // A read sends no Content-Type and no assertion header. The claim below is a POST with a JSON
  // body and the header, because a key was loaded.
  EXPECT_FALSE(got[0].hasHeader("Content-Type"));
  EXPECT_FALSE(got[0].hasHeader("X-Oktu-Assertion"));
  EXPECT_EQ(got[1].target, "/api/market/search?limit=20");
  EXPECT_EQ(got[2].method, "POST");
  EXPECT_EQ(got[2].target, "/api/market/claim");
  EXPECT_EQ(got[2].header("Content-Type"), "application/json");
  EXPECT_EQ(got[2].body, R"({"id":"c"})");
  EXPECT_TRUE(got[2].hasHeader("X-Oktu-Assertion"));
  EXPECT_EQ(got[4].target, "/api/market/whoami");  // sent although the request had no id
  EXPECT_TRUE(got[4].hasHeader("X-Oktu-Assertion"));
  EXPECT_EQ(got[5].target, "/api/market/tags?limit=50");
  // The recording service numbers the connections it accepts. Every request on connection 1 shows
  // that one connection served all six calls, including those after the 404.
  for (const auto& q : got) EXPECT_EQ(q.connection, 1) << q.target;
}

// Nothing listens on closedPort(), so the call fails to connect. The failure is a tool result with
// isError set, not a protocol error, and the process still exits 0.
TEST(McpProgram, RefusedConnection) {
  testsupport::RunOptions opt;
  opt.input = testsupport::toolCall(1, "oktu_get", R"({"id":"p"})");
  auto r = runMirkel({"mcp", "-url", "http://127.0.0.1:" + std::to_string(testsupport::closedPort())}, opt);
  EXPECT_EQ(r.status, 0);
  auto out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 1u);
  bool isError = false;
  std::string text = resultText(out[0], &isError);
  EXPECT_TRUE(isError);
  // rfind at position 0 is a starts-with test. The next check requires some reason text after the
  // prefix.
  EXPECT_EQ(text.rfind("请求失败: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("请求失败: ").size());
}

// A priv_hex that does not decode to exactly 64 bytes is refused at start,
// as a malformed key file is: the server runs without a key, and the tools
// that need one say so, in both eras. One stray character after 128 digits
// still leaves a key.
TEST(McpProgram, UnusableKeyIsNotLoaded) {
  // The same call in the modern shape, with _meta naming the protocol version and
  // clientCapabilities. Its answer must also carry resultType complete, checked on out[2].
  const std::string modernWhoami =
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"oktu_whoami","arguments":{},"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})" "\n";
  const std::string input = R"({"id":1,"method":"ping"})" "\n" + testsupport::toolCall(2, "oktu_whoami", "{}") +
                            modernWhoami + R"({"id":4,"method":"ping"})" "\n";
  // None of these gives 64 bytes: four digits give two bytes, 130 give 65, 127 are an odd count,
  // and 126 digits followed by two non-hex characters are refused too. The last case below shows
  // that one stray character after 128 digits is tolerated.
  for (const std::string& hex : {std::string("abcd"), std::string(126, '3') + "zz", std::string(130, '3'),
                                 std::string(127, '3')}) {
    SCOPED_TRACE(hex);
    RecordingService svc;
    TempDir dir;
    const std::string path = writeKey(dir, hex);
    testsupport::RunOptions opt;
    opt.input = input;
    auto r = runMirkel({"mcp", "-key", path, "-url", svc.base()}, opt);
    mcptest::logExchange(input, r.out);
    EXPECT_EQ(r.status, 0);
    // Stderr gets the malformed-key notice naming the path, then the banner for a server without a
    // key.
    EXPECT_EQ(r.err, "MCP：密钥文件格式不对（写工具将不可用）: " + path + "\noktu-mcp 已启动（stdio）· 写工具不可用（未配 -key） · 站点 " +
                         svc.base() + "\n");
    auto out = testsupport::splitLines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_EQ(out[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    bool isError = false;
    EXPECT_EQ(resultText(out[1], &isError), kNotice);
    EXPECT_TRUE(isError);
    isError = false;
    EXPECT_EQ(resultText(out[2], &isError), kNotice);
    EXPECT_TRUE(isError);
    EXPECT_NE(out[2].find(R"("resultType":"complete")"), std::string::npos) << out[2];
    EXPECT_EQ(out[3], R"({"id":4,"jsonrpc":"2.0","result":{}})");
    // A tool that needs a key answers locally here, so no request reaches the service.
    EXPECT_TRUE(svc.requests().empty());
  }

  RecordingService svc;
  TempDir dir;
  testsupport::RunOptions opt;
  opt.input = testsupport::toolCall(1, "oktu_whoami", "{}");
  // 128 good digits plus a trailing z: the key loads, the banner is the one for a loaded key, and
  // the call reaches the service with the assertion header.
  auto r = runMirkel({"mcp", "-key", writeKey(dir, kGoodHex + "z"), "-url", svc.base()}, opt);
  EXPECT_EQ(r.err, "oktu-mcp 已启动（stdio）· 写工具可用 · 站点 " + svc.base() + "\n");
  EXPECT_EQ(resultText(r.out), "{}");
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_TRUE(svc.requests()[0].hasHeader("X-Oktu-Assertion"));
}

// An empty priv_hex and a file that is not JSON both get the malformed-key notice. A file that
// does not exist gets the read-failure notice. No -key gives the banner alone.
TEST(McpProgram, KeyNotices) {
  TempDir dir;
  std::string bad = dir.file("bad.json");
  std::ofstream(bad) << R"({"priv_hex":""})";
  std::string notJson = dir.file("nojson.json");
  std::ofstream(notJson) << "not json";
  const std::string tail = "oktu-mcp 已启动（stdio）· 写工具不可用（未配 -key） · 站点 http://x\n";
  testsupport::RunOptions opt;
  opt.input = testsupport::toolCall(1, "oktu_whoami", "{}");
  for (const std::string& path : {bad, notJson}) {
    auto r = runMirkel({"mcp", "-key", path, "-url", "http://x///"}, opt);
    mcptest::logExchange(opt.input, r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "MCP：密钥文件格式不对（写工具将不可用）: " + path + "\n" + tail);
    auto out = testsupport::splitLines(r.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(resultText(out[0]), kNotice);
  }
  // The text between the read-failure prefix and the banner is not fixed here, so only the two
  // ends are compared.
  auto r = runMirkel({"mcp", "-key", dir.file("missing.json"), "-url", "http://x"}, opt);
  EXPECT_EQ(r.err.rfind("MCP：读取密钥失败（写工具将不可用）: ", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n" + tail)) << r.err;
  r = runMirkel({"mcp", "-url", "http://x"}, opt);
  EXPECT_EQ(r.err, tail);
}

// Builds a cancellation notification for id. The modern form adds a _meta naming the protocol
// version; the handshake-era form adds a reason instead. Neither has an id of its own.
std::string cancelled(int id, bool modern) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) +
         (modern ? R"(,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})"
                 : R"(,"reason":"user"}})") +
         "\n";
}

// Waits (a bounded while) until the service has received count requests.
bool received(const RecordingService& svc, std::size_t count) {
  // Polls every 10 ms, at most 1000 times (about 10 s), and reports whether count requests
  // arrived. Tests wait on this so that a cancellation is sent only once its call is known to be
  // with the service.
  for (int i = 0; i < 1000 && svc.requests().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return svc.requests().size() >= count;
}

// A service that never answers: a cancelled call ends at once and leaves no
// line, in either era, and a cancellation takes a waiting call out.
TEST(McpProgram, CancelledCallLeavesNoLine) {
  using std::chrono::milliseconds;
  RecordingService svc;
  // Every request is left unanswered, so a call can end only by being cancelled or by the process
  // ending.
  svc.onRequest([](const testsupport::RecordedRequest&) {
    Reply r;
    r.mode = Reply::Mode::NeverAnswer;
    return r;
  });
  // The session keeps the child's stdin open, so lines can be sent and answers read one at a time.
  testsupport::Session s({"mcp", "-url", svc.base()});
  s.send(R"({"id":0,"method":"ping"})" "\n");
  // A ping answered first shows the server is ready before any timing starts.
  ASSERT_EQ(s.line(milliseconds(20000)), R"({"id":0,"jsonrpc":"2.0","result":{}})");

  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"oktu_get","arguments":{"id":"p"},)" +
         meta + "}}\n");
  // Waiting until the service holds the request makes the cancellation below hit the call in
  // flight, not one still queued.
  ASSERT_TRUE(received(svc, 1));
  auto start = std::chrono::steady_clock::now();
  // The cancellation and a discover request go in one write. The first line back must be
  // discover's, which shows call 1 left no line.
  s.send(cancelled(1, true) + R"({"jsonrpc":"2.0","id":2,"method":"server/discover","params":{)" + meta + "}}\n");
  auto line = s.line(milliseconds(10000));
  const auto modernMs = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind(R"({"id":2,"jsonrpc":"2.0","result":{"_meta":)", 0), 0u) << *line;
  // Under 2 s shows call 1 was ended rather than waited out, since the service never answers.
  EXPECT_LT(modernMs.count(), 2000);

  // The handshake era; the waiting call 4 is taken out before its turn.
  s.send(testsupport::toolCall(3, "oktu_get", R"({"id":"q"})"));
  ASSERT_TRUE(received(svc, 2));
  // Call 4 and its cancellation arrive while call 3 is still in flight. Call 4 therefore waits in
  // the queue, and the cancellation takes it out before it is sent. Ping 5 waits behind them.
  s.send(testsupport::toolCall(4, "oktu_get", R"({"id":"r"})") + cancelled(4, false) +
         R"({"id":5,"method":"ping"})" "\n");
  // Gives the server time to read these lines ahead before call 3 is cancelled.
  std::this_thread::sleep_for(milliseconds(50));
  start = std::chrono::steady_clock::now();
  // Cancellation 99 names no request and must add nothing.
  s.send(cancelled(3, false) + cancelled(99, false));
  line = s.line(milliseconds(10000));
  const auto legacyMs = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  // The next line is ping 5's answer, so neither call 3 nor call 4 wrote a line.
  EXPECT_EQ(line, R"({"id":5,"jsonrpc":"2.0","result":{}})");
  EXPECT_LT(legacyMs.count(), 2000);
  std::printf("next answer after a cancellation: %lld ms (modern), %lld ms (handshake era)\n",
              static_cast<long long>(modernMs.count()), static_cast<long long>(legacyMs.count()));

  // Closing stdin ends the server, which must exit 0 with nothing further written.
  s.close();
  EXPECT_EQ(s.wait(milliseconds(20000)), 0);
  EXPECT_EQ(s.rest(), "");
  auto got = svc.requests();
  // Only two requests: call 4 was taken out before it reached the service.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].target, "/api/market/get?id=q");
}

// Input that ends while a call waits on the service: the call is answered,
// then the lines read after it, then the server ends.
TEST(McpProgram, EndOfInputFinishesTheCallInFlight) {
  RecordingService svc;
  Reply slow = reply(200, R"({"slow":")" + std::string(40, 's') + R"("})");
  // The 51-byte body goes out 5 bytes every 30 ms. That is 11 chunks and some 300 ms, long enough
  // for the input to end while the call waits.
  slow.mode = Reply::Mode::Trickle;
  slow.trickleChunk = 5;
  slow.trickleDelay = std::chrono::milliseconds(30);
  svc.enqueue(slow);
  testsupport::Session s({"mcp", "-url", svc.base()});
  s.send(testsupport::toolCall(1, "oktu_get", R"({"id":"p"})"));
  ASSERT_TRUE(received(svc, 1));
  // Ping 2, its cancellation, and ping 3 without a newline are read ahead during call 1. Closing
  // stdin then ends the input.
  s.send(R"({"id":2,"method":"ping"})" "\n" + cancelled(2, false) + R"({"id":3,"method":"ping"})");
  s.close();
  EXPECT_EQ(s.wait(std::chrono::milliseconds(20000)), 0);
  auto out = testsupport::splitLines(s.rest());
  // Two lines: call 1's answer and ping 3's. Ping 2 was taken out by its cancellation while it
  // waited.
  ASSERT_EQ(out.size(), 2u) << s.rest();
  EXPECT_EQ(resultText(out[0]), "{\n  \"slow\": \"" + std::string(40, 's') + "\"\n}");
  EXPECT_EQ(out[1], R"({"id":3,"jsonrpc":"2.0","result":{}})");
}

// A line far longer than the read buffer is handled whole.
TEST(McpProgram, LongLine) {
  // An id of 100000 characters must come back intact. The empty line after it counts as a second
  // line.
  const std::string id(100000, 'i');
  testsupport::RunOptions opt;
  opt.input = R"({"id":")" + id + R"(","method":"ping"})" "\n\n";
  auto r = runMirkel({"mcp", "-url", "http://x"}, opt);
  auto out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"id":")" + id + R"(","jsonrpc":"2.0","result":{}})");
  // The empty line fails to parse. Only the prefix is checked, since the reason text follows it.
  EXPECT_EQ(out[1].rfind(R"({"error":{"code":-32700,"message":"JSON 解析失败: )", 0), 0u) << out[1];
}

}  // namespace
