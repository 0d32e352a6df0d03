/*
 * Drives defaultExchanger().exchange against a local RecordingService. The service records each
 * request and its connection, and answers with replies queued by enqueue or made by an onRequest
 * handler; when neither applies it answers with status 200 and body "{}". The cases cover the
 * exact headers sent, the target passed byte for byte, connection reuse, which redirects are
 * followed and how they change the method and the assertion, the proxy taken from HTTP_PROXY,
 * failures of kind Build or Transport, body limits with the cut flag, and idle bounds set through
 * setLimits. Most checks read the last recorded request to see what finally went out.
 */
#include "service/exchange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "service/proxy.h"
#include "support/recording_service.h"

namespace service {
namespace {

using testsupport::RecordedRequest;
using testsupport::RecordingService;
using testsupport::Reply;

// The limit is 1 << 20 = 1048576 bytes, large enough that no answer here is cut unless a test
// lowers it; an empty optional means no body at all.
Request make(std::string method, std::string url, std::optional<std::string> body = {}) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  r.bodyLimit = 1 << 20;
  return r;
}

// A set, so only which names appear is compared, not their order or count.
std::set<std::string> headerNames(const RecordedRequest& r) {
  std::set<std::string> names;
  for (const auto& h : r.headers) names.insert(h.first);
  return names;
}

// A redirect with the given status and Location and a short body.
Reply redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.body = "moved";
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // Only the first set of a name saves its value, so setting it twice still restores what it was
  // before the test.
  void set(const char* name, const char* value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Names that were unset at first are unset again.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // nullopt records that the variable did not exist.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Exchange, SendsExactlyTheHeadersAskedFor) {
  const std::string big(2 << 20, 'x');  // large enough that a client would ask to continue
  const struct {
    std::string method;
    std::optional<std::string> body;
    bool contentType;
    std::string assertion;
    std::set<std::string> wantHeaders;
  } cases[] = {
      {"GET", {}, false, "", {"Host"}},
      {"GET", {}, true, "a.b.c", {"Host", "Content-Type", "X-Oktu-Assertion"}},
      {"POST", "{\"a\":1}", true, "", {"Host", "Content-Type", "Content-Length"}},
      {"POST", "{\"a\":1}", false, "", {"Host", "Content-Length"}},
      {"POST", {}, false, "", {"Host", "Content-Length"}},
      {"POST", big, true, "", {"Host", "Content-Type", "Content-Length"}},
      {"PUT", "{}", true, "t", {"Host", "Content-Type", "Content-Length", "X-Oktu-Assertion"}},
      {"DELETE", {}, false, "t", {"Host", "X-Oktu-Assertion"}},
  };
  RecordingService s;
  for (const auto& c : cases) {
    Request r = make(c.method, s.base() + "/api/market/profile", c.body);
    r.contentType = c.contentType;
    r.assertion = c.assertion;
    // No header beyond those asked for is sent, not even for the 2 MiB body; POST and PUT always
    // carry Content-Length, 0 for a POST without a body, while Content-Type follows the flag even
    // on a GET with no body.
    const auto got = defaultExchanger().exchange(r);
    const std::string tag = c.method + " body=" + std::to_string(c.body ? c.body->size() : 0);
    ASSERT_TRUE(got.ok()) << tag << ": " << got.error().reason;
    EXPECT_EQ(got->status, 200) << tag;
    EXPECT_EQ(got->body, "{}") << tag;
    EXPECT_FALSE(got->cut) << tag;
    // The last recorded request is the one just sent.
    const RecordedRequest rec = s.requests().back();
    EXPECT_EQ(rec.method, c.method) << tag;
    EXPECT_EQ(rec.target, "/api/market/profile") << tag;
    EXPECT_EQ(headerNames(rec), c.wantHeaders) << tag;
    EXPECT_EQ(rec.body, c.body.value_or("")) << tag;
    EXPECT_EQ(rec.header("Content-Type"), c.contentType ? "application/json" : "") << tag;
    // Content-Length must equal the body's size for POST and PUT and be absent for the others.
    EXPECT_EQ(rec.header("Content-Length"),
              c.method == "POST" || c.method == "PUT" ? std::to_string(rec.body.size()) : "")
        << tag;
    // An empty assertion means no header at all, since header gives "" for a missing one.
    EXPECT_EQ(rec.header("X-Oktu-Assertion"), c.assertion) << tag;
  }
}

TEST(Exchange, SendsThePathAndQueryByteForByte) {
  // Raw Chinese characters, a bad escape %zz in the query, and dot segments with a doubled slash:
  // none may be escaped, decoded or normalized. The build test rejects %zz in a path, so only the
  // query is left alone.
  const std::string targets[] = {
      "/api/market/directory?q=张三,李四",
      "/api/market/feed?limit=20&since=a%2Cb%zz,c&boards=x,y",
      "//api/market/../leaderboard/./x",
  };
  RecordingService s;
  for (const auto& target : targets) {
    const auto got = defaultExchanger().exchange(make("GET", s.base() + target));
    ASSERT_TRUE(got.ok()) << target << ": " << got.error().reason;
    EXPECT_EQ(s.requests().back().target, target);
  }
}

TEST(Exchange, ReusesOneConnection) {
  RecordingService s;
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "GET"}) {
    // Five requests of four methods, one after another.
    ASSERT_TRUE(defaultExchanger().exchange(make(method, s.base() + "/x")).ok()) << method;
  }
  // All five went over a single connection.
  EXPECT_EQ(s.connections(), 1);
  EXPECT_EQ(s.requests().size(), 5u);
}

TEST(Exchange, KeepsTheAssertionOnlyOnTheSameHost) {
  RecordingService s;
  const struct {
    std::string location;
    bool wantAssertion;
  } cases[] = {
      {"/next?x=1", true},
      {"HTTP://127.0.0.1:" + std::to_string(s.port()) + "/next?x=1", true},
      {"http://localhost:" + std::to_string(s.port()) + "/next?x=1", false},
  };
  // A relative Location and an upper-case scheme name the same host and keep the assertion;
  // localhost is a different host name and loses it. Content-Type is kept in all three.
  for (const auto& c : cases) {
    s.enqueue(redirect(302, c.location));
    Request r = make("GET", s.base() + "/first");
    r.assertion = "signed";
    r.contentType = true;
    const auto got = defaultExchanger().exchange(r);
    ASSERT_TRUE(got.ok()) << c.location << ": " << got.error().reason;
    EXPECT_EQ(got->status, 200) << c.location;
    EXPECT_EQ(got->body, "{}") << c.location;
    const RecordedRequest next = s.requests().back();
    EXPECT_EQ(next.target, "/next?x=1") << c.location;
    EXPECT_EQ(next.hasHeader("X-Oktu-Assertion"), c.wantAssertion) << c.location;
    EXPECT_EQ(next.header("Content-Type"), "application/json") << c.location;
  }
}

TEST(Exchange, RedirectsChangeTheMethodAsTheStatusSays) {
  const struct {
    int status;
    std::string method, wantMethod;
    bool wantBody;
  } cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false},      {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {302, "DELETE", "GET", false},    {307, "POST", "POST", true},
      {308, "PUT", "PUT", true},   {307, "DELETE", "DELETE", false},
  };
  RecordingService s;
  // Traced from the cases: 301, 302 and 303 turn POST into a GET without a body, 303 does so for
  // PUT and 302 for DELETE, while 307 and 308 resend the same method with its body.
  for (const auto& c : cases) {
    const std::string tag = std::to_string(c.status) + " " + c.method;
    s.enqueue(redirect(c.status, "/after"));
    // DELETE is sent without a body, so 307 DELETE expects none afterwards.
    const bool hasBody = c.method != "DELETE";
    const auto got = defaultExchanger().exchange(
        make(c.method, s.base() + "/before",
             hasBody ? std::optional<std::string>("{\"k\":1}") : std::nullopt));
    ASSERT_TRUE(got.ok()) << tag << ": " << got.error().reason;
    const RecordedRequest next = s.requests().back();
    EXPECT_EQ(next.target, "/after") << tag;
    EXPECT_EQ(next.method, c.wantMethod) << tag;
    EXPECT_EQ(next.body, c.wantBody ? "{\"k\":1}" : "") << tag;
    // Content-Length appears exactly when the body is sent again.
    EXPECT_EQ(next.hasHeader("Content-Length"), c.wantBody) << tag;
  }
}

TEST(Exchange, ReturnsRedirectsItDoesNotFollow) {
  RecordingService s;
  Reply noLocation;
  noLocation.status = 302;
  noLocation.body = "here";
  Reply multiple = redirect(300, "/elsewhere");
  // A 302 without Location and a 300 with one are both returned as they came.
  for (const Reply& reply : {noLocation, multiple}) {
    s.enqueue(reply);
    const auto got = defaultExchanger().exchange(make("GET", s.base() + "/x"));
    ASSERT_TRUE(got.ok()) << reply.status;
    EXPECT_EQ(got->status, reply.status);
    EXPECT_EQ(got->body, reply.body);
  }
  // One request each, so neither redirect was followed.
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST(Exchange, StopsAtTheEleventhRedirect) {
  RecordingService s;
  // Every answer redirects, so the exchanger must give up.
  s.onRequest([](const RecordedRequest&) { return redirect(302, "/again"); });
  const auto got = defaultExchanger().exchange(make("GET", s.base() + "/start"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, Failure::Kind::Transport);
  EXPECT_EQ(got.error().reason, "stopped after 10 redirects");
  // The first request plus ten followed redirects.
  EXPECT_EQ(s.requests().size(), 11u);

  // Exactly ten redirects and then the default answer, which must still succeed; clearing the
  // handler lets the queue answer.
  for (int i = 0; i < 10; ++i) s.enqueue(redirect(307, "/again"));
  s.onRequest(nullptr);
  const auto tenth = defaultExchanger().exchange(make("GET", s.base() + "/start"));
  ASSERT_TRUE(tenth.ok()) << tenth.error().reason;
  EXPECT_EQ(tenth->status, 200);
}

TEST(Exchange, GoesThroughTheProxyFromUpperCaseHttpProxy) {
  RecordingService proxy;
  EnvGuard env;
  // Clears the other proxy variables, so only HTTP_PROXY can pick the proxy.
  for (const char* name : {"http_proxy", "NO_PROXY", "no_proxy", "HTTPS_PROXY", "https_proxy"}) {
    env.set(name, nullptr);
  }
  env.set("HTTP_PROXY", proxy.base().c_str());
  // A .invalid name never resolves, so only the proxy can carry this request.
  const auto got = defaultExchanger().exchange(make("GET", "http://oktu.invalid/x?q=张,三"));
  ASSERT_TRUE(got.ok()) << got.error().reason;
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Through a proxy the target is the whole URL, unchanged, and Host names the origin server.
  EXPECT_EQ(proxy.requests()[0].target, "http://oktu.invalid/x?q=张,三");
  EXPECT_EQ(proxy.requests()[0].header("Host"), "oktu.invalid");

  RecordingService direct;  // loopback: never through the proxy
  ASSERT_TRUE(defaultExchanger().exchange(make("GET", direct.base() + "/y")).ok());
  EXPECT_EQ(direct.requests().size(), 1u);
  // The proxy still has just its one request.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(Exchange, RefusedConnectionIsATransportFailure) {
  std::string base;
  {
    // Destroyed at the end of the block, leaving a port where nothing listens.
    RecordingService gone;
    base = gone.base();
  }
  const auto got = defaultExchanger().exchange(make("GET", base + "/x"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, Failure::Kind::Transport);
  EXPECT_FALSE(got.error().reason.empty());
}

TEST(Exchange, RequestsThatCannotBeBuilt) {
  // Our own reasons are checked whole; the URL parser's words only for their start.
  const struct {
    std::string method, url, wantReason;
    bool whole;
  } cases[] = {
      {"GET", "ftp://oktu.example/x",
       "unsupported protocol scheme \"ftp\" in \"ftp://oktu.example/x\"", true},
      {"GET", "http://h/%zz", "parse \"http://h/%zz\": invalid URL escape in the path", true},
      {"GET X", "http://h/", "invalid method \"GET X\"", true},
      {"", "http://h/", "invalid method \"\"", true},
      {"GET", "http://[::1/x", "parse \"http://[::1/x\": ", false},
      {"GET", "oktu.example/x", "parse \"oktu.example/x\": ", false},
      {"GET", "", "parse \"\": ", false},
      {"GET", "http://", "parse \"http://\": ", false},
      {"GET", "http://h:99999/", "parse \"http://h:99999/\": ", false},
      {"GET", "http://h/a\nb", "parse \"http://h/a\nb\": ", false},
      {"GET", "http://h/a\x7f", "parse \"http://h/a\x7f\": ", false},
      {"GET", "http://h/a?q=two words", "parse \"http://h/a?q=two words\": ", false},
  };
  for (const auto& c : cases) {
    // Every case must fail with kind Build.
    const auto got = defaultExchanger().exchange(make(c.method, c.url));
    ASSERT_FALSE(got.ok()) << c.url;
    EXPECT_EQ(got.error().kind, Failure::Kind::Build) << c.url;
    if (c.whole) {
      EXPECT_EQ(got.error().reason, c.wantReason) << c.url;
    } else {
      EXPECT_TRUE(got.error().reason.starts_with(c.wantReason))
          << c.url << ": " << got.error().reason;
      // A prefix match alone would accept a reason that ends right after the colon, so some text
      // must follow it.
      EXPECT_GT(got.error().reason.size(), c.wantReason.size()) << c.url;
    }
  }
}

TEST(Exchange, BodyLimit) {
  const std::string big(100000, 'b');
  const struct {
    std::string body;
    bool contentLength;
    std::size_t limit;
    bool failOverLimit;
    std::string wantBody;
    bool wantCut;
    std::string wantFailure;
  } cases[] = {
      {"0123456789", true, 10, false, "0123456789", false, ""},
      {"0123456789", false, 10, true, "0123456789", false, ""},
      {"0123456789", true, 4, false, "0123", true, ""},
      {"0123456789", false, 9, false, "012345678", true, ""},
      {"0123456789", true, 4, true, "", false, "answer larger than 4 bytes"},
      {"", true, 0, true, "", false, ""},
      {"x", true, 0, false, "", true, ""},
      {big, true, 65536, false, big.substr(0, 65536), true, ""},
      {big, false, 99999, true, "", false, "answer larger than 99999 bytes"},
  };
  RecordingService s;
  // Traced: 10 bytes with limit 10 come whole; with limit 4 they are cut to "0123" unless
  // failOverLimit turns that into a failure; without Content-Length, limit 9 cuts to 9 bytes; "x"
  // over limit 0 leaves "" with cut set.
  for (const auto& c : cases) {
    const std::string tag = std::to_string(c.body.size()) + " bytes, limit " +
                            std::to_string(c.limit) + (c.failOverLimit ? ", fail" : "");
    Reply reply;
    reply.body = c.body;
    reply.contentLength = c.contentLength;
    s.enqueue(reply);
    Request r = make("GET", s.base() + "/big");
    r.bodyLimit = c.limit;
    // With failOverLimit a body of exactly the limit still succeeds, even when its length is known
    // only at its end.
    r.failOverLimit = c.failOverLimit;
    const auto got = defaultExchanger().exchange(r);
    if (!c.wantFailure.empty()) {
      ASSERT_FALSE(got.ok()) << tag;
      // An answer over the limit is a Transport failure whose text names the limit.
      EXPECT_EQ(got.error().kind, Failure::Kind::Transport) << tag;
      EXPECT_EQ(got.error().reason, c.wantFailure) << tag;
      continue;
    }
    ASSERT_TRUE(got.ok()) << tag << ": " << got.error().reason;
    EXPECT_EQ(got->status, 200) << tag;
    EXPECT_EQ(got->body, c.wantBody) << tag;
    EXPECT_EQ(got->cut, c.wantCut) << tag;
  }
}

TEST(Exchange, BodyCutShortAfterTheHeadersKeepsWhatCame) {
  RecordingService s;
  Reply reply;
  reply.status = 404;
  reply.body = "0123456789";
  reply.mode = Reply::Mode::CloseMidBody;
  s.enqueue(reply);
  const auto got = defaultExchanger().exchange(make("GET", s.base() + "/x"));
  ASSERT_TRUE(got.ok()) << got.error().reason;
  EXPECT_EQ(got->status, 404);
  // Five of the ten bytes arrived before the service closed; they are kept, cut is set, and the
  // 404 still counts as an answer, not a failure.
  EXPECT_EQ(got->body, "01234");
  EXPECT_TRUE(got->cut);
}

TEST(Exchange, SlowButSteadyBodyArrivesWhole) {
  RecordingService s;
  Reply reply;
  // Numbers and commas until at least 200000 bytes, so a lost or repeated chunk would change the
  // text.
  for (int i = 0; reply.body.size() < 200000; ++i) reply.body += std::to_string(i) + ",";
  reply.mode = Reply::Mode::Trickle;
  // About 98 chunks of 2048 bytes, 2 ms apart.
  reply.trickleChunk = 2048;
  reply.trickleDelay = std::chrono::milliseconds(2);
  s.enqueue(reply);
  const auto got = defaultExchanger().exchange(make("GET", s.base() + "/slow"));
  ASSERT_TRUE(got.ok()) << got.error().reason;
  EXPECT_EQ(got->body, reply.body);
  EXPECT_FALSE(got->cut);
}

// Shortens the bounds for one test.
class ShortLimits : public ::testing::Test {
 protected:
  // The second bound, 500 ms, is the one reported below as "no data for 0.5 s"; the destructor
  // restores the default Limits so later tests are unaffected.
  ShortLimits() { setLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(500)}); }
  ~ShortLimits() override { setLimits(Limits{}); }
};

TEST_F(ShortLimits, ServiceThatNeverAnswers) {
  RecordingService s;
  Reply reply;
  reply.mode = Reply::Mode::NeverAnswer;
  s.enqueue(reply);
  const auto got = defaultExchanger().exchange(make("GET", s.base() + "/x"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, Failure::Kind::Transport);
  EXPECT_EQ(got.error().reason, "no data for 0.5 s");
}

TEST_F(ShortLimits, ServiceThatStallsAfterTheHeaders) {
  RecordingService s;
  Reply reply;
  reply.status = 201;
  reply.body = "0123456789";
  reply.mode = Reply::Mode::HeadersThenStall;
  s.enqueue(reply);
  const auto got = defaultExchanger().exchange(make("POST", s.base() + "/x", "{}"));
  ASSERT_TRUE(got.ok()) << got.error().reason;
  EXPECT_EQ(got->status, 201);
  // Stalling after the headers is not a failure: the status comes back with an empty body and cut
  // set.
  EXPECT_EQ(got->body, "");
  EXPECT_TRUE(got->cut);
}

}  // namespace
}  // namespace service
