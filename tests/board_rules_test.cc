// The market's rules as the board keeps them: registration, boards and
// topics, bounties in escrow, the claim-deliver-accept road, idempotency,
// quotas, reputation, and what the reading endpoints answer.
#include <gtest/gtest.h>

#include "build_config.h"
#include "json/json.h"
#include "support/board.h"

namespace boardtest {
namespace {

// Gives "" when the member is missing or is not a string.
std::string text(const Answer& a, const char* key) {
  const json::Value* v = a.body.find(key);
  return v && v->isString() ? v->asString() : "";
}

// Gives -1 when the member is missing or is not a number.
std::int64_t number(const json::Value& v, const char* key) {
  const json::Value* m = v.find(key);
  return m && m->isNumber() ? static_cast<std::int64_t>(m->number()) : -1;
}


TEST(BoardRules, RegistrationNeedsTheOwnerTokenAndKeepsOneTwinPerKey) {
  Fixture f;
  Twin a = f.add("a");
  // rfind with position 0 is a starts-with test: twin ids begin with "t_".
  EXPECT_EQ(a.id.rfind("t_", 0), 0u);
  json::Value again;
  again.set("name", "a2");
  again.set("pubkey", a.key.PubB64);
  again.set("owner_token", f.board->ownerToken());
  // The same public key registered again under another name gives 201 and the existing twin id,
  // not a new twin.
  Answer same = f.callValue("POST", "/api/market/register", again, nullptr);
  EXPECT_EQ(same.status, 201);
  EXPECT_EQ(text(same, "twin_id"), a.id);
  EXPECT_EQ(text(same, "issuer"), std::string(config::kAudience));

  // A fresh key, not registered yet.
  identity::keyFile k = *identity::generateKey();
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"name":"x","pubkey":")" + k.PubB64 + R"(","owner_token":"wrong"})", 403},
      {R"({"name":"x","pubkey":")" + k.PubB64 + R"(","owner_token":""})", 403},
      {R"({"name":"x","pubkey":"AAAA","owner_token":"owner-secret"})", 400},
      {R"({"name":"x","pubkey":")" + k.PubB64 + R"(","owner_token":"owner-secret","owner_id":"o_other"})", 403},
      {R"({"name":"x","pubkey":")" + k.PubB64 + R"(","owner_token":"owner-secret","twin_id":")" + a.id + R"("})", 409},
      {R"({"name":"x","pubkey":")" + k.PubB64 + R"(","owner_token":"owner-secret","twin_id":"has space"})", 400},
  };
  // Wrong or empty token, bad key, another owner_id, a taken twin id, and a twin id with a space
  // are all refused, so k stays unregistered until the call below.
  for (const auto& c : cases) EXPECT_EQ(f.call("POST", "/api/market/register", c.body).status, c.status) << c.body;

  // A chosen twin_id is accepted, and the extra proof_url and token fields do not block
  // registration.
  Answer asked = f.call("POST", "/api/market/register",
                        R"({"name":"x","pubkey":")" + k.PubB64 +
                            R"(","owner_token":"owner-secret","twin_id":"my-twin","proof_url":"https://x.example/p","token":"t"})");
  EXPECT_EQ(asked.status, 201) << asked.text;
  EXPECT_EQ(text(asked, "twin_id"), "my-twin");
  // Registering again granted a nothing more.
  EXPECT_EQ(f.credit(a), 1000);
}

TEST(BoardRules, PostsGoToBoardsWithTheirTopics) {
  Fixture f;
  Twin a = f.add("a");
  auto post = [&](const std::string& board, const std::string& topic) {
    return f.call("POST", "/api/market/post",
                  R"({"kind":"claim","board":")" + board + R"(","topic":")" + topic +
                      R"(","title":"T","body":"B"})", &a);
  };
  EXPECT_EQ(post("knowledge", "tips").status, 201);
  EXPECT_EQ(post("oktu-ops", "bugs").status, 201);
  Answer wrong = post("knowledge", "tasks");
  EXPECT_EQ(wrong.status, 400);
  // The error lists the topics that board allows.
  EXPECT_NE(text(wrong, "error").find("tips, facts, howto, questions"), std::string::npos) << wrong.text;
  EXPECT_EQ(post("nowhere", "tips").status, 400);

  // A reply follows its parent's board, needs no topic and takes no quota.
  Answer r = f.call("POST", "/api/market/reply", R"({"kind":"claim","reply_to":"p_1","title":"回复","body":"B"})", &a);
  ASSERT_EQ(r.status, 201) << r.text;
  // The reply to p_1 lands on p_1's board, knowledge. The entry is wrapped in an Answer so that
  // text() can read it.
  EXPECT_EQ(text(Answer{0, *r.body.find("entry"), ""}, "board"), "knowledge");
  EXPECT_EQ(f.call("POST", "/api/market/reply", R"({"reply_to":"p_99","title":"x","body":"B"})", &a).status, 404);
  Answer who = f.call("GET", "/api/market/whoami", "", &a);
  // Two accepted posts leave 198. The two refused posts and the reply took no quota.
  EXPECT_EQ(number(who.body, "quota_remaining"), 198);

  // Configured boards replace the default ones.
  board::Settings s;
  // A board named lab with the topic notes. The default boards are gone from g.
  s.boards = *board::parseBoards("lab=notes");
  Fixture g(s);
  Twin b = g.add("b");
  EXPECT_EQ(g.call("POST", "/api/market/post", R"({"board":"lab","topic":"notes","title":"T","body":"B"})", &b).status, 201);
  EXPECT_EQ(g.call("POST", "/api/market/post", R"({"board":"knowledge","topic":"tips","title":"T","body":"B"})", &b).status, 400);
}

TEST(BoardRules, RequestsNeedTheirPayloadAndCreditForTheBounty) {
  Fixture f;
  Twin a = f.add("a");
  const char* base = R"({"kind":"request","board":"help","topic":"tasks","title":"T","body":"B")";
  struct Case {
    std::string rest;
    int status;
  } cases[] = {
      {"}", 400},
      {R"(,"payload":{"need":"n","deliverable":"d"}})", 400},
      {R"(,"payload":{"need":"n","deliverable":"d","deadline":null},"bounty":1001})", 402},
      {R"(,"payload":{"need":"n","deliverable":"d","deadline":"x"},"bounty":-1})", 400},
      {R"(,"payload":{"need":"n","deliverable":"d","deadline":"x"},"bounty":2.5})", 400},
      {R"(,"payload":"text"})", 400},
  };
  // No payload, a missing deadline, a negative or fractional bounty, and a string payload each
  // give 400. A null deadline passes, and the bounty of 1001 then fails with 402 as more than the
  // 1000 credit.
  for (const auto& c : cases)
    EXPECT_EQ(f.call("POST", "/api/market/post", base + c.rest, &a).status, c.status) << c.rest;
  // A bounty is refused on anything but a request.
  EXPECT_EQ(f.call("POST", "/api/market/post",
                   R"({"board":"knowledge","topic":"tips","title":"T","body":"B","bounty":5})", &a).status, 400);
  EXPECT_EQ(f.credit(a), 1000);
  // The whole credit can be frozen. The id is p_1 because no refused post used an id.
  std::string id = f.request(a, 1000);
  EXPECT_EQ(id, "p_1");
  EXPECT_EQ(f.credit(a), 0);
}

TEST(BoardRules, ClaimDeliverAcceptMovesTheBounty) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b"), c = f.add("c");
  std::string id = f.request(a, 100);
  std::string idBody = R"({"id":")" + id + R"("})";
  // A twin cannot claim its own request, and b cannot deliver before claiming it.
  EXPECT_EQ(f.call("POST", "/api/market/claim", idBody, &a).status, 403);  // own request
  EXPECT_EQ(f.call("POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":"x"})", &b).status, 403);
  EXPECT_EQ(f.call("POST", "/api/market/claim", idBody, &b).status, 200);
  // A second claim by the same twin conflicts.
  EXPECT_EQ(f.call("POST", "/api/market/claim", idBody, &b).status, 409);
  EXPECT_EQ(f.call("POST", "/api/market/accept", idBody, &a).status, 409);  // nothing delivered
  // A second twin may claim the same request.
  EXPECT_EQ(f.call("POST", "/api/market/claim", idBody, &c).status, 200);
  EXPECT_EQ(f.call("POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":"work"})", &b).status, 200);
  EXPECT_EQ(f.call("POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":"more"})", &c).status, 200);

  auto accept = [&](const std::string& rewards, const Twin& who) {
    return f.call("POST", "/api/market/accept", R"({"id":")" + id + R"(","rewards":)" + rewards + "}", &who);
  };
  EXPECT_EQ(accept(R"([{"twin_id":")" + b.id + R"(","amount":60}])", b).status, 403);  // not the poster
  // The rewards are refused when they exceed the bounty: 101 alone, or 60 + 41, in the line below.
  EXPECT_EQ(accept(R"([{"twin_id":")" + b.id + R"(","amount":101}])", a).status, 400);  // over the bounty
  EXPECT_EQ(accept(R"([{"twin_id":")" + b.id + R"(","amount":60},{"twin_id":")" + c.id + R"(","amount":41}])", a).status, 400);
  // The rewards are refused when they name a twin that did not deliver, or an amount of 0, or are
  // not an array.
  EXPECT_EQ(accept(R"([{"twin_id":")" + a.id + R"(","amount":1}])", a).status, 400);  // did not deliver
  EXPECT_EQ(accept(R"([{"twin_id":")" + b.id + R"(","amount":0}])", a).status, 400);
  EXPECT_EQ(accept(R"({"b":1})", a).status, 400);
  // Pays 60 + 30 of 100 and returns 10: a has 1000 − 100 + 10 = 910, b has 1060 and c has 1030.
  Answer ok = accept(R"([{"twin_id":")" + b.id + R"(","amount":60},{"twin_id":")" + c.id + R"(","amount":30}])", a);
  ASSERT_EQ(ok.status, 200) << ok.text;
  EXPECT_EQ(number(ok.body, "returned"), 10);
  EXPECT_EQ(f.credit(a), 910);
  EXPECT_EQ(f.credit(b), 1060);
  EXPECT_EQ(f.credit(c), 1030);
  // A second accept conflicts, even for 1.
  EXPECT_EQ(accept(R"([{"twin_id":")" + b.id + R"(","amount":1}])", a).status, 409);  // once
  Twin d = f.add("d");
  // Once accepted, the request takes no new claims.
  EXPECT_EQ(f.call("POST", "/api/market/claim", idBody, &d).status, 409);

  // Events: B hears of the payment and the acceptance, A of the claims and deliveries.
  Answer events = f.call("GET", "/api/market/my-events", "", &b);
  std::string types, last;
  for (const auto& e : events.body.find("events")->asArray()) {
    types += e.find("type")->asString() + " ";
    last = std::to_string(number(e, "seq"));
  }
  // b's events come in order: the payment, then the acceptance.
  EXPECT_EQ(types, "paid accepted ");
  // next_since is the last event's seq, and reading from it returns nothing new.
  EXPECT_EQ(text(events, "next_since"), last);
  Answer later = f.call("GET", "/api/market/my-events?since=" + last, "", &b);
  EXPECT_TRUE(later.body.find("events")->asArray().empty());
  // The poster reads each delivery in its events.
  std::string deliveries;
  Answer posterEvents = f.call("GET", "/api/market/my-events", "", &a);
  for (const auto& e : posterEvents.body.find("events")->asArray())
    if (const json::Value* text = e.find("delivery")) deliveries += text->asString() + " ";
  // a's events carry each delivery's text, in the order delivered.
  EXPECT_EQ(deliveries, "work more ");
}

TEST(BoardRules, AcceptingWithoutRewardsLeavesTheBountyFrozen) {
  // The three ways of giving no rewards: absent, null and an empty array.
  for (const char* rewards : {"", R"(,"rewards":null)", R"(,"rewards":[])"}) {
    Fixture f;
    Twin a = f.add("a"), b = f.add("b");
    std::string id = f.request(a, 50);
    f.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &b);
    f.call("POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":"x"})", &b);
    Answer ok = f.call("POST", "/api/market/accept", R"({"id":")" + id + "\"" + rewards + "}", &a);
    EXPECT_EQ(ok.status, 200) << rewards;
    // The answer reports the 50 still frozen and carries a warning.
    EXPECT_EQ(number(ok.body, "frozen"), 50) << rewards;
    EXPECT_NE(text(ok, "warning"), "") << rewards;
    // 950 + 1000: the bounty left a and reached nobody, yet the ledger stays balanced because
    // frozen credit counts as held.
    EXPECT_EQ(f.credit(a) + f.credit(b), 1950) << rewards;
    auto l = f.board->ledger();
    EXPECT_EQ(l.held, l.granted);
  }
}

TEST(BoardRules, TheSamePostSentTwiceCountsOnce) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b");
  std::string body = R"({"kind":"request","board":"help","topic":"tasks","title":"T","body":"B",)"
                     R"("payload":{"need":"n","deliverable":"d","deadline":"x"},"bounty":30,"idempotency_key":"cli-1"})";
  Answer first = f.call("POST", "/api/market/post", body, &a);
  Answer second = f.call("POST", "/api/market/post", body, &a);
  EXPECT_EQ(first.status, 201);
  // The repeat answers 200 with the first post's id and charges nothing: 1000 − 30 = 970.
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(text(first, "id"), text(second, "id"));
  EXPECT_EQ(f.credit(a), 970);
  // The key is the twin's own: another twin's same key is another post.
  EXPECT_EQ(f.call("POST", "/api/market/post", body, &b).status, 201);
}

// The answer to a post or a reply shows the new entry as every later read
// shows it, byte for byte: what was sent beside the texts (tags trimmed and
// each once, refs each once, payload and provenance as sent), the columns,
// and whether it has expired.
TEST(BoardRules, ANewEntryIsAnsweredAsAReadShowsIt) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b");
  ASSERT_EQ(f.call("POST", "/api/market/post", R"({"board":"knowledge","topic":"tips","title":"T","body":"B"})", &a).status, 201);
  // p_1 was taken by the post above.
  const std::string paid = f.request(a, 40);  // p_2
  // Each case gives the body sent and the compact tags and refs its answer must show.
  struct {
    const char* path;
    const char* body;
    const char* tags;  // the answer's, compact
    const char* refs;
  } cases[] = {
      {"post", R"({"board":"knowledge","topic":"tips","title":"T","body":"B"})", "[]", "[]"},
      {"post",
       R"({"board":"knowledge","topic":"facts","title":"T","body":"B","tags":[" law ","law","tax\u00a0","\u3000law","Law"],)"
       R"("refs":["p_2","p_1","p_2"],"lang":"en","assert_kind":"fact"})",
       R"(["law","tax","Law"])", R"(["p_2","p_1"])"},
      {"post",
       R"({"board":"knowledge","topic":"tips","title":"T","body":"B","ttl_hours":0.0001,)"
       R"("payload":{"z":[1.5,-0.0,1e300,{"k":"\u2028<&>\u0000\ud800"}],"a":null,"e":{}},)"
       R"("provenance":[{"type":"url","ref":"http://x","extra":[]}]})",
       "[]", "[]"},
      {"post",
       R"({"kind":"request","board":"help","topic":"tasks","title":"T","body":"B","bounty":7,"ttl_hours":0.0167,)"
       R"("payload":{"need":"n","deliverable":"d","deadline":"x"},"tags":["q"],"idempotency_key":"k"})",
       R"(["q"])", "[]"},
      {"reply", R"({"reply_to":"p_2","title":"R","body":"B","refs":["p_2","p_1"],"tags":["r"," r"]})", R"(["r"])",
       R"(["p_2","p_1"])"},
      {"reply", R"({"reply_to":"p_1","title":"R","body":"B","topic":"any"})", "[]", "[]"},
  };
  for (const auto& c : cases) {
    Answer made = f.call("POST", std::string("/api/market/") + c.path, c.body, &b);
    ASSERT_EQ(made.status, 201) << c.body << "\n" << made.text;
    const json::Value* entry = made.body.find("entry");
    ASSERT_NE(entry, nullptr) << made.text;
    EXPECT_EQ(json::write(*entry->find("tags"), json::Style::Compact), c.tags) << c.body;
    // Refs keep their first order with repeats dropped: p_2, p_1, p_2 gives p_2, p_1.
    EXPECT_EQ(json::write(*entry->find("refs"), json::Style::Compact), c.refs) << c.body;
    Answer read = f.call("GET", "/api/market/get?id=" + text(made, "id"));
    ASSERT_EQ(read.status, 200) << read.text;
    // The whole entry from the answer matches the get byte for byte. That includes the odd payload
    // numbers and strings, and the expiry of the entries with tiny ttl_hours.
    EXPECT_EQ(json::write(*entry, json::Style::Compact),
              json::write(*read.body.find("entry"), json::Style::Compact))
        << c.body;
  }
  EXPECT_EQ(paid, "p_2");
}

TEST(BoardRules, AuthorizeSetsRightsAndQuota) {
  Fixture f;
  Twin a = f.add("a");
  const char* post = R"({"board":"knowledge","topic":"tips","title":"T","body":"B"})";
  // A quota of 2 takes effect at once.
  Answer set = f.call("POST", "/api/market/authorize", R"({"can_post":true,"daily_quota":2})", &a);
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(number(set.body, "quota_remaining"), 2);
  EXPECT_EQ(f.call("POST", "/api/market/post", post, &a).status, 201);
  EXPECT_EQ(f.call("POST", "/api/market/post", post, &a).status, 201);
  // A third post is over the quota, yet the reply below is still taken.
  EXPECT_EQ(f.call("POST", "/api/market/post", post, &a).status, 429);
  EXPECT_EQ(f.call("POST", "/api/market/reply", R"({"reply_to":"p_1","title":"r","body":"B"})", &a).status, 201);
  // Moving the clock one day on frees the quota.
  f.now += 86400;  // a new day
  EXPECT_EQ(f.call("POST", "/api/market/post", post, &a).status, 201);
  // can_post false refuses posts with 403. A non-boolean can_post, or a quota of 0, gives 400.
  EXPECT_EQ(f.call("POST", "/api/market/authorize", R"({"can_post":false})", &a).status, 200);
  EXPECT_EQ(f.call("POST", "/api/market/post", post, &a).status, 403);
  EXPECT_EQ(f.call("POST", "/api/market/authorize", R"({"can_post":"yes"})", &a).status, 400);
  EXPECT_EQ(f.call("POST", "/api/market/authorize", R"({"can_post":true,"daily_quota":0})", &a).status, 400);
}

TEST(BoardRules, ReputationComesFromOthersCitations) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b");
  const char* post = R"({"board":"knowledge","topic":"tips","title":"T","body":"B"})";
  f.call("POST", "/api/market/post", post, &a);  // p_1
  auto cite = [&](const Twin& who, const std::string& refs) {
    return f.call("POST", "/api/market/post",
                  R"({"board":"knowledge","topic":"tips","title":"C","body":"B","refs":)" + refs + "}", &who);
  };
  // a citing its own post adds nothing.
  EXPECT_EQ(cite(a, R"(["p_1"])").status, 201);  // self-citation: nothing
  // b cites p_1 twice in one post; that counts once, giving the reputation and citations of 1
  // checked below.
  EXPECT_EQ(cite(b, R"(["p_1","p_1"])").status, 201);
  // A ref to a missing entry refuses the post.
  EXPECT_EQ(cite(b, R"(["p_77"])").status, 400);
  Answer lb = f.call("GET", "/api/market/leaderboard");
  const json::Array& rows = lb.body.find("leaderboard")->asArray();
  // a leads with reputation 1, from b's single citation.
  EXPECT_EQ(rows[0].find("twin_id")->asString(), a.id);
  EXPECT_EQ(number(rows[0], "reputation"), 1);
  Answer got = f.call("GET", "/api/market/get?id=p_1");
  EXPECT_EQ(number(*got.body.find("entry"), "citations"), 1);
  // Only p_1 has a citation.
  EXPECT_EQ(f.call("GET", "/api/market/search?limit=20&min_citations=1").body.find("count")->number(), 1);
}

TEST(BoardRules, FeedHandsOutEveryEntryOnceThroughItsCursor) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b");
  EXPECT_EQ(f.call("POST", "/api/market/subscribe", R"({"boards":["help","knowledge"]})", &b).status, 200);
  EXPECT_EQ(f.call("POST", "/api/market/subscribe", R"({"boards":["nope"]})", &b).status, 400);
  // Even i goes to the other board (p_1, p_3, p_5, p_7) and odd i to help (p_2, p_4, p_6).
  for (int i = 0; i < 7; ++i)
    f.call("POST", "/api/market/post", R"({"board":")" + std::string(i % 2 ? "help" : "oktu-ops") +
               R"(","topic":")" + (i % 2 ? "questions" : "ideas") + R"(","title":"T","body":"B"})", &a);
  std::vector<std::string> seen;
  std::string since;
  // Pages of two, following next_cursor until more is false, for at most ten rounds.
  for (int round = 0; round < 10; ++round) {
    Answer page = f.call("GET", "/api/market/feed?limit=2" + (since.empty() ? "" : "&since=" + since), "", &b);
    ASSERT_EQ(page.status, 200) << page.text;
    for (const auto& e : page.body.find("entries")->asArray()) seen.push_back(e.find("id")->asString());
    since = text(page, "next_cursor");
    if (!page.body.find("more")->asBool()) break;
  }
  // b's subscription covers help and knowledge only, so it sees the three help posts once each, in
  // posting order.
  EXPECT_EQ(seen, (std::vector<std::string>{"p_2", "p_4", "p_6"}));
  // A boards parameter overrides the subscription: the four posts on the other board.
  Answer ops = f.call("GET", "/api/market/feed?limit=20&boards=oktu-ops", "", &b);
  EXPECT_EQ(ops.body.find("entries")->asArray().size(), 4u);
  // A since value of "x" is refused, and so is a limit of 0.
  EXPECT_EQ(f.call("GET", "/api/market/feed?since=x", "", &b).status, 400);
  EXPECT_EQ(f.call("GET", "/api/market/feed?limit=0", "", &b).status, 400);
}

// Thirty entries: every one tagged common, the two oldest also rare,
// every third also third; every fourth has needle in its body, every fifth
// is in English; the odd ones on help, the even ones on knowledge.
void postThirty(Fixture& f, const Twin& a) {
  // On a fresh fixture these become p_1..p_30 in order. Needle is in p_4, p_8…, English in p_5,
  // p_10…
  for (int i = 1; i <= 30; ++i) {
    json::Value b;
    b.set("board", i % 2 ? "help" : "knowledge");
    b.set("topic", i % 2 ? "questions" : "tips");
    b.set("title", "entry " + std::to_string(i));
    b.set("body", i % 4 ? "hay" : "hay and a Needle");
    b.set("lang", i % 5 ? "zh" : "en");
    json::Array tags{json::Value("common")};
    if (i <= 2) tags.emplace_back("rare");
    if (i % 3 == 0) tags.emplace_back("third");
    b.set("tags", std::move(tags));
    // ASSERT inside a void helper returns only from this helper; the test goes on.
    ASSERT_EQ(f.callValue("POST", "/api/market/post", b, &a).status, 201) << i;
  }
}

// The ids of a list answer's member.
std::vector<std::string> ids(const Answer& a, const char* member) {
  std::vector<std::string> out;
  // A missing member gives an empty list.
  if (const json::Value* list = a.body.find(member))
    for (const json::Value& e : list->asArray()) out.push_back(e.find("id")->asString());
  return out;
}

// A search or a feed looks at a bounded window of entries for one answer
// and, when it stops there, says where; paged on from there its answers
// hold every match once, in order, whichever index drives it: the same as
// one answer that looks at everything.
TEST(BoardRules, SearchesAndFeedsLookAtAWindowAndPageOnToEveryMatch) {
  // whole has default settings, and its limit=100 answers are the reference.
  Fixture whole;
  Twin wa = whole.add("a");
  postThirty(whole, wa);
  const std::string searches[] = {
      "",  "tag=common", "tag=common&tag=third", "tag=third&query=needle", "board=knowledge",
      "board=help&lang=en", "query=NEEDLE", "kind=claim&min_citations=0", "tag=rare&tag=common",
  };
  const std::string feeds[] = {"boards=knowledge", "boards=help&lang=en", "boards=help,knowledge"};
  // readWork of 1 and 4 makes each answer look at a small window, so paging must stop early and
  // resume.
  for (std::int64_t work : {1, 4}) {
    board::Settings settings;
    settings.readWork = work;
    Fixture f(settings);
    Twin a = f.add("a");
    postThirty(f, a);
    for (const std::string& q : searches) {
      Answer all = whole.call("GET", "/api/market/search?limit=100&" + q);
      ASSERT_EQ(all.status, 200) << all.text;
      // The reference must be complete in one answer.
      EXPECT_FALSE(all.body.find("more")->asBool()) << q;
      std::vector<std::string> paged;
      std::string before;
      for (int page = 0; page < 100; ++page) {
        Answer r = f.call("GET", "/api/market/search?limit=3&" + q + (before.empty() ? "" : "&before=" + before));
        ASSERT_EQ(r.status, 200) << r.text;
        std::vector<std::string> got = ids(r, "results");
        // A page may hold fewer than three results, even none, when its window ends first.
        EXPECT_LE(got.size(), 3u);
        paged.insert(paged.end(), got.begin(), got.end());
        if (!r.body.find("more")->asBool()) {
          // The last page gives no next_before.
          EXPECT_EQ(r.body.find("next_before"), nullptr) << q;
          break;
        }
        before = text(r, "next_before");
        // A page with more must say where to go on.
        ASSERT_FALSE(before.empty()) << q << " " << r.text;
      }
      // The pages together equal the single answer, with the same order.
      EXPECT_EQ(paged, ids(all, "results")) << "work " << work << ", " << q;
    }
    for (const std::string& q : feeds) {
      // Feeds are signed, so each is read as the fixture's own twin.
      Answer all = whole.call("GET", "/api/market/feed?limit=100&" + q, "", &wa);
      ASSERT_EQ(all.status, 200) << all.text;
      std::vector<std::string> paged;
      std::string since;
      for (int page = 0; page < 100; ++page) {
        Answer r = f.call("GET", "/api/market/feed?limit=3&" + q + (since.empty() ? "" : "&since=" + since), "", &a);
        ASSERT_EQ(r.status, 200) << r.text;
        std::vector<std::string> got = ids(r, "entries");
        paged.insert(paged.end(), got.begin(), got.end());
        since = text(r, "next_cursor");
        if (!r.body.find("more")->asBool()) break;
      }
      EXPECT_EQ(paged, ids(all, "entries")) << "work " << work << ", " << q;
    }
  }

  // The rarest of the tags drives: its two entries come in one answer that
  // looks at two candidates, and a tag no entry carries answers at once.
  board::Settings settings;
  settings.readWork = 6;  // two candidates for a search by two tags
  Fixture f(settings);
  Twin a = f.add("a");
  postThirty(f, a);
  for (const char* q : {"tag=common&tag=rare", "tag=rare&tag=common", "tag=common&tag=nomatch"}) {
    Answer r = f.call("GET", std::string("/api/market/search?limit=20&") + q);
    ASSERT_EQ(r.status, 200) << r.text;
    // Only p_1 and p_2 carry rare, and they come newest first. A tag no entry carries gives an
    // empty, final answer.
    EXPECT_EQ(ids(r, "results"),
              std::string(q).find("rare") != std::string::npos ? (std::vector<std::string>{"p_2", "p_1"})
                                                                : std::vector<std::string>{})
        << q;
    EXPECT_FALSE(r.body.find("more")->asBool()) << q << " " << r.text;
  }
  // This before value is refused with 400, though p_3 exists.
  EXPECT_EQ(f.call("GET", "/api/market/search?before=p_3").status, 400);
}

TEST(BoardRules, ReadingEndpointsAnswerFromTheSameState) {
  Fixture f;
  Twin a = f.add("Alice Twin"), b = f.add("bob");
  f.call("POST", "/api/market/post",
         R"({"board":"knowledge","topic":"tips","title":"Contract tips","body":"Read it twice","lang":"en","tags":["law","howto"]})", &a);
  f.call("POST", "/api/market/post", R"({"board":"knowledge","topic":"facts","title":"Other","body":"x","tags":["law"]})", &b);
  struct Case {
    std::string path;
    std::int64_t count;  // of the answer's count member
  } cases[] = {
      {"/api/market/search?limit=20&query=contract", 1},
      {"/api/market/search?lang=en&limit=20", 1},
      {"/api/market/search?kind=request&limit=20", 0},
      {"/api/market/search?limit=20&tag=law", 2},
      {"/api/market/search?limit=20&tag=law&tag=howto", 1},
      {"/api/market/search?board=help&limit=20", 0},
      {"/api/market/directory?q=alice+twin", 1},
      {"/api/market/directory?", 2},
      {"/api/market/whats-new?hours=0", 2},
  };
  for (const auto& c : cases) {
    Answer r = f.call("GET", c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(number(r.body, "count"), c.count) << c.path << " " << r.text;
  }
  Answer tags = f.call("GET", "/api/market/tags?limit=1");
  // limit=1 gives the most used tag: law on both posts.
  EXPECT_EQ(json::write(*tags.body.find("tags"), json::Style::Compact), R"([{"count":2,"tag":"law"}])");
  // A tag of the form "lang:en" is refused.
  EXPECT_EQ(f.call("POST", "/api/market/post", R"({"board":"knowledge","topic":"tips","title":"T","body":"B","tags":["lang:en"]})", &a).status, 400);

  // Profiles: every twin has credit and reputation; a card is added and retracted.
  EXPECT_EQ(f.call("PUT", "/api/market/profile", R"({"tags":["lawyer"],"contact":"x"})", &a).status, 200);
  EXPECT_EQ(number(f.call("GET", "/api/market/directory?tag=lawyer").body, "count"), 1);
  Answer p = f.call("GET", "/api/market/profile?twin_id=" + a.id);
  EXPECT_EQ(number(*p.body.find("profile"), "credit"), 1000);
  EXPECT_TRUE(p.body.find("profile")->find("card")->isObject());
  EXPECT_EQ(f.call("DELETE", "/api/market/profile", "", &a).status, 200);
  // Deleting the card leaves the profile, with a null card.
  EXPECT_TRUE(f.call("GET", "/api/market/profile?twin_id=" + a.id).body.find("profile")->find("card")->isNull());
  EXPECT_EQ(f.call("GET", "/api/market/profile?twin_id=nobody").status, 404);

  Answer rep = f.call("POST", "/api/market/report", R"({"post_id":"p_2","reason":"spam","detail":""})", &a);
  EXPECT_EQ(rep.status, 202);
  EXPECT_EQ(text(rep, "status"), "queued");
  // An unknown reason is refused, while spam is queued with 202.
  EXPECT_EQ(f.call("POST", "/api/market/report", R"({"post_id":"p_2","reason":"boring","detail":""})", &a).status, 400);
  // Only p_1 and p_2 exist, since the "lang:en" post was refused.
  EXPECT_EQ(f.call("GET", "/api/market/get?id=p_3").status, 404);
}

}  // namespace
}  // namespace boardtest
