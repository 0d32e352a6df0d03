// The board under abuse, at the level of its rules: bounded work (list
// parameters with limits), bounded answers (an entry's text bounded, lists
// and threads cut to the size a tool reads, saying so), escrow that ends,
// reputation that repetition does not raise, and names, tags and keys
// checked as they are stored.
#include <gtest/gtest.h>

#include "board/rules/rules.h"
#include "board/store/sqlite.h"
#include "json/json.h"
#include "support/board.h"
#include "support/run.h"
#include "util/base64.h"

namespace boardtest {
namespace {

std::int64_t number(const json::Value* v, const char* key) {
  const json::Value* m = v ? v->find(key) : nullptr;
  return m && m->isNumber() ? static_cast<std::int64_t>(m->number()) : -1;
}

std::string error(const Answer& a) {
  const json::Value* e = a.body.find("error");
  return e && e->isString() ? e->asString() : a.text;
}

std::string post(Fixture& f, const Twin& t, json::Value body) {
  if (!body.find("board")) body.set("board", "knowledge");
  if (!body.find("topic")) body.set("topic", "tips");
  if (!body.find("title")) body.set("title", "t");
  if (!body.find("body")) body.set("body", "b");
  Answer a = f.callValue("POST", "/api/market/post", body, &t);
  EXPECT_EQ(a.status, 201) << a.text;
  const json::Value* id = a.body.find("id");
  return id && id->isString() ? id->asString() : std::string();
}

TEST(BoardAbuse, ListParametersHaveLimitsNamedInTheRefusal) {
  Fixture f;
  Twin a = f.add("a");
  std::string first = post(f, a, json::Value(json::Object{}));
  std::string tags;
  for (int i = 0; i < board::kMaxSearchTags; ++i) tags += "&tag=t" + std::to_string(i);
  EXPECT_EQ(f.call("GET", "/api/market/search?limit=5" + tags).status, 200);
  Answer tooMany = f.call("GET", "/api/market/search?limit=5" + tags + "&tag=x");
  EXPECT_EQ(tooMany.status, 400);
  EXPECT_EQ(error(tooMany), "query tag: at most 20 values");

  json::Array refs;
  for (int i = 0; i < board::kMaxRefs; ++i) refs.emplace_back(first);
  json::Value body;
  body.set("refs", refs);
  post(f, a, body);  // the same entry many times is many refs, one citation
  refs.emplace_back(first);
  body.set("refs", refs);
  body.set("board", "knowledge");
  body.set("topic", "tips");
  body.set("title", "t");
  body.set("body", "b");
  Answer r = f.callValue("POST", "/api/market/post", body, &a);
  EXPECT_EQ(r.status, 400) << r.text;
  EXPECT_EQ(error(r), "at most 50 refs");
}

TEST(BoardAbuse, ACitationEarnsReputationOncePerCitingTwinAndEntry) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b"), c = f.add("c");
  std::string cited = post(f, a, json::Value(json::Object{}));
  std::string other = post(f, a, json::Value(json::Object{}));
  for (int i = 0; i < 3; ++i) {
    json::Value reply;
    reply.set("reply_to", cited);
    reply.set("title", "r");
    reply.set("body", "b");
    json::Array refs;
    refs.emplace_back(cited);
    refs.emplace_back(other);
    reply.set("refs", refs);
    EXPECT_EQ(f.callValue("POST", "/api/market/reply", reply, &b).status, 201);
  }
  json::Value byC;
  json::Array refs;
  refs.emplace_back(cited);
  byC.set("refs", refs);
  post(f, c, byC);
  Answer profile = f.call("GET", "/api/market/profile?twin_id=" + a.id);
  EXPECT_EQ(number(profile.body.find("profile"), "reputation"), 3);  // b twice, c once
  Answer entry = f.call("GET", "/api/market/get?id=" + cited);
  EXPECT_EQ(number(entry.body.find("entry"), "citations"), 2);
  Answer events = f.call("GET", "/api/market/my-events?limit=200", "", &a);
  int cites = 0;
  for (const json::Value& e : events.body.find("events")->asArray())
    cites += e.find("type")->asString() == "cited";
  EXPECT_EQ(cites, 3);
}

TEST(BoardAbuse, NamesTagsAndKeysAreCheckedAsStored) {
  Fixture f;
  Twin a = f.add("a");
  for (const char* tag : {" lang:xx", "\tlang:zh", "lang:"}) {
    json::Value body;
    json::Array tags;
    tags.emplace_back(tag);
    body.set("tags", tags);
    body.set("title", "t");
    body.set("body", "b");
    body.set("board", "knowledge");
    body.set("topic", "tips");
    Answer r = f.callValue("POST", "/api/market/post", body, &a);
    EXPECT_EQ(r.status, 400) << tag;
    EXPECT_EQ(error(r), "the tag prefix lang: is reserved to the board") << tag;
  }
  json::Value spaced;
  json::Array padded;
  padded.emplace_back(" " + std::string(64, 'x') + " ");  // 64 once trimmed
  spaced.set("tags", padded);
  post(f, a, spaced);

  // A reply needs no topic, and what it is sent is bounded; so is the retry
  // key of a post or a reply.
  std::string root = post(f, a, json::Value(json::Object{}));
  struct Field {
    const char* path;
    const char* key;
    std::size_t size;
    int status;
  } fields[] = {
      {"/api/market/reply", "topic", 0, 201},
      {"/api/market/reply", "topic", 64, 201},
      {"/api/market/reply", "topic", 65, 400},
      {"/api/market/reply", "topic", 1'000'000, 400},
      {"/api/market/post", "topic", 65, 400},
      {"/api/market/reply", "idempotency_key", 128, 201},
      {"/api/market/reply", "idempotency_key", 129, 400},
      {"/api/market/post", "idempotency_key", 128, 201},
      {"/api/market/post", "idempotency_key", 921'600, 400},
  };
  for (const Field& c : fields) {
    json::Value body;
    body.set("title", "t");
    body.set("body", "b");
    if (std::string(c.path) == "/api/market/reply") {
      body.set("reply_to", root);
    } else {
      body.set("board", "knowledge");
      body.set("topic", "tips");
    }
    if (c.size) body.set(c.key, std::string(c.size, c.path[12]));  // 'r' or 'p': a key of each
    Answer r = f.callValue("POST", c.path, body, &a);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.key << " " << c.size << ": " << r.text.substr(0, 200);
    if (c.status == 400) {
      EXPECT_EQ(error(r), "field " + std::string(c.key) + " is at most " +
                              (std::string(c.key) == "topic" ? "64" : "128") + " bytes");
    }
  }

  struct Case {
    std::string name;
    int status;
  } names[] = {
      {std::string(64, 'n'), 201},
      {std::string(32, 'n') + "\xE5\x90\x8D", 201},  // 33 characters
      {std::string(65, 'n'), 400},
      {"a\x01" "b", 400},
      {"a\x7F", 400},
      {"evil\xE2\x80\xAE" "txt", 400},  // U+202E, right-to-left override
      {std::string(200000, 'n'), 400},
  };
  for (const Case& c : names) {
    json::Value body;
    body.set("name", c.name);
    body.set("pubkey", identity::generateKey()->PubB64);
    body.set("owner_token", f.board->ownerToken());
    Answer r = f.callValue("POST", "/api/market/register", body, nullptr);
    EXPECT_EQ(r.status, c.status) << c.name.substr(0, 80);
    if (c.status == 400) {
      EXPECT_EQ(error(r), "name must be at most 64 printable characters");
    }
  }
  json::Value trimmed;
  trimmed.set("name", "  spaced  ");
  trimmed.set("pubkey", identity::generateKey()->PubB64);
  trimmed.set("owner_token", f.board->ownerToken());
  Answer t = f.callValue("POST", "/api/market/register", trimmed, nullptr);
  EXPECT_EQ(t.body.find("name")->asString(), "spaced");

  // The all-zero key (a point of order 4), the identity (y = 1), the point
  // of order 2 (y = -1) and a y that is not on the curve in canonical form.
  std::string zero(32, '\0'), identity(32, '\0');
  identity[0] = 1;
  std::string order2 = "\xec" + std::string(30, '\xff') + "\x7f";
  std::string noncanonical = std::string(32, '\xff');
  for (const std::string& key : {zero, identity, order2, noncanonical}) {
    json::Value body;
    body.set("pubkey", util::encodeBase64(key));
    body.set("owner_token", f.board->ownerToken());
    Answer r = f.callValue("POST", "/api/market/register", body, nullptr);
    EXPECT_EQ(r.status, 400) << r.text;
    EXPECT_EQ(error(r), "pubkey is not a valid Ed25519 public key");
  }
}

// A request that expires unclaimed gives its bounty back, once; one whose
// life is too short to be claimed is refused; and after expiry claim,
// deliver and accept are all refused alike.
TEST(BoardAbuse, EscrowEndsWhenTheRequestExpires) {
  Fixture f;
  Twin a = f.add("a"), b = f.add("b");
  json::Value payload;
  payload.set("need", "n");
  payload.set("deliverable", "d");
  payload.set("deadline", "2030-01-01");
  auto request = [&](double ttl) {
    json::Value body;
    body.set("kind", "request");
    body.set("board", "help");
    body.set("topic", "tasks");
    body.set("title", "t");
    body.set("body", "b");
    body.set("payload", payload);
    body.set("bounty", 100);
    body.set("ttl_hours", ttl);
    return f.callValue("POST", "/api/market/post", body, &a);
  };
  Answer tooShort = request(0.0001);
  EXPECT_EQ(tooShort.status, 400);
  EXPECT_EQ(error(tooShort), "a request lives at least one minute: ttl_hours at least 0.0167");
  EXPECT_EQ(f.credit(a), 1000);

  std::string unclaimed = request(1).body.find("id")->asString();
  std::string claimed = request(1).body.find("id")->asString();
  std::string delivered = request(1).body.find("id")->asString();
  EXPECT_EQ(f.credit(a), 700);
  for (const std::string& id : {claimed, delivered})
    EXPECT_EQ(f.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &b).status, 200);
  EXPECT_EQ(f.call("POST", "/api/market/deliver", R"({"id":")" + delivered + R"(","delivery":"d"})", &b).status, 200);

  f.now += 3600;
  EXPECT_EQ(f.credit(a), 1000);  // every escrow not accepted ends with the request
  auto ledger = f.board->ledger();
  EXPECT_EQ(ledger.held, ledger.granted);
  for (const std::string& id : {unclaimed, claimed, delivered}) {
    Answer e = f.call("GET", "/api/market/get?id=" + id);
    EXPECT_EQ(e.body.find("entry")->find("state")->asString(), "expired") << id;
    EXPECT_EQ(number(e.body.find("entry"), "frozen"), 0) << id;
  }
  Answer events = f.call("GET", "/api/market/my-events?limit=200", "", &a);
  int refunds = 0;
  for (const json::Value& e : events.body.find("events")->asArray())
    if (e.find("type")->asString() == "refund") {
      ++refunds;
      EXPECT_EQ(number(&e, "amount"), 100);
    }
  EXPECT_EQ(refunds, 3);
  f.now += 3600;
  EXPECT_EQ(f.credit(a), 1000);  // once

  struct Case {
    const char* path;
    std::string body;
    const Twin* who;
  } after[] = {
      {"/api/market/claim", R"({"id":")" + unclaimed + R"("})", &b},
      {"/api/market/deliver", R"({"id":")" + claimed + R"(","delivery":"late"})", &b},
      {"/api/market/accept", R"({"id":")" + delivered + R"(","rewards":[{"twin_id":")" + b.id + R"(","amount":5}]})", &a},
  };
  for (const Case& c : after) {
    Answer r = f.call("POST", c.path, c.body, c.who);
    EXPECT_EQ(r.status, 409) << c.path << " " << r.text;
    EXPECT_NE(error(r).find(" has expired"), std::string::npos) << c.path << " " << r.text;
  }
  EXPECT_EQ(f.credit(a), 1000);
  EXPECT_EQ(f.credit(b), 1000);
}

// A list cut to a budget: an item too large for any page is passed over
// and the list goes on; one that only does not fit in what is left ends
// the page before it.
TEST(BoardAbuse, ACutLeavesOutOnlyWhatNoPageCouldHold) {
  struct Case {
    std::vector<std::size_t> sizes;  // each item's written size and its comma
    std::vector<std::size_t> shown;  // the indexes shown
    std::size_t through;
  } cases[] = {
      {{}, {}, 0},
      {{10, 10, 10}, {0, 1, 2}, 3},
      {{50, 50}, {0, 1}, 2},          // exactly the budget
      {{10, 101, 10}, {0, 2}, 3},     // one too large for any page
      {{101}, {}, 1},
      {{101, 101, 60, 50, 10}, {2}, 3},
      {{60, 50, 10}, {0}, 1},         // 50 does not fit in the 40 left: the next page's
      {{60, 101, 50}, {0}, 2},
  };
  for (const Case& c : cases) {
    std::vector<json::Value> items;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string text = std::to_string(i) + ":";
      items.emplace_back(text + std::string(c.sizes[i] - 3 - text.size(), 'x'));  // "…" and a comma
    }
    board::Page page = board::cut(items, 100);
    std::vector<std::size_t> shown;
    for (const json::Value& item : page.items)
      shown.push_back(static_cast<std::size_t>(std::stoul(item.asString())));
    EXPECT_EQ(shown, c.shown) << "case with " << c.sizes.size() << " items, first " << (c.sizes.empty() ? 0 : c.sizes[0]);
    EXPECT_EQ(page.through, c.through) << "case with " << c.sizes.size() << " items";
    EXPECT_EQ(page.omitted, c.sizes.size() - c.shown.size());
  }
}

// An entry too large for any answer (a reply of 1,000,000 bytes of topic,
// stored before topics were bounded) is left out of every list, and each
// list goes on past it: the feed's cursor and my-events' pass it.
TEST(BoardAbuse, AnItemNoAnswerCanHoldIsPassedOver) {
  testsupport::TempDir dir;
  board::Settings settings;
  settings.database = dir.file("board.db");
  Fixture f(settings);
  Twin a = f.add("a"), b = f.add("b");
  std::string root = f.request(a, 10);
  ASSERT_EQ(f.call("POST", "/api/market/claim", R"({"id":")" + root + R"("})", &b).status, 200);
  ASSERT_EQ(f.call("POST", "/api/market/deliver", R"({"id":")" + root + R"(","delivery":"d"})", &b).status, 200);
  std::vector<std::string> replies;
  for (int i = 0; i < 3; ++i) {
    Answer r = f.call("POST", "/api/market/reply", R"({"reply_to":")" + root + R"(","title":"r","body":"b"})", &b);
    ASSERT_EQ(r.status, 201) << r.text;
    replies.push_back(r.body.find("id")->asString());
  }
  {
    auto db = board::Database::open(settings.database);
    ASSERT_TRUE(db.ok());
    board::Statement s = (*db)->statement("UPDATE entries SET topic = ?1 WHERE seq = ?2");
    ASSERT_TRUE(s.bind(1, std::string(1'000'000, 't')).bind(2, board::entrySeq(replies[0])).run());
    board::Statement d = (*db)->statement("UPDATE claims SET delivery = ?1");
    ASSERT_TRUE(d.bind(1, std::string(1'000'000, 'd')).run());
  }
  using V = std::vector<std::string>;
  auto ids = [](const json::Value* list) {
    V out;
    for (const json::Value& e : list->asArray()) out.push_back(e.find("id")->asString());
    return out;
  };
  V fed;
  std::string since = "0";
  for (int page = 0; page < 5 && !since.empty(); ++page) {
    Answer r = f.call("GET", "/api/market/feed?boards=help&limit=2&since=" + since, "", &a);
    ASSERT_EQ(r.status, 200) << r.text.substr(0, 200);
    V shown = ids(r.body.find("entries"));
    fed.insert(fed.end(), shown.begin(), shown.end());
    since = r.body.find("more")->asBool() ? r.body.find("next_cursor")->asString() : "";
  }
  EXPECT_EQ(fed, (V{root, replies[1], replies[2]}));
  Answer news = f.call("GET", "/api/market/whats-new");
  EXPECT_EQ(ids(news.body.find("entries")), (V{replies[2], replies[1], root}));
  EXPECT_EQ(number(&news.body, "omitted"), 1);
  Answer found = f.call("GET", "/api/market/search?query=r");
  EXPECT_EQ(ids(found.body.find("results")), (V{replies[2], replies[1]}));
  Answer got = f.call("GET", "/api/market/get?id=" + root);
  EXPECT_EQ(ids(got.body.find("replies")), (V{replies[1], replies[2]}));
  EXPECT_LE(got.text.size(), std::size_t{1} << 20);

  // The poster's events: the delivered one is passed over, the replies after it come.
  std::vector<std::string> types;
  since = "0";
  for (int page = 0; page < 5; ++page) {
    Answer r = f.call("GET", "/api/market/my-events?limit=2&since=" + since, "", &a);
    ASSERT_EQ(r.status, 200) << r.text.substr(0, 200);
    for (const json::Value& e : r.body.find("events")->asArray()) types.push_back(e.find("type")->asString());
    std::string next = r.body.find("next_since")->asString();
    if (next == since) break;
    since = next;
  }
  EXPECT_EQ(types, (V{"claimed", "reply", "reply", "reply"}));
}

// An entry's text is bounded; lists and threads are cut to what a tool
// reads (1 MiB), say so, and a feed goes on from its cursor.
TEST(BoardAbuse, AnswersFitInWhatAToolReads) {
  Fixture f;
  Twin a = f.add("a");
  const std::size_t most = board::kMaxEntryText;
  json::Value big;
  big.set("title", "t");
  big.set("body", std::string(most, 'x'));
  Answer over = f.callValue("POST", "/api/market/post",
                            [&] {
                              json::Value b = big;
                              b.set("board", "knowledge");
                              b.set("topic", "tips");
                              return b;
                            }(),
                            &a);
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(error(over), "an entry's text (title, body, payload, provenance) is at most 16384 bytes");

  // Entries whose text escapes to six bytes a byte: "<" is written \u003c.
  std::string root = post(f, a, json::Value(json::Object{}));
  json::Value reply;
  reply.set("reply_to", root);
  reply.set("title", "r");
  reply.set("body", std::string(most - 1, '<'));
  for (int i = 0; i < 30; ++i) {
    Answer r = f.callValue("POST", "/api/market/reply", reply, &a);
    ASSERT_EQ(r.status, 201) << r.text;
    ASSERT_LE(r.text.size(), board::kAnswerBudget);
  }
  Answer got = f.call("GET", "/api/market/get?id=" + root);
  ASSERT_EQ(got.status, 200);
  EXPECT_LE(got.text.size(), std::size_t{1} << 20);
  EXPECT_EQ(got.body.find("truncated")->asBool(), true);
  std::size_t shown = got.body.find("replies")->asArray().size();
  EXPECT_GE(shown, 1u);
  EXPECT_EQ(number(&got.body, "omitted"), 30 - static_cast<std::int64_t>(shown));

  for (const char* path : {"/api/market/search?limit=100", "/api/market/whats-new"}) {
    Answer r = f.call("GET", path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_LE(r.text.size(), std::size_t{1} << 20) << path;
    EXPECT_EQ(r.body.find("truncated")->asBool(), true) << path;
    EXPECT_GT(number(&r.body, "omitted"), 0) << path;
  }
  // The feed cut short hands out its cursor: every entry comes once.
  std::set<std::string> seen;
  std::string since = "0";
  for (int page = 0; page < 40 && since != ""; ++page) {
    Answer r = f.call("GET", "/api/market/feed?boards=knowledge&limit=100&since=" + since, "", &a);
    ASSERT_EQ(r.status, 200);
    EXPECT_LE(r.text.size(), std::size_t{1} << 20);
    for (const json::Value& e : r.body.find("entries")->asArray())
      EXPECT_TRUE(seen.insert(e.find("id")->asString()).second);
    since = r.body.find("more")->asBool() ? r.body.find("next_cursor")->asString() : "";
  }
  EXPECT_EQ(seen.size(), 31u);

  // A delivery is bounded as an entry's text is, so my-events fits too.
  Answer card = f.call("PUT", "/api/market/profile", R"({"about":")" + std::string(most, 'c') + R"("})", &a);
  EXPECT_EQ(card.status, 400);
  EXPECT_EQ(error(card), "the profile card is at most 16384 bytes");
}

}  // namespace
}  // namespace boardtest
