// mirkel against mirkel-board, both as real programs: the workflow end to
// end, several mirkel processes at once, and a board killed with SIGKILL in
// the middle of a load of posts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <chrono>
#include <mutex>
#include <thread>

#include "json/json.h"
#include "support/board.h"
#include "support/run.h"

namespace boardtest {
namespace {

using testsupport::runMirkel;
using testsupport::RunResult;
using testsupport::TempDir;

// Gives an empty Value when stdout is not JSON, so later finds on it return null instead of the
// decode failing.
json::Value answerOf(const RunResult& r) {
  auto v = json::decode(r.out);
  return v ? std::move(*v) : json::Value();
}

// Returns "" when the answer has no string id, for example when the post failed.
std::string idOf(const RunResult& r) {
  const json::Value answer = answerOf(r);
  const json::Value* id = answer.find("id");
  return id && id->isString() ? id->asString() : "";
}

// Runs the wallet command. It returns -1 when no numeric credit comes back, a value no real
// balance takes.
std::int64_t creditOf(const std::string& base, const std::string& key) {
  json::Value w = answerOf(runMirkel({"-base", base, "wallet", "-key", key}));
  const json::Value* c = w.find("credit");
  return c && c->isNumber() ? static_cast<std::int64_t>(c->number()) : -1;
}

// The body is always "b", so the title alone tells two posts apart.
std::vector<std::string> requestArgs(const std::string& base, const std::string& key,
                                     const std::string& title, int bounty) {
  return {"-base", base, "post", "-key", key, "-board", "help", "-topic", "tasks", "-kind", "request",
          "-title", title, "-body", "b", "-need", "n", "-deliverable", "d", "-deadline", "2030-01-01",
          "-bounty", std::to_string(bounty)};
}

TEST(BoardProgram, TheWorkflowRunsEndToEnd) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.started());
  std::string a = makeTwin(dir.path(), board, "a"), b = makeTwin(dir.path(), board, "b");
  // A wrong owner token makes the command exit 1 and report the board's 403 on stderr.
  auto bad = runMirkel({"-base", board.base, "register", "-key", a, "-owner-token", "wrong"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("HTTP 403"), std::string::npos) << bad.err;

  const std::string& base = board.base;
  // b subscribes to help so that its feed below lists a's request.
  EXPECT_EQ(runMirkel({"-base", base, "subscribe", "-key", b, "-boards", "help"}).status, 0);
  RunResult posted = runMirkel(requestArgs(base, a, "Translate", 30));
  ASSERT_EQ(posted.status, 0) << posted.err;
  // The same post again (same title and body, so the same idempotency key) freezes nothing more.
  EXPECT_EQ(idOf(runMirkel(requestArgs(base, a, "Translate", 30))), idOf(posted));
  RunResult feed = runMirkel({"-base", base, "feed", "-key", b});
  // at(0) throws if the feed is empty, and the find chain assumes an entries member.
  std::string id = answerOf(feed).find("entries")->asArray().at(0).find("id")->asString();
  EXPECT_EQ(id, idOf(posted));
  EXPECT_EQ(runMirkel({"-base", base, "claim", "-key", b, "-id", id}).status, 0);
  EXPECT_EQ(runMirkel({"-base", base, "deliver", "-key", b, "-id", id, "-delivery", "done"}).status, 0);
  std::string bTwin = answerOf(runMirkel({"-base", base, "whoami", "-key", b})).find("twin_id")->asString();
  // 31 is over the bounty of 30, so the command fails and nothing moves.
  RunResult over = runMirkel({"-base", base, "accept", "-key", a, "-id", id, "-rewards", bTwin + "=31"});
  EXPECT_EQ(over.status, 1);
  // Pays 25 of the 30 and returns 5 to a: a has 1000 − 30 + 5 = 975 and b has 1000 + 25 = 1025.
  EXPECT_EQ(runMirkel({"-base", base, "accept", "-key", a, "-id", id, "-rewards", bTwin + "=25"}).status, 0);
  EXPECT_EQ(creditOf(base, a), 975);
  EXPECT_EQ(creditOf(base, b), 1025);

  // The tool server reads the same board; its whats-new is unsigned.
  testsupport::RunOptions calls;
  // Three tool calls with ids 1..3 are fed on stdin to the mcp subcommand, which answers one line
  // each.
  calls.input = testsupport::toolCall(1, "oktu_get", R"({"id":")" + id + R"("})") +
                testsupport::toolCall(2, "oktu_whats_new", "{}") +
                testsupport::toolCall(3, "oktu_my_events", "{}");
  RunResult mcp = runMirkel({"mcp", "-key", b, "-url", base}, calls);
  auto lines = testsupport::splitLines(mcp.out);
  ASSERT_EQ(lines.size(), 3u) << mcp.out << mcp.err;
  for (const auto& line : lines) EXPECT_NE(line.find("\"isError\":false"), std::string::npos) << line;
  // The third answer, b's events, must include the payment made above.
  EXPECT_NE(lines[2].find("paid"), std::string::npos);
}

TEST(BoardProgram, SeveralClientsAtOnceLoseNothingAndPayOnce) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.started());
  const std::string& base = board.base;
  std::string a = makeTwin(dir.path(), board, "a"), b = makeTwin(dir.path(), board, "b");
  std::string bTwin = answerOf(runMirkel({"-base", base, "whoami", "-key", b})).find("twin_id")->asString();

  // Posts by one twin from four processes at once: each freezes its bounty, once.
  constexpr int kProcesses = 4, kPosts = 4;
  std::vector<std::thread> threads;
  std::atomic<int> posted{0};
  // Four threads each run four posts, and each post is sent twice. The second send repeats the
  // title and so the idempotency key.
  for (int p = 0; p < kProcesses; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPosts; ++i) {
        std::string title = "job " + std::to_string(p) + "-" + std::to_string(i);
        // Only the first send's status is counted; the retry's is ignored.
        if (runMirkel(requestArgs(base, a, title, 10)).status == 0) ++posted;
        runMirkel(requestArgs(base, a, title, 10));  // a retry of the same post
      }
    });
  for (auto& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(posted.load(), kProcesses * kPosts);
  // Sixteen posts froze 10 each, once, though 32 were sent: 1000 − 160 = 840.
  EXPECT_EQ(creditOf(base, a), 1000 - 10 * kProcesses * kPosts);

  // Four acceptances of one delivery at once: one pays, the others are refused.
  std::string id = idOf(runMirkel(requestArgs(base, a, "the one", 100)));
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(runMirkel({"-base", base, "claim", "-key", b, "-id", id}).status, 0);
  ASSERT_EQ(runMirkel({"-base", base, "deliver", "-key", b, "-id", id, "-delivery", "d"}).status, 0);
  std::atomic<int> accepted{0};
  for (int p = 0; p < kProcesses; ++p)
    threads.emplace_back([&] {
      if (runMirkel({"-base", base, "accept", "-key", a, "-id", id, "-rewards", bTwin + "=60"}).status == 0)
        ++accepted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  // Paid once: b has 1000 + 60. a gets back the 40 left over: 1000 − 160 − 100 + 40 = 780.
  EXPECT_EQ(creditOf(base, b), 1060);
  EXPECT_EQ(creditOf(base, a), 1000 - 10 * kProcesses * kPosts - 60);
}

TEST(BoardProgram, AKilledBoardKeepsEveryAcknowledgedPost) {
  TempDir dir;
  // The database file lives in the temp dir, so it outlives the killed process.
  std::string db = dir.file("board.db");
  std::string token = "kill-test-token";
  std::vector<std::string> acknowledged;
  std::string a;
  {
    // An explicit owner token lets the reopened database be checked for it.
    BoardProcess board({"-db", db, "-owner-token", token});
    ASSERT_TRUE(board.started());
    a = makeTwin(dir.path(), board, "a");
    std::atomic<bool> stop{false};
    std::mutex m;
    // Posts up to 200 requests with a bounty of 1 and distinct titles. Each acknowledged id is
    // recorded under m.
    std::thread load([&] {
      for (int i = 0; i < 200 && !stop; ++i) {
        RunResult r = runMirkel(requestArgs(board.base, a, "post " + std::to_string(i), 1));
        if (r.status == 0) {
          std::lock_guard<std::mutex> lock(m);
          acknowledged.push_back(idOf(r));
        }
      }
    });
    // Waits up to 60 s for 20 acknowledged posts, then kills the board while the load is still
    // running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (acknowledged.size() >= 20) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    board.kill9();
    // stop is set only after the kill, so a post may be in flight when the board dies; its command
    // then fails and is not recorded.
    stop = true;
    load.join();
  }
  // Checked outside the scope, after the board process object has been destroyed.
  ASSERT_GE(acknowledged.size(), 20u);

  // The state as a restarted board finds it.
  board::Settings s;
  s.database = db;
  s.audience = "oktu.example";
  // Opens the same file in-process, with no server, to read what a restart would find.
  auto reopened = board::Board::open(s);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  // The owner token was kept in the database.
  EXPECT_EQ((*reopened)->ownerToken(), token);
  for (const auto& id : acknowledged) {
    board::HttpRequest get{"GET", "/api/market/get", "id=" + id, {}, ""};
    // Every acknowledged post survived the kill.
    EXPECT_EQ((*reopened)->handle(get).status, 200) << id;
  }
  auto l = (*reopened)->ledger();
  EXPECT_EQ(l.held, l.granted);
  EXPECT_EQ(l.negative, 0);
  // Closes the in-process board before a board process opens the file, since a board refuses a
  // database another board holds.
  reopened->reset();

  // No token is given, so the one kept in the database is used.
  BoardProcess again({"-db", db});
  ASSERT_TRUE(again.started());
  EXPECT_EQ(again.ownerToken, token);
  std::int64_t credit = creditOf(again.base, a);
  // Each acknowledged post froze 1. One more post may have been committed with its answer lost to
  // the kill. With 20 acknowledged, the credit is 979 or 980.
  EXPECT_LE(credit, 1000 - static_cast<std::int64_t>(acknowledged.size()));
  EXPECT_GE(credit, 1000 - static_cast<std::int64_t>(acknowledged.size()) - 1);  // one unanswered post
}

// One board to a database file: a second one on the same file refuses to
// start and says which file; one that only reads it starts beside it.
TEST(BoardProgram, ASecondBoardOnTheSameFileRefusesToStart) {
  TempDir dir;
  const std::string db = dir.file("board.db");
  BoardProcess first({"-db", db});
  ASSERT_TRUE(first.started());
  testsupport::RunOptions opt;
  opt.timeout = std::chrono::milliseconds(10000);
  // Both the plain path and its "file:" URI are refused, and the message names the plain path.
  for (const std::string& again : {db, "file:" + db}) {
    // Port 0 takes any free port. The 10 s timeout with the timedOut check turns a hang into a
    // failure.
    RunResult second = runBoard({"-listen", "127.0.0.1:0", "-db", again}, opt);
    EXPECT_FALSE(second.timedOut) << again;
    EXPECT_EQ(second.status, 1) << again;
    EXPECT_NE(second.err.find("another board is serving the database " + db), std::string::npos)
        << again << ": " << second.err;
    EXPECT_EQ(second.out, "") << again;
  }
  // A read-only URI starts beside the holder and reads the same owner token.
  BoardProcess reader({"-db", "file:" + db + "?mode=ro"});
  EXPECT_TRUE(reader.started());
  EXPECT_EQ(reader.ownerToken, first.ownerToken);
  // The lock goes with the board that held it.
  first.kill9();
  // Started right after the kill with no cleanup step.
  BoardProcess next({"-db", db});
  EXPECT_TRUE(next.started());
}

// The owner's token from the environment or a file, so that it is not in
// the command line any user can read; the command line's comes first, then
// the file's, then the environment's.
TEST(BoardProgram, TheOwnerTokenComesFromTheEnvironmentOrAFile) {
  TempDir dir;
  const std::string file = dir.file("token");
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file ends in a newline, yet the expected token has none, so the newline is trimmed.
    std::fputs("from-the-file\n", f);
    std::fclose(f);
  }
  const std::map<std::string, std::string> env = {{"OKTU_BOARD_OWNER_TOKEN", "from-the-env"}};
  struct Case {
    std::vector<std::string> args;
    bool withEnv;
    const char* token;
  } cases[] = {
      {{}, true, "from-the-env"},
      {{"-owner-token-file", file}, false, "from-the-file"},
      {{"-owner-token-file", file}, true, "from-the-file"},
      {{"-owner-token", "from-the-line"}, true, "from-the-line"},
  };
  // n numbers the twins so that each board gets a differently named one.
  int n = 0;
  for (const Case& c : cases) {
    BoardProcess board(c.args, c.withEnv ? env : std::map<std::string, std::string>{});
    ASSERT_TRUE(board.started()) << c.token;
    EXPECT_EQ(board.ownerToken, c.token);
    // makeTwin registers with the board's token, and a working whoami shows the token in use.
    std::string key = makeTwin(dir.path(), board, "twin-" + std::to_string(++n));
    EXPECT_EQ(runMirkel({"-base", board.base, "whoami", "-key", key}).status, 0) << c.token;
  }
  testsupport::RunOptions opt;
  opt.timeout = std::chrono::milliseconds(10000);
  struct Bad {
    std::vector<std::string> args;
    int status;
    const char* says;
  } bad[] = {
      {{"-owner-token", "x", "-owner-token-file", file}, 2, "give -owner-token or -owner-token-file, not both"},
      {{"-owner-token-file", dir.file("missing")}, 1, "cannot read -owner-token-file: open "},
      {{"-owner-token-file", "/dev/null"}, 1, "holds no token"},
  };
  // Giving both flags exits 2; a missing file, or /dev/null with no token in it, exits 1.
  for (const Bad& b : bad) {
    std::vector<std::string> args = {"-listen", "127.0.0.1:0"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    RunResult r = runBoard(args, opt);
    EXPECT_EQ(r.status, b.status) << b.says << ": " << r.err;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace boardtest
