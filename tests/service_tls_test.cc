// End to end over TLS: the program against local TLS services whose
// certificates come from an authority made by each test, trusted the ways
// users set trust up, refused the ways certificates go wrong, redirected,
// and reached through a proxy's tunnel.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/recording_service.h"
#include "support/run.h"
#include "support/test_authority.h"

namespace {

using testsupport::Issued;
using testsupport::RecordedRequest;
using testsupport::RecordingService;
using testsupport::Reply;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::runMirkel;
using testsupport::TestAuthority;

constexpr const char* kFailed = "✗ 请求 GET /api/market/leaderboard 失败: ";

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::programUnderTest().windows) {
      GTEST_SKIP() << "the Windows program trusts the system's store alone";
    }
    write(dir.file("ca.pem"), ca.certPem());
    write(dir.file("other.pem"), other.certPem());
  }

  // The run's environment: the two variables as given (unset when absent),
  // and the others given.
  static RunOptions with(std::map<std::string, std::string> env) {
    RunOptions o;
    o.env = {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}};
    for (auto& [k, v] : env) o.env[k] = v;
    return o;
  }
  RunOptions trusted() const { return with({{"SSL_CERT_FILE", dir.file("ca.pem")}}); }

  // A leaderboard from svc with the variables as given: answered when its
  // certificate is trusted, refused before anything is sent when not.
  static void expectTrusted(const RecordingService& svc, const std::string& name,
                            const std::map<std::string, std::string>& env, bool trusted) {
    SCOPED_TRACE(name);
    const std::size_t before = svc.requests().size();
    const RunResult r = runMirkel({"-base", svc.base("a.localhost"), "leaderboard"}, with(env));
    if (trusted) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "HTTP 200\n");
      ASSERT_EQ(svc.requests().size(), before + 1);
      EXPECT_EQ(svc.requests().back().target, "/api/market/leaderboard");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(kFailed) +
                           "SSL certificate problem: self-signed certificate in certificate chain\n");
      EXPECT_EQ(svc.requests().size(), before);
    }
  }

  testsupport::TempDir dir;
  TestAuthority ca{"mirkel test authority"};
  TestAuthority other{"another test authority"};
};

TEST_F(Tls, TrustAsTheVariablesSetIt) {
  // A folder never rehashed: the certificate under a name of its own, beside
  // text and a folder that hold none.
  const std::string certs = dir.file("certs"), others = dir.file("others");
  std::filesystem::create_directories(certs + "/sub");
  std::filesystem::create_directories(others);
  write(certs + "/our authority (copy).txt", "issued for the tests\n" + ca.certPem());
  write(certs + "/notes", "nothing here\n");
  write(others + "/x.crt", other.certPem());
  const std::string missing = dir.file("missing");

  const struct {
    std::string name;
    std::map<std::string, std::string> env;
    bool trusted;
  } cases[] = {
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", dir.file("ca.pem")}}, true},
      {"SSL_CERT_DIR, a missing folder first", {{"SSL_CERT_DIR", missing + ":" + certs}}, true},
      {"the union of the two",
       {{"SSL_CERT_FILE", dir.file("other.pem")}, {"SSL_CERT_DIR", others + ":" + certs}}, true},
      {"the system's certificates alone", {}, false},
      {"SSL_CERT_FILE of another authority", {{"SSL_CERT_FILE", dir.file("other.pem")}}, false},
      {"SSL_CERT_DIR of another authority", {{"SSL_CERT_DIR", others}}, false},
  };
  RecordingService svc(ca.issue({"a.localhost"}));
  ASSERT_NE(svc.port(), 0);
  for (const auto& c : cases) expectTrusted(svc, c.name, c.env, c.trusted);
}

// A folder kept as the system keeps its own: a certificate under a name of
// its own, linked to from its hash name, and the bundle of the folder in it.
// The program leaves what the link reaches to the TLS library's lookup and
// reads what no link reaches.
TEST_F(Tls, TrustAHashedFolderAndWhatItLacks) {
  const std::string store = dir.file("store"), extra = dir.file("extra");
  std::filesystem::create_directories(store);
  std::filesystem::create_directories(extra);
  write(store + "/ours.pem", ca.certPem());
  std::filesystem::create_symlink("ours.pem", store + "/" + ca.hashedName());
  write(store + "/bundle.crt", ca.certPem());
  write(extra + "/unlinked.pem", other.certPem());
  write(dir.file("both.pem"), ca.certPem() + other.certPem());

  const struct {
    std::string name;
    std::map<std::string, std::string> env;
    bool ours, other;  // whether each authority is trusted
  } cases[] = {
      {"the folder alone", {{"SSL_CERT_DIR", store}}, true, false},
      {"the folder named twice, by its bundle and itself",
       {{"SSL_CERT_FILE", store + "/bundle.crt"}, {"SSL_CERT_DIR", store}}, true, false},
      {"a folder with a certificate no hash link names", {{"SSL_CERT_DIR", store + ":" + extra}},
       true, true},
      {"a bundle holding a certificate the folder lacks",
       {{"SSL_CERT_FILE", dir.file("both.pem")}, {"SSL_CERT_DIR", store}}, true, true},
  };
  RecordingService ours(ca.issue({"a.localhost"}));
  RecordingService others(other.issue({"a.localhost"}));
  ASSERT_NE(ours.port(), 0);
  ASSERT_NE(others.port(), 0);
  for (const auto& c : cases) {
    expectTrusted(ours, c.name + ": our authority", c.env, c.ours);
    expectTrusted(others, c.name + ": the other authority", c.env, c.other);
  }
}

TEST_F(Tls, CertificatesThatDoNotHold) {
  using std::chrono::hours;
  const struct {
    std::string name;
    Issued cert;
    std::string reason;
  } cases[] = {
      {"for another host", ca.issue({"b.localhost"}),
       "SSL: no alternative certificate subject name matches target host name 'a.localhost'"},
      {"expired", ca.issue({"a.localhost"}, hours(-48), hours(-24)),
       "SSL certificate problem: certificate has expired"},
      {"not valid yet", ca.issue({"a.localhost"}, hours(24), hours(48)),
       "SSL certificate problem: certificate is not yet valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingService svc(c.cert);
    ASSERT_NE(svc.port(), 0);
    const RunResult r = runMirkel({"-base", svc.base("a.localhost"), "leaderboard"}, trusted());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kFailed + c.reason + "\n");
    EXPECT_EQ(svc.requests().size(), 0u);  // nothing was sent
  }
}

// The assertion follows a redirect only on the same host, and never from
// HTTPS down to plain HTTP.
TEST_F(Tls, RedirectsKeepTheAssertionOnTheSameHostOnly) {
  const std::string key = dir.file("key.json");
  ASSERT_EQ(runMirkel({"-key", key, "genkey"}).status, 0);
  RecordingService first(ca.issue({"a.localhost"}));
  RecordingService elsewhere(ca.issue({"b.localhost"}));
  RecordingService plain;
  const struct {
    std::string name, location;
    const RecordingService* to;
    bool assertion;
  } cases[] = {
      {"same host, same service", "/api/market/whoami?again=1", &first, true},
      {"to HTTP on the same host", plain.base("a.localhost") + "/api/market/whoami?again=1", &plain,
       false},
      {"to HTTPS on another host", elsewhere.base("b.localhost") + "/api/market/whoami?again=1",
       &elsewhere, false},
      {"to HTTP on another host", plain.base() + "/api/market/whoami?again=1", &plain, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", c.location}};
    first.enqueue(moved);
    const std::size_t sent = first.requests().size();
    const RunResult r =
        runMirkel({"-base", first.base("a.localhost"), "-key", key, "whoami"}, trusted());
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GT(first.requests().size(), sent);
    EXPECT_TRUE(first.requests()[sent].hasHeader("X-Oktu-Assertion"));
    ASSERT_FALSE(c.to->requests().empty());
    const RecordedRequest next = c.to->requests().back();
    EXPECT_EQ(next.target, "/api/market/whoami?again=1");
    EXPECT_EQ(next.hasHeader("X-Oktu-Assertion"), c.assertion);
  }
}

TEST_F(Tls, ThroughTheHttpsProxyOnly) {
  // The service's name is known to the proxy alone: it tunnels every
  // CONNECT to the local TLS service.
  RecordingService svc(ca.issue({"svc.example"}));
  RecordingService proxy;
  proxy.onRequest([&](const RecordedRequest&) {
    Reply r;
    r.mode = Reply::Mode::Tunnel;
    r.tunnelPort = svc.port();
    return r;
  });
  const std::vector<std::string> args = {"-base", "https://svc.example", "leaderboard"};

  RunOptions o = trusted();
  o.env["HTTPS_PROXY"] = proxy.base();
  RunResult r = runMirkel(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "svc.example:443");
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].header("Host"), "svc.example");

  o = trusted();  // HTTP_PROXY is for plain HTTP: https goes direct, and finds no such host
  o.env["HTTP_PROXY"] = proxy.base();
  o.env["http_proxy"] = proxy.base();
  r = runMirkel(args, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kFailed + std::string("Could not resolve host: svc.example\n"));
  EXPECT_EQ(proxy.requests().size(), 1u);

  o = trusted();  // loopback never through the proxy
  o.env["HTTPS_PROXY"] = proxy.base();
  r = runMirkel({"-base", svc.base("a.localhost"), "leaderboard"}, o);
  EXPECT_EQ(r.err, std::string(kFailed) +
                       "SSL: no alternative certificate subject name matches target host name "
                       "'a.localhost'\n");  // direct: the certificate is for svc.example
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
