// End to end: the command line's entry, dispatch, output and exchange, run
// as a child process against a local recording service.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "build_config.h"
#include "support/recording_service.h"
#include "support/run.h"

namespace {

using testsupport::RecordingService;
using testsupport::Reply;
using testsupport::runMirkel;

// Builds run options that change only the child's environment and leave every other field at its
// default, for the proxy tests.
testsupport::RunOptions withEnv(std::map<std::string, std::string> env) {
  testsupport::RunOptions o;
  o.env = std::move(env);
  return o;
}

// Fills a Reply with a status, a body and extra headers; any other Reply field keeps its default,
// which AnswerEndedByClosing then overrides by hand.
Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> h = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(h);
  return r;
}

// Answers printed: status on stderr, indented sorted JSON on stdout, exit
// status by the answer's status.
TEST(CliSpine, PrintsAnswers) {
  // One queued answer, the exit status the run must end with, and the exact text expected on
  // standard output.
  struct Case {
    const char* name;
    Reply reply;
    int exit;
    const char* out;
  };
  const Case cases[] = {
      {"object, sorted and indented", reply(200, R"({"b":1,"a":[1,2.5,"x<y"],"e":{},"f":[]})"), 0,
       "{\n  \"a\": [\n    1,\n    2.5,\n    \"x\\u003cy\"\n  ],\n  \"b\": 1,\n  \"e\": {},\n"
       "  \"f\": []\n}\n"},
      {"404 still printed", reply(404, R"({"error":"not found"})"), 1,
       "{\n  \"error\": \"not found\"\n}\n"},
      {"204 empty body", reply(204, ""), 0, "{\n  \"_raw\": \"\"\n}\n"},
      {"literal null", reply(200, "null"), 0, "null\n"},
      {"not JSON", reply(502, "<html>bad gateway</html>"), 1,
       "{\n  \"_raw\": \"\\u003chtml\\u003ebad gateway\\u003c/html\\u003e\"\n}\n"},
      {"an array is not an answer", reply(200, "[1]"), 0, "{\n  \"_raw\": \"[1]\"\n}\n"},
      {"trailing data", reply(200, "{} x"), 0, "{\n  \"_raw\": \"{} x\"\n}\n"},
      {"big integer", reply(200, R"({"n":12345678901234567890})"), 0,
       "{\n  \"n\": 12345678901234567000\n}\n"},
  };
  // Each case gets a fresh service, so a reply queued for one case can never answer another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingService svc;
    // The leaderboard command sends exactly one request, so one queued reply is enough.
    svc.enqueue(c.reply);
    auto r = runMirkel({"-base", svc.base(), "leaderboard"});
    EXPECT_EQ(r.status, c.exit);
    EXPECT_EQ(r.out, c.out);
    // Standard error holds only the status line, for failing statuses as well as for 2xx ones.
    EXPECT_EQ(r.err, "HTTP " + std::to_string(c.reply.status) + "\n");
  }
}

// -base comes after the command word here, which shows that the command set also accepts it; the
// one GET carries a JSON Content-Type even though its body is empty.
TEST(CliSpine, RequestAsReceived) {
  RecordingService svc;
  auto r = runMirkel({"leaderboard", "-base", svc.base()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/market/leaderboard");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].body, "");
  // None of these headers may appear on the request, so a change that adds a default header breaks
  // this test.
  for (const char* absent : {"X-Oktu-Assertion", "Expect", "Accept", "User-Agent", "Content-Length"})
    EXPECT_FALSE(reqs[0].hasHeader(absent)) << absent;
}

// The base and the path are joined as plain text, and the -q value is appended after "?q=" without
// escaping; a trailing slash on the base therefore yields "//api/…".
TEST(CliSpine, Paths) {
  struct Case {
    std::vector<std::string> args;  // after -base
    bool slash;                     // base with a trailing "/"
    const char* target;
  };
  const Case cases[] = {
      {{"leaderboard"}, true, "//api/market/leaderboard"},
      {{"directory"}, false, "/api/market/directory"},
      {{"directory", "-q", "合同 审查%2C,x"}, false, "/api/market/directory?q=合同 审查%2C,x"},
      {{"directory", "--q=rust"}, false, "/api/market/directory?q=rust"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RecordingService svc;
    // The base, with a "/" appended when the case asks for one, goes first, and the case's command
    // arguments follow it.
    std::vector<std::string> args{"-base", svc.base() + (c.slash ? "/" : "")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runMirkel(args);
    auto reqs = svc.requests();
    // The expected target itself chooses the branch: any target that contains a space is one the
    // program must refuse to send.
    if (std::string(c.target).find(' ') != std::string::npos) {
      // A space cannot stand in a request line: the request is not built.
      EXPECT_EQ(r.status, 1);
      // rfind with position 0 returning 0 is a starts-with check on the error text.
      EXPECT_EQ(r.err.rfind("✗ 构造请求失败: ", 0), 0u) << r.err;
      EXPECT_TRUE(reqs.empty());
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.target);
  }
}

// The query goes out byte for byte: "%41" is not decoded, the non-ASCII text is not
// percent-encoded, and the comma and the tilde are kept.
TEST(CliSpine, RawQueryBytes) {
  RecordingService svc;
  auto r = runMirkel({"-base", svc.base(), "directory", "-q", "合同审查%41,~"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].target, "/api/market/directory?q=合同审查%41,~");
}

// An answer without Content-Length ends when the service closes the
// connection: both faces take it whole then, not at the 45 s idle bound.
TEST(CliSpine, AnswerEndedByClosing) {
  // The same closing reply is queued twice, because the CLI run and the mcp run each use one.
  RecordingService svc;
  Reply closing = reply(200, R"({"rows":[1,2,3]})");
  closing.contentLength = false;
  svc.enqueue(closing);
  svc.enqueue(closing);
  // 30 s sits well below the 45 s idle bound, so finishing in time shows the answer ended at the
  // close and not at a timeout.
  constexpr auto kWellBeforeTheIdleBound = std::chrono::seconds(30);
  auto start = std::chrono::steady_clock::now();
  auto r = runMirkel({"-base", svc.base(), "leaderboard"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"rows\": [\n    1,\n    2,\n    3\n  ]\n}\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheIdleBound);
  testsupport::RunOptions o;
  // The mcp run reads this one tool call from standard input and sends its request to the -url
  // address.
  o.input = testsupport::toolCall(1, "oktu_tags", "{}");
  start = std::chrono::steady_clock::now();
  auto m = runMirkel({"mcp", "-url", svc.base()}, o);
  // The quotes are escaped because in the mcp output the printed answer is embedded as a JSON
  // string.
  EXPECT_NE(m.out.find(R"(\"rows\": [)"), std::string::npos) << m.out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheIdleBound);
}

// A relative Location is resolved against the current service, and an absolute one moves the
// request to another port; Host follows the new address, and Content-Type is sent again after the
// redirect.
TEST(CliSpine, Redirects) {
  RecordingService svc;
  RecordingService other;
  other.enqueue(reply(200, R"({"where":"other"})"));
  svc.enqueue(reply(302, "", {{"Location", "/moved?x=1"}}));
  svc.enqueue(reply(307, "", {{"Location", "http://localhost:" + std::to_string(other.port()) + "/far"}}));
  auto r = runMirkel({"-base", svc.base(), "leaderboard"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"where\": \"other\"\n}\n");
  auto reqs = svc.requests();
  // Two requests reach the first service, the original one and the one sent to "/moved?x=1"; the
  // 307 then sends the third request to the other service.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/moved?x=1");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].target, "/far");
  EXPECT_EQ(other.requests()[0].header("Host"), "localhost:" + std::to_string(other.port()));
  EXPECT_EQ(other.requests()[0].header("Content-Type"), "application/json");
}

// Every request gets a redirect back to "/loop": 11 requests means the original one plus 10
// followed redirects, and the redirect received on the eleventh fails the command with one error
// line that still names the original path.
TEST(CliSpine, EleventhRedirectFails) {
  RecordingService svc;
  svc.onRequest([](const testsupport::RecordedRequest&) {
    return reply(302, "", {{"Location", "/loop"}});
  });
  auto r = runMirkel({"-base", svc.base(), "leaderboard"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ 请求 GET /api/market/leaderboard 失败: stopped after 10 redirects\n");
  EXPECT_EQ(svc.requests().size(), 11u);
}

// Only the proxy is running, and the ".invalid" host never resolves, so success shows that the
// request went through the proxy in absolute form.
TEST(CliSpine, ProxyFromUpperCaseVariable) {
  RecordingService proxy;
  auto r = runMirkel({"-base", "http://oktu.invalid", "leaderboard"},
                     withEnv({{"HTTP_PROXY", proxy.base()}}));
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://oktu.invalid/api/market/leaderboard");
}

// Even with both spellings of the proxy variable set, a loopback base is contacted directly and
// the proxy sees nothing.
TEST(CliSpine, LoopbackIsNeverProxied) {
  RecordingService svc;
  RecordingService proxy;
  auto r = runMirkel({"-base", svc.base(), "leaderboard"},
                     withEnv({{"HTTP_PROXY", proxy.base()}, {"http_proxy", proxy.base()}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(svc.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());
}

// A refused connection fails while the request is being sent, while a malformed base, a non-http
// scheme or an empty base fails before any request is built; each case leaves exactly one line on
// standard error.
TEST(CliSpine, FailuresBeforeAnAnswer) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
  struct Case {
    std::string base;
    std::string errPrefix;
  };
  const Case cases[] = {
      {refused, "✗ 请求 GET /api/market/leaderboard 失败: "},
      {"http://[::1", "✗ 构造请求失败: "},
      {"ftp://127.0.0.1:21", "✗ 构造请求失败: "},
      {"", "✗ 构造请求失败: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto r = runMirkel({"-base", c.base, "leaderboard"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.errPrefix, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A missing, empty or unknown word exits 1, and the word is matched exactly, with no case folding
// and no prefixes. Option errors exit 2 and help exits 0. The "nosuch -zzz" case shows that the
// command set's options are parsed before the word is checked.
TEST(CliSpine, CommandWordAndOptionErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string errPrefix;
  };
  // The process listing's first line uses the program path exactly as it was run.
  const std::string usage = "Usage of " + testsupport::programUnderTest().program + ":\n";
  const Case cases[] = {
      {{}, 1, "✗ 用法：mirkel <genkey|register|authorize|whoami|post|reply|feed|subscribe> -key <文件> …\n"},
      {{""}, 1, "✗ 用法：mirkel <genkey|register|authorize|whoami|post|reply|feed|subscribe> -key <文件> …\n"},
      {{"nosuch"}, 1, "✗ 未知命令 \"nosuch\"\n"},
      {{"Leaderboard"}, 1, "✗ 未知命令 \"Leaderboard\"\n"},
      {{"Version"}, 1, "✗ 未知命令 \"Version\"\n"},
      {{"versions"}, 1, "✗ 未知命令 \"versions\"\n"},
      {{"nosuch", "-zzz"}, 2, "flag provided but not defined: -zzz\nUsage of nosuch:\n"},
      {{"-q", "x", "directory"}, 2, "flag provided but not defined: -q\n" + usage},
      {{"-h"}, 0, usage},
      {{"leaderboard", "-help"}, 0, "Usage of leaderboard:\n"},
      {{"leaderboard", "-hours", "x"}, 2, "invalid value \"x\" for flag -hours: parse error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errPrefix);
    auto r = runMirkel(c.args);
    EXPECT_EQ(r.status, c.exit);
    EXPECT_EQ(r.out, "");
    // Only the prefix is compared, so the listings that follow some of these messages are not
    // pinned here.
    EXPECT_EQ(r.err.substr(0, c.errPrefix.size()), c.errPrefix);
  }
}

// One line on standard output naming the version and the system the
// program is built for; no key is read and nothing is sent, whatever the
// options say.
TEST(CliSpine, VersionPrintsOneLineAndSendsNothing) {
  RecordingService svc;
  const std::string want =
      "mirkel " + std::string(config::kVersion) + " (" + testsupport::programUnderTest().target + ")\n";
  // A key file that does not exist and a live -base, given before or after the word, must not
  // change the output or send anything.
  const std::vector<std::string> runs[] = {
      {"version"},
      {"-base", svc.base(), "-key", "/nonexistent/key.json", "version"},
      {"version", "-base", svc.base(), "-key", "/nonexistent/key.json"},
  };
  for (const auto& args : runs) {
    auto r = runMirkel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(svc.requests().empty());
}

// Parsing stops at the first non-option after the word, so "extra" and even the undefined "-zzz"
// are ignored.
TEST(CliSpine, ArgumentsAfterOptionsAreIgnored) {
  RecordingService svc;
  auto r = runMirkel({"-base", svc.base(), "leaderboard", "extra", "-zzz"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
