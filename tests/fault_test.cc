// End to end: both faces of the built program against services and clients
// that misbehave. Every run is bounded by runMirkel's time-out; the waits on
// a silent service are the program's own (45 s), so those tests (FaultSilent)
// are labelled slow.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/answer_log.h"
#include "support/recording_service.h"
#include "support/run.h"

namespace {

using testsupport::RecordingService;
using testsupport::Reply;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::runMirkel;

constexpr std::size_t kMiB = 1048576;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

Reply reply(int status, std::string body, Reply::Mode mode = Reply::Mode::Normal) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.mode = mode;
  return r;
}

// The text of the tool result on one response line, and whether it is an error.
struct ToolText {
  std::string text;
  bool isError = false;
};
ToolText toolText(const std::string& line) {
  auto v = json::decode(line);
  const json::Value* result = v ? v->find("result") : nullptr;
  if (result == nullptr || result->find("content") == nullptr) {
    return {"<no result: " + line.substr(0, 200) + ">", true};
  }
  return {result->find("content")->asArray().at(0).find("text")->asString(),
          result->find("isError")->asBool()};
}

// Runs the tool server against svc with these request lines.
RunResult mcp(const RecordingService& svc, std::string input,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  RunOptions o;
  o.input = std::move(input);
  o.timeout = timeout;
  RunResult r = runMirkel({"mcp", "-url", svc.base()}, o);
  mcptest::logExchange(o.input, r.out);
  return r;
}

RunResult cli(const RecordingService& svc,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  RunOptions o;
  o.timeout = timeout;
  return runMirkel({"-base", svc.base(), "leaderboard"}, o);
}

// Backslash-escapes the quotes, as the writer does for this plain text.
std::string quoted(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// --- a service that says nothing: the program's own 45 s bound ends the wait.
// Two tests so that they can run side by side.

TEST(FaultSilent, CommandLineGivesUpAfterTheIdleBound) {
  RecordingService svc;
  svc.enqueue(reply(200, "{}", Reply::Mode::NeverAnswer));
  RunResult r = cli(svc, std::chrono::seconds(60));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ 请求 GET /api/market/leaderboard 失败: no data for 45 s\n");
}

TEST(FaultSilent, ToolServerAnswersWithAnErrorBeforeAClientGivesUp) {
  RecordingService svc;
  svc.enqueue(reply(200, "{}", Reply::Mode::NeverAnswer));
  RunResult r = mcp(svc, testsupport::toolCall(1, "oktu_get", R"({"id":"p"})") + R"({"id":2,"method":"ping"})" "\n",
                    std::chrono::seconds(60));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  auto out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  ToolText t = toolText(out[0]);
  EXPECT_EQ(t.text, "请求失败: no data for 45 s");
  EXPECT_TRUE(t.isError);
  EXPECT_EQ(out[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

// Headers, then nothing: after the idle bound the status and the (no) bytes
// that came are used, as for any answer cut short after its headers.
TEST(FaultSilent, CommandLineUsesTheHeadersOfAStalledAnswer) {
  RecordingService svc;
  svc.enqueue(reply(200, R"({"a":1})", Reply::Mode::HeadersThenStall));
  RunResult r = cli(svc, std::chrono::seconds(60));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "HTTP 200\n");
  EXPECT_EQ(r.out, "{\n  \"_raw\": \"\"\n}\n");
}

// --- answers that arrive, but not as they should.

TEST(FaultAnswers, CutShortOrSlow) {
  const std::string half = R"({"id":"0123456789",)";  // the first half of whole
  const std::string whole = half + R"("n":[1,2,3,4,5,67]})";
  ASSERT_EQ(whole.size(), 2 * half.size());
  const std::string big = R"({"a":")" + std::string(2 * kMiB, 'x') + R"("})";
  Reply trickle = reply(200, big, Reply::Mode::Trickle);
  trickle.trickleChunk = 16384;
  trickle.trickleDelay = std::chrono::milliseconds(5);

  struct Case {
    const char* name;
    Reply reply;
    std::string cliOut;   // what the command line prints (exit 0)
    std::string toolOut;  // the tool server's result text
  };
  const Case cases[] = {
      {"closed mid-body", reply(200, whole, Reply::Mode::CloseMidBody),
       "{\n  \"_raw\": \"" + quoted(half) + "\"\n}\n", "{\n  \"raw\": \"" + quoted(half) + "\"\n}"},
      {"trickled 2 MiB", trickle, "{\n  \"a\": \"" + std::string(2 * kMiB, 'x') + "\"\n}\n",
       "{\n  \"raw\": \"" + quoted(big.substr(0, kMiB)) + "\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RecordingService svc;
      svc.enqueue(c.reply);
      RunResult r = cli(svc);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "HTTP 200\n");
      EXPECT_TRUE(r.out == c.cliOut) << r.out.size() << " bytes: " << r.out.substr(0, 100);
    }
    {
      RecordingService svc;
      svc.enqueue(c.reply);
      RunResult r = mcp(svc, testsupport::toolCall(1, "oktu_get", R"({"id":"p"})"));
      EXPECT_EQ(r.status, 0) << r.err;
      auto out = testsupport::splitLines(r.out);
      ASSERT_EQ(out.size(), 1u);
      ToolText t = toolText(out[0]);
      EXPECT_FALSE(t.isError);
      EXPECT_TRUE(t.text == c.toolOut) << t.text.size() << " bytes: " << t.text.substr(0, 100);
    }
  }
}

TEST(FaultAnswers, ToolServerStopsARedirectLoop) {
  RecordingService svc;
  svc.onRequest([](const testsupport::RecordedRequest&) {
    Reply r = reply(302, "");
    r.headers = {{"Location", "/loop"}};
    return r;
  });
  RunResult r = mcp(svc, testsupport::toolCall(1, "oktu_tags", "{}"));
  auto out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), 1u) << r.out;
  ToolText t = toolText(out[0]);
  EXPECT_EQ(t.text, "请求失败: stopped after 10 redirects");
  EXPECT_TRUE(t.isError);
  EXPECT_EQ(svc.requests().size(), 11u);
}

// The command line reads at most 256 MiB, and holds not much more than that.
// The peak is measured by time(1), as a child forked from this test starts
// with the test's own (large) resident set.
TEST(FaultAnswers, CommandLineRefusesAnAnswerPastItsBound) {
  const std::string fail =
      "✗ 请求 GET /api/market/leaderboard 失败: answer larger than 268435456 bytes\n";
  const bool measured = ::access("/usr/bin/time", X_OK) == 0;
  RecordingService svc;
  svc.enqueue(reply(200, std::string(257 * kMiB, 'z')));
  RunOptions o;
  o.timeout = std::chrono::seconds(120);
  RunResult r = measured ? testsupport::runProgram(
                               "/usr/bin/time",
                               {"-q", "-f", "%M", MIRKEL_BINARY, "-base", svc.base(), "leaderboard"}, o)
                         : runMirkel({"-base", svc.base(), "leaderboard"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.err.rfind(fail, 0), 0u) << r.err;
  if (!measured) return;
  const std::string peak = r.err.substr(fail.size());
  std::printf("peak resident set of the command line: %s", peak.c_str());
  // Growing the body holds the old buffer beside the new one: together
  // under one and a half times the bound, and a little more for the rest.
  // A sanitizer's allocator keeps freed memory for a while: no bound there.
  if (!kSanitized) {
    EXPECT_LT(std::strtol(peak.c_str(), nullptr, 10), 448L * 1024) << peak << " KiB";
  }
}

TEST(FaultAnswers, NestedAMillionLevelsDeep) {
  constexpr std::size_t kDepth = 1000000;
  std::string deep;
  for (std::size_t i = 0; i < kDepth; ++i) deep += R"({"a":)";
  deep += "1";
  deep.append(kDepth, '}');
  {
    RecordingService svc;
    svc.enqueue(reply(200, deep));
    RunResult r = cli(svc);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.err, "HTTP 200\n");
    const std::string head = "{\n  \"_raw\": \"{\\\"a\\\":{\\\"a\\\":";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.size(), deep.size() + 2 * kDepth + std::string("{\n  \"_raw\": \"\"\n}\n").size());
    EXPECT_TRUE(r.out.ends_with(std::string(100, '}') + "\"\n}\n"));
  }
  {
    RecordingService svc;
    svc.enqueue(reply(200, deep));
    RunResult r = mcp(svc, testsupport::toolCall(1, "oktu_get", R"({"id":"p"})"));
    auto out = testsupport::splitLines(r.out);
    ASSERT_EQ(out.size(), 1u);
    ToolText t = toolText(out[0]);
    EXPECT_FALSE(t.isError);
    EXPECT_TRUE(t.text == "{\n  \"raw\": \"" + quoted(deep.substr(0, kMiB)) + "\"\n}")
        << t.text.substr(0, 100);
  }
}

TEST(FaultAnswers, InvalidUTF8AndNulBytes) {
  struct Case {
    std::string body;
    std::string cliOut;
  };
  const Case cases[] = {
      // Decoded: each bad byte and the lone surrogate become U+FFFD itself.
      {"{\"a\":\"x\xff\xfey\xe4\xb8\"}", "{\n  \"a\": \"x\uFFFD\uFFFDy\uFFFD\uFFFD\"\n}\n"},
      {"{\"a\":\"x\\u0000y\\ud800\"}", "{\n  \"a\": \"x\\u0000y\uFFFD\"\n}\n"},
      // Kept raw: the bad bytes are written as \ufffd, NUL as \u0000.
      {std::string("{\"a\":\"x\0y\"}", 11), "{\n  \"_raw\": \"{\\\"a\\\":\\\"x\\u0000y\\\"}\"\n}\n"},
      {std::string("ok\0\xc0\x80", 5), "{\n  \"_raw\": \"ok\\u0000\\ufffd\\ufffd\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cliOut);
    {
      RecordingService svc;
      svc.enqueue(reply(200, c.body));
      RunResult r = cli(svc);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.cliOut);
    }
    {
      // The tool server's text is the same JSON, "_raw" named "raw".
      std::string want = c.cliOut.substr(0, c.cliOut.size() - 1);
      if (std::size_t at = want.find("\"_raw\""); at != std::string::npos) want.erase(at + 1, 1);
      RecordingService svc;
      svc.enqueue(reply(200, c.body));
      RunResult r = mcp(svc, testsupport::toolCall(1, "oktu_get", R"({"id":"p"})"));
      auto out = testsupport::splitLines(r.out);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(toolText(out[0]).text, want);
      EXPECT_EQ(json::toValidUTF8(out[0]), out[0]) << "the response line is valid UTF-8";
    }
  }
}

// --- request lines that are not requests.

TEST(FaultLines, TenThousandMalformedLinesThenARequest) {
  const std::string bad[] = {"{", "not json", "\xff\xfe", "[1,2", std::string("\0", 1), "", "}{", "\"x"};
  std::string input;
  constexpr int kLines = 10000;
  for (int i = 0; i < kLines; ++i) input += bad[i % std::size(bad)] + "\n";
  input += R"({"jsonrpc":"2.0","id":"last","method":"ping"})" "\n";
  RecordingService svc;
  RunResult r = mcp(svc, input, std::chrono::seconds(60));
  EXPECT_EQ(r.status, 0);
  auto out = testsupport::splitLines(r.out);
  ASSERT_EQ(out.size(), kLines + 1u);
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(out[i].rfind(R"({"error":{"code":-32700,"message":"JSON 解析失败: )", 0), 0u)
        << "line " << i << ": " << out[i];
  }
  EXPECT_EQ(out[kLines], R"({"id":"last","jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(svc.requests().empty());
}

TEST(FaultLines, InputClosedInTheMiddleOfALine) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::string tags = testsupport::toolCall(2, "oktu_tags", "{}");
  tags.pop_back();  // its newline
  struct Case {
    std::string input;
    std::vector<std::string> wantPrefixes;  // of the response lines, in order
  };
  const Case cases[] = {
      {ping.substr(0, 20), {R"({"error":{"code":-32700,"message":"JSON 解析失败: )"}},
      {ping + "\n" + ping.substr(0, 30), {R"({"id":1,"jsonrpc":"2.0","result":{}})",
                                          R"({"error":{"code":-32700,"message":"JSON 解析失败: )"}},
      {ping, {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
      {tags,
       {R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false}})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RecordingService svc;
    RunResult r = mcp(svc, c.input);
    EXPECT_EQ(r.status, 0);
    auto out = testsupport::splitLines(r.out);
    ASSERT_EQ(out.size(), c.wantPrefixes.size()) << r.out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].rfind(c.wantPrefixes[i], 0), 0u) << out[i];
    }
  }
}

// --- memory: a whole session leaks nothing (valgrind; the sanitizer build
// checks every run of the program for leaks on its own).

TEST(FaultMemory, ToolServerSessionLeaksNothing) {
  if (kSanitized) GTEST_SKIP() << "valgrind cannot run a sanitized program";
  if (::access("/usr/bin/valgrind", X_OK) != 0) {
    if (testsupport::inCI()) FAIL() << "valgrind is not installed (scripts/setup.sh installs it)";
    GTEST_SKIP() << "valgrind is not installed";
  }
  testsupport::TempDir dir;
  ASSERT_EQ(runMirkel({"-key", dir.file("key.json"), "genkey"}).status, 0);
  RecordingService svc;
  svc.enqueue(reply(200, R"({"twin_id":"t"})"));
  svc.enqueue(reply(200, R"({"profile":{"credit":3,"reputation":{"level":1}}})"));
  svc.enqueue(reply(404, R"({"error":"none"})"));
  svc.enqueue(reply(200, R"({"id":"p)", Reply::Mode::CloseMidBody));
  RunOptions o;
  o.input = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" "\n"
            R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n" +
            testsupport::toolCall(2, "oktu_wallet", "{}") + testsupport::toolCall(3, "oktu_get", R"({"id":"p"})") +
            testsupport::toolCall(4, "oktu_post", R"({"title":"T","body":"B","provenance":"manual:x","idempotency_key":"k"})") +
            testsupport::toolCall(5, "oktu_accept", R"({"id":"p","rewards":"a=x"})") + "not json\n" +
            R"({"jsonrpc":"2.0","id":6,"method":"ping"})";
  o.timeout = std::chrono::seconds(120);
  RunResult r = testsupport::runProgram(
      "/usr/bin/valgrind",
      {"--leak-check=full", "--error-exitcode=3", "--quiet", MIRKEL_BINARY, "mcp", "-key",
       dir.file("key.json"), "-url", svc.base()},
      o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::splitLines(r.out).size(), 8u) << r.out;
  EXPECT_EQ(svc.requests().size(), 4u);
}

}  // namespace
