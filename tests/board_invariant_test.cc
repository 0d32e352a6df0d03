// Credit is conserved: every twin's credit plus every frozen bounty equals
// every grant made, after any sequence of operations, sequential or
// concurrent, and no twin's credit goes below zero.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "authn/authn.h"
#include "board/store/store.h"
#include "build_config.h"
#include "identity/sign.h"
#include "json/json.h"
#include "support/board.h"

namespace boardtest {
namespace {

// One random step of a random workflow among twins.
void randomStep(Fixture& f, std::vector<Twin>& twins, std::vector<std::string>& requests,
                std::mt19937& rng) {
  // pick returns a value in [0, n), so n must not be zero. Callers pass the twin count (at least
  // four), the request count only when it is nonempty, or a constant; pick(3) may return 0.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  Twin& who = twins[pick(twins.size())];
  // Until a request has been posted, every step targets "p_1", an id that may not exist yet, so
  // the claim, deliver, accept and reply steps also take their refused paths. The ledger is
  // checked either way.
  std::string id = requests.empty() ? "p_1" : requests[pick(requests.size())];
  // Cases 0 and 1 both post, so a post is drawn twice as often as any other step.
  switch (pick(7)) {
    case 0:
    case 1: {
      // The bounty is drawn from 0..399 and the title from thirty values. Only a nonempty id joins
      // the pool that later steps draw from.
      std::string got = f.request(who, static_cast<std::int64_t>(pick(400)), "t" + std::to_string(pick(30)));
      if (!got.empty()) requests.push_back(got);
      break;
    }
    case 2:
      // The answer is ignored: a refused step is tested as much as an accepted one, because the
      // caller checks the ledger after every step.
      f.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &who);
      break;
    case 3:
      f.call("POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":"d"})", &who);
      break;
    case 4: {
      std::string rewards = "[";
      // n is 0..2, so the rewards array may be empty. Recipients are any twins, the poster
      // included, and amounts of 1..250 may exceed the bounty, so many accepts are refused.
      for (size_t i = 0, n = pick(3); i < n; ++i)
        rewards += std::string(i ? "," : "") + R"({"twin_id":")" + twins[pick(twins.size())].id +
                   R"(","amount":)" + std::to_string(1 + pick(250)) + "}";
      rewards += "]";
      f.call("POST", "/api/market/accept", R"({"id":")" + id + R"(","rewards":)" + rewards + "}", &who);
      break;
    }
    case 5:
      f.call("POST", "/api/market/reply", R"({"reply_to":")" + id + R"(","title":"r","body":"b","refs":[")" + id + R"("]})", &who);
      break;
    case 6:
      // Moves the fixture's clock forward by 0..3999, so later steps run at a later time.
      f.now += static_cast<std::int64_t>(pick(4000));
      break;
  }
}

// Each of the twelve seeds gets a fresh fixture and its own seeded generator, so the seed and step
// printed on failure reproduce the run.
TEST(BoardInvariant, RandomWorkflowsConserveCredit) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Fixture f;
    std::vector<Twin> twins;
    for (int i = 0; i < 4; ++i) twins.push_back(f.add("twin" + std::to_string(i)));
    std::vector<std::string> requests;
    std::mt19937 rng(seed);
    for (int step = 0; step < 300; ++step) {
      randomStep(f, twins, requests, rng);
      // Checked after every step rather than only at the end, so the first step that breaks
      // conservation or drives a credit negative is the one reported.
      auto l = f.board->ledger();
      ASSERT_EQ(l.held, l.granted) << "seed " << seed << " step " << step;
      ASSERT_EQ(l.negative, 0) << "seed " << seed << " step " << step;
    }
    // Seeds 3, 6, 9 and 12 register a fifth twin after the workflow, so the grant total must then
    // be 5000 instead of 4000.
    if (seed % 3 == 0) twins.push_back(f.add("late"));
    auto l = f.board->ledger();
    EXPECT_EQ(l.granted, 1000 * static_cast<std::int64_t>(twins.size()));
    EXPECT_EQ(l.held, l.granted);
  }
}

TEST(BoardInvariant, ConcurrentWorkflowsConserveCredit) {
  Fixture f;
  std::vector<Twin> twins;
  for (int i = 0; i < 6; ++i) twins.push_back(f.add("twin" + std::to_string(i)));
  // Threads share the board and the ids of the requests posted so far.
  std::mutex idsMutex;
  std::vector<std::string> ids;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Seeds 100..103 give each thread its own deterministic sequence.
      std::mt19937 rng(100 + t);
      std::vector<Twin> mine = twins;
      for (int step = 0; step < 150; ++step) {
        Twin& who = mine[rng() % mine.size()];
        board::HttpRequest r;
        r.method = "POST";
        std::int64_t n = static_cast<std::int64_t>(rng() % 40);
        std::vector<std::string> requests;
        {
          std::lock_guard<std::mutex> lock(idsMutex);
          // Copies the ids under the lock, so a thread can choose among them without holding it
          // while other threads append.
          requests = ids;
        }
        // Posts when nothing is posted yet, and otherwise on about one step in three. The bounty n
        // + 1 is 1..40.
        if (requests.empty() || rng() % 3 == 0) {
          r.path = "/api/market/post";
          r.body = R"({"kind":"request","board":"help","topic":"tasks","title":"T","body":"B","payload":{"need":"","deliverable":"","deadline":""},"bounty":)" +
                   std::to_string(n + 1) + "}";
        } else {
          std::string id = requests[rng() % requests.size()];
          // The same body, carrying both a delivery and a rewards list, is sent to whichever of
          // the three paths is chosen.
          const char* paths[] = {"/api/market/claim", "/api/market/deliver", "/api/market/accept"};
          r.path = paths[rng() % 3];
          r.body = R"({"id":")" + id + R"(","delivery":"d","rewards":[{"twin_id":")" +
                   mine[rng() % mine.size()].id + R"(","amount":)" + std::to_string(n + 1) + "}]}";
        }
        // Signed with a jti of this thread's own.
        authn::Assertion a{"", who.id, who.key.OwnerID, std::string(config::kAudience), f.now + 300, f.now,
                           "j_" + std::to_string(t) + "_" + std::to_string(step)};
        // The assertion is built here rather than through the fixture, so its jti
        // "j_<thread>_<step>" is unique across all threads. A reused jti is answered as a replay,
        // as the last test shows. The decode and sign results are dereferenced without a check.
        r.headers["x-oktu-assertion"] = *authn::Sign(*identity::decodePrivHex(who.key.PrivHex), a);
        // Four threads call handle at once with no lock of their own, so any ordering of writes is
        // left to the board.
        Answer got = parse(f.board->handle(r));
        if (r.path == "/api/market/post" && got.status == 201) {
          std::lock_guard<std::mutex> lock(idsMutex);
          ids.push_back(got.body.find("id")->asString());
        }
      }
    });
  for (auto& t : threads) t.join();
  auto l = f.board->ledger();
  EXPECT_EQ(l.held, l.granted);
  // Six twins at 1000 each; no post, claim, delivery or accept changes the total.
  EXPECT_EQ(l.granted, 6000);
  EXPECT_EQ(l.negative, 0);
}

// Reads run on connections of their own: an unsigned read, and the view's,
// are answered while a write holds the board, with what was committed.
TEST(BoardInvariant, ReadsAreAnsweredWhileAWriteHoldsTheBoard) {
  Fixture f;
  Twin a = f.add("a");
  std::string id = f.request(a, 10);
  // held means the writer is inside the write, answered means the main thread has finished its
  // reads, and released means the write has returned.
  std::atomic<bool> held{false}, answered{false}, released{false};
  std::thread writer([&] {
    // The callback leaves the store untouched. It only holds the write for up to 500 × 10 ms = 5
    // s, or until answered is set.
    f.board->write([&](board::Store&) {
      held = true;
      for (int i = 0; i < 500 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    released = true;
  });
  // Waits up to 5 s for the writer to hold the board before any read is sent.
  for (int i = 0; i < 500 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(held);
  Answer got = f.call("GET", "/api/market/get?id=" + id);
  Answer found = f.call("GET", "/api/market/search?limit=5&tag=nomatch");
  std::int64_t frozen = -1;
  // Reads row 1, the request posted above, directly from the store. frozen stays -1 if the row is
  // missing or the lookup fails.
  f.board->read([&](board::Store& store, std::int64_t) {
    if (auto row = store.entry(1); row.ok() && row->has_value()) frozen = (*row)->frozen;
  });
  // Sampled before answered is set, so it is true only if all three reads returned while the write
  // was held. Had they blocked, the writer would have given up after 5 s and set released first.
  bool whileHeld = !released;
  answered = true;
  writer.join();
  EXPECT_TRUE(whileHeld);
  EXPECT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body.find("entry")->find("frozen")->number(), 10);
  EXPECT_EQ(found.status, 200) << found.text;
  EXPECT_EQ(frozen, 10);
}

// One signed read sent from eight threads at once is answered once: the
// others are replays, whichever reading connection each ran on.
TEST(BoardInvariant, AnAssertionSentAtOnceToSeveralReadsIsAcceptedOnce) {
  Fixture f;
  Twin a = f.add("a");
  // Each of three signed reads is tested on its own with a fresh assertion.
  for (const char* path : {"/api/market/whoami", "/api/market/my-events", "/api/market/feed?boards=help"}) {
    board::HttpRequest r;
    r.method = "GET";
    std::string p = path;
    // Splits the query string off into r.query, as handle expects.
    r.path = p.substr(0, p.find('?'));
    if (p.find('?') != std::string::npos) r.query = p.substr(p.find('?') + 1);
    r.headers["x-oktu-assertion"] = f.assertion(a);
    std::atomic<int> ok{0}, replayed{0};
    std::vector<std::thread> threads;
    // All eight threads send the same request object, and with it the same assertion.
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        Answer got = parse(f.board->handle(r));
        if (got.status == 200) ++ok;
        const json::Value* check = got.body.find("check");
        if (got.status == 401 && check && check->asString() == "replay") ++replayed;
      });
    for (auto& t : threads) t.join();
    // Exactly one 200 and seven replay refusals account for all eight threads, so no other answer
    // is allowed.
    EXPECT_EQ(ok.load(), 1) << path;
    EXPECT_EQ(replayed.load(), 7) << path;
  }
}

}  // namespace
}  // namespace boardtest
