// The tool server against a real MCP client: the official SDK client, run
// by node, starts `mirkel mcp`, lists the tools and calls some of them
// against a local recording service. Skipped when node or the client's
// packages (npm ci in tests/interop) are missing, except in continuous
// integration (CI=true), where that fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "support/recording_service.h"
#include "support/run.h"

namespace {

TEST(McpInterop, OfficialClient) {
  const testsupport::InteropNode node = testsupport::interopNode("@modelcontextprotocol/sdk");
  if (!node.missing.empty()) {
    if (testsupport::inCI()) FAIL() << node.missing;
    GTEST_SKIP() << node.missing;
  }
  const std::string interop = testsupport::interopFolder();

  testsupport::RecordingService svc;
  svc.onRequest([](const testsupport::RecordedRequest& r) {
    testsupport::Reply reply;
    if (r.target == "/api/market/get?id=p+1") reply.body = R"({"id":"p 1","title":"T"})";
    if (r.target == "/api/market/whoami") reply.body = R"({"twin_id":"t1"})";
    return reply;
  });
  testsupport::TempDir dir;
  const std::string key = dir.file("key.json");
  std::ofstream(key) << R"({"priv_hex":")" << std::string(128, '5')
                     << R"(","pub_b64":"","twin_id":"t1","owner_id":"o1","issuer":"i"})";

  testsupport::RunOptions opt;
  opt.timeout = std::chrono::milliseconds(60000);
  auto r = testsupport::runProgram(node.path, {interop + "/client.mjs", MIRKEL_BINARY, svc.base() + "/", key}, opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.timedOut);

  auto got = svc.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/api/market/get?id=p+1");
  EXPECT_FALSE(got[0].hasHeader("X-Oktu-Assertion"));
  EXPECT_EQ(got[1].target, "/api/market/whoami");
  EXPECT_TRUE(got[1].hasHeader("X-Oktu-Assertion"));
}

}  // namespace
