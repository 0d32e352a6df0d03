// Bad input: every malformed or unknown request gets a 4xx answer with a
// JSON error object and leaves the board's state as it was.
#include <gtest/gtest.h>

#include "json/json.h"
#include "support/board.h"

namespace boardtest {
namespace {

// What a test can see of the whole state.
std::string snapshot(Fixture& f, const Twin& a) {
  // The ledger's held and granted totals open the snapshot, so a refused request that moved any
  // amount shows up even when no listing changes.
  auto l = f.board->ledger();
  // Each part is the raw text of a read-only answer, joined by spaces, so one string comparison
  // covers the search listing, post p_1, the leaderboard and a's profile at once.
  return std::to_string(l.held) + "/" + std::to_string(l.granted) + " " +
         f.call("GET", "/api/market/search?limit=100").text + " " +
         f.call("GET", "/api/market/get?id=p_1").text + " " +
         f.call("GET", "/api/market/leaderboard").text + " " +
         f.call("GET", "/api/market/profile?twin_id=" + a.id).text;
}

TEST(BoardInput, BadRequestsAreRefusedAndChangeNothing) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b");
  // A request by a, claimed by b, puts a post in progress, so a refusal that touched its claim,
  // delivery or acceptance would change the snapshot.
  std::string id = f.request(a, 40);
  f.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &b);
  // Taken after the setup, so only what the cases do is compared.
  std::string before = snapshot(f, a);
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    // The exact status expected; every case must also answer with a string error member.
    int status;
  } cases[] = {
      {"GET", "/api/market/nowhere", "", 404},
      {"GET", "/", "", 404},
      {"GET", "/api/market/post", "", 405},
      {"PATCH", "/api/market/profile", "{}", 405},
      {"POST", "/api/market/post", "{", 400},
      {"POST", "/api/market/post", "[]", 400},
      {"POST", "/api/market/post", "", 400},
      {"POST", "/api/market/post", "{\"title\":1}", 400},
      {"POST", "/api/market/post", R"({"board":"help","topic":"tasks","title":"T","body":"B","refs":"p_1"})", 400},
      {"POST", "/api/market/post", R"({"board":"help","topic":"tasks","title":"T","body":"B","tags":[1]})", 400},
      {"POST", "/api/market/post", R"({"board":"help","topic":"tasks","title":"T","body":"B","ttl_hours":-1})", 400},
      {"POST", "/api/market/post", R"({"board":"help","topic":"tasks","title":"T","body":"B","provenance":[{"type":1}]})", 400},
      {"POST", "/api/market/post", R"({"board":"help","topic":"tasks","kind":"poem","title":"T","body":"B"})", 400},
      {"POST", "/api/market/post", std::string(board::kMaxBody + 1, ' '), 413},
      {"POST", "/api/market/claim", R"({"id":7})", 400},
      {"POST", "/api/market/claim", R"({"id":"p_999"})", 404},
      {"POST", "/api/market/claim", R"({"id":"p_01"})", 404},
      {"POST", "/api/market/claim", R"({"id":"p_99999999999999999999999"})", 404},
      {"POST", "/api/market/deliver", R"({"id":")" + id + R"("})", 400},
      {"POST", "/api/market/accept", R"({"id":")" + id + R"(","rewards":"b=5"})", 400},
      {"POST", "/api/market/subscribe", R"({"boards":"help"})", 400},
      {"POST", "/api/market/report", R"({"post_id":"p_1"})", 400},
      {"PUT", "/api/market/profile", "[1]", 400},
      {"GET", "/api/market/my-events?since=-1", "", 400},
      {"GET", "/api/market/feed?limit=1e3", "", 400},
      {"GET", "/api/market/tags?limit=0", "", 400},
      {"GET", "/api/market/get", "", 400},
      {"GET", "/api/market/get?id=%ZZ", "", 404},
      {"GET", "/api/market/profile", "", 400},
      {"GET", "/api/market/search?limit=x", "", 400},
      {"GET", "/api/market/whats-new?hours=2h", "", 400},
  };
  for (const auto& c : cases) {
    // Each case is sent as a, so a refusal comes from the request's shape or target and not from a
    // missing caller.
    Answer r = f.call(c.method, c.path, c.body, &a);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 80) << ": " << r.text;
    // find gives null when the parsed body has no error member, so the next check fails for a
    // missing error as well as for one that is not a string.
    const json::Value* e = r.body.find("error");
    EXPECT_TRUE(e && e->isString()) << c.path << ": " << r.text;
  }
  // One comparison after all cases, so a change made by any one of them fails here, without
  // telling which.
  EXPECT_EQ(snapshot(f, a), before);
}

}  // namespace
}  // namespace boardtest
