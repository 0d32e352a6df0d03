// Real MCP clients of both protocol eras drive the whole workflow through
// `mirkel mcp` against mirkel-board (tests/interop/workflow.mjs): the SDK
// 1.x client, the 2.x client pinned to revision 2026-07-28 and in its legacy
// mode, and the inspector's command line in each of its three eras. The
// request with its bounty is posted from the command line, as the tools
// send no bounty; the client does the rest, every tool once or more. Skipped
// without node or the clients' packages, except in CI, where that fails.
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "support/board.h"
#include "support/run.h"

namespace boardtest {
namespace {

using testsupport::runMirkel;
using testsupport::RunResult;

json::Value answerOf(const RunResult& r) {
  auto v = json::decode(r.out);
  return v ? std::move(*v) : json::Value();
}

std::int64_t creditOf(const std::string& base, const std::string& key) {
  json::Value w = answerOf(runMirkel({"-base", base, "wallet", "-key", key}));
  const json::Value* c = w.find("credit");
  return c && c->isNumber() ? static_cast<std::int64_t>(c->number()) : -1;
}

class McpClients : public testing::TestWithParam<const char*> {};

TEST_P(McpClients, DriveTheWorkflow) {
  const std::string client = GetParam();
  const char* package = client.starts_with("sdk1")        ? "@modelcontextprotocol/sdk"
                        : client.starts_with("inspector") ? "@modelcontextprotocol/inspector"
                                                          : "@modelcontextprotocol/client";
  const testsupport::InteropNode node = testsupport::interopNode(package);
  if (!node.missing.empty()) {
    if (testsupport::inCI()) FAIL() << node.missing;
    GTEST_SKIP() << node.missing;
  }

  BoardProcess board;
  ASSERT_TRUE(board.started());
  testsupport::TempDir dir;
  const std::string poster = makeTwin(dir.path(), board, "poster");
  const std::string worker = makeTwin(dir.path(), board, "worker");
  RunResult posted = runMirkel({"-base", board.base, "post", "-key", poster, "-board", "help", "-topic", "tasks",
                                "-kind", "request", "-title", "Translate a README", "-body", "200 lines",
                                "-need", "English", "-deliverable", "a file", "-deadline", "2030-01-01",
                                "-bounty", "30"});
  ASSERT_EQ(posted.status, 0) << posted.err;
  const std::string id = answerOf(posted).find("id")->asString();
  const std::int64_t posterCredit = creditOf(board.base, poster);
  const std::int64_t workerCredit = creditOf(board.base, worker);

  testsupport::RunOptions opt;
  opt.timeout = std::chrono::milliseconds(280000);
  RunResult r = testsupport::runProgram(
      node.path,
      {testsupport::interopFolder() + "/workflow.mjs", client, MIRKEL_BINARY, board.base, poster, worker, id},
      opt);
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  // What the clients did, read back by our own handshake-era line and the
  // command line.
  testsupport::RunOptions get;
  get.input = testsupport::toolCall(1, "oktu_get", R"({"id":")" + id + R"("})");
  RunResult got = runMirkel({"mcp", "-url", board.base}, get);
  auto line = json::decode(got.out);
  ASSERT_TRUE(line) << got.out;
  auto answer = json::decode(line->find("result")->find("content")->asArray()[0].find("text")->asString());
  ASSERT_TRUE(answer) << got.out;
  EXPECT_EQ(answer->find("entry")->find("state")->asString(), "accepted") << got.out;
  EXPECT_EQ(creditOf(board.base, worker), workerCredit + 20);
  EXPECT_EQ(creditOf(board.base, poster), posterCredit + 10);
}

INSTANTIATE_TEST_SUITE_P(, McpClients,
                         testing::Values("sdk1", "sdk2-modern", "sdk2-legacy", "inspector-modern",
                                         "inspector-auto", "inspector-legacy"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace boardtest
