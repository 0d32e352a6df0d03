// The board's store: each operation against a real database, and what a
// statement the database refuses does. A write the database refuses (a
// read-only database, a database that cannot grow) is a refusal with
// status 500, never a silent success, and through the board it fails the
// request, rolls it back and leaves the board serving reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <functional>

#include "board/rules/rules.h"
#include "board/store/sqlite.h"
#include "board/store/store.h"
#include "json/json.h"
#include "platform/folders.h"
#include "support/board.h"
#include "support/run.h"

namespace boardtest {
namespace {

using board::Store;

// Owns the database together with the store built on it. The store is made from `*db`, so `db`
// must outlive it. Members are destroyed in reverse order of declaration, so `store` goes first.
struct Opened {
  std::unique_ptr<board::Database> db;
  std::unique_ptr<Store> store;
};

// Builds an empty in-memory database with the schema and a Store over it. Its checks are EXPECT
// rather than ASSERT because gtest's ASSERT macros only compile in functions that return void.
Opened openStore() {
  Opened o;
  auto db = board::Database::open(":memory:");
  EXPECT_TRUE(db.ok());
  // The database is moved into the unique_ptr before the Store takes a reference to it. Moving
  // `Opened` out on return moves only the pointer, so the reference the Store holds stays valid.
  o.db = std::move(*db);
  EXPECT_TRUE(board::createSchema(*o.db).ok());
  o.store = std::make_unique<Store>(*o.db);
  return o;
}

// The key is 32 copies of the id's last character, so "t_a" gets 32 'a's, which TwinsAndCredit
// then finds with twinByKey. Two ids ending in the same character would share a key. The grant
// defaults to 100, and the 5 comes back as dailyQuota from rights.
board::NewTwin twin(const std::string& id, std::int64_t grant = 100) {
  return {id, "o_1", id + " name", std::string(32, id.back()), "aud", std::nullopt, std::nullopt,
          grant, 5, 10};
}

// Gives a "request" the state "open" and any other kind "published". A replyTo of 0 is the default
// used for top-level entries, while EntriesClaimsAndEvents passes 1 for a reply. The final field
// is the retry key (`idem`), left empty here.
board::NewEntry entry(const std::string& author, const std::string& kind, std::int64_t bounty,
                      std::int64_t replyTo = 0) {
  return {author, kind,     "help", std::string("tasks"), replyTo, "title", "body", "zh",
          R"({"tags":["x"]})", bounty, kind == "request" ? "open" : "published", 10, 1000,
          std::nullopt};
}

// Each twin-level write and read, with credit followed through the ledger.
TEST(BoardStore, TwinsAndCredit) {
  Opened o = openStore();
  Store& s = *o.store;
  ASSERT_TRUE(s.insertTwin(twin("t_a")).ok());
  ASSERT_TRUE(s.insertTwin(twin("t_b", 50)).ok());
  auto again = s.insertTwin(twin("t_a"));  // the same id (and key) twice
  ASSERT_FALSE(again.ok());
  // A duplicate insert surfaces as a 500 carrying the database's own constraint text behind the
  // "storage: " prefix.
  EXPECT_EQ(again.error().status, 500);
  EXPECT_NE(again.error().message.find("storage: UNIQUE constraint failed"), std::string::npos)
      << again.error().message;

  // Thirty-two 'a's is the key twin("t_a") built, and 'z' is nobody's.
  auto known = s.twinByKey(std::string(32, 'a'));
  ASSERT_TRUE(known.ok() && known->has_value());
  EXPECT_EQ((*known)->id, "t_a");
  EXPECT_EQ((*known)->credit, 100);
  EXPECT_FALSE(s.twinByKey(std::string(32, 'z'))->has_value());
  EXPECT_TRUE(*s.twinExists("t_b"));
  EXPECT_FALSE(*s.twinExists("t_c"));

  // Times are in seconds, so 86400 * 3 is the start of day 3.
  auto r = s.rights("t_a", 86400 * 3);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_TRUE((*r)->canPost);
  EXPECT_EQ((*r)->dailyQuota, 5);
  EXPECT_EQ((*r)->quotaUsed, 0);
  ASSERT_TRUE(s.countPost("t_a", 86400 * 3).ok());
  ASSERT_TRUE(s.countPost("t_a", 86400 * 3 + 5).ok());
  // Both posts, at day 3 and five seconds later, fall on the same day and add up to 2. At 86400 *
  // 4 the count starts over at 0.
  EXPECT_EQ((*s.rights("t_a", 86400 * 3))->quotaUsed, 2);
  EXPECT_EQ((*s.rights("t_a", 86400 * 4))->quotaUsed, 0);  // a new day
  ASSERT_TRUE(s.setCanPost("t_a", false).ok());
  ASSERT_TRUE(s.setDailyQuota("t_a", 9).ok());
  // The flag and quota stay changed whatever time is asked about, here time 0.
  EXPECT_FALSE((*s.rights("t_a", 0))->canPost);
  EXPECT_EQ((*s.rights("t_a", 0))->dailyQuota, 9);
  EXPECT_FALSE(s.rights("t_c", 0)->has_value());

  // takeCredit answers a bool. t_b was granted 50, so taking exactly 50 succeeds and leaves 0, and
  // the next take of 1 is refused.
  EXPECT_TRUE(*s.takeCredit("t_b", 50));
  EXPECT_FALSE(*s.takeCredit("t_b", 1));  // nothing left: no change
  ASSERT_TRUE(s.moveCredit("t_a", 30).ok());
  // Moving credit to a twin that does not exist is an error rather than a no-op.
  EXPECT_FALSE(s.moveCredit("t_nobody", 30).ok());
  auto l = s.ledger();
  ASSERT_TRUE(l.ok());
  // Granted is the two grants, 100 + 50. Held starts at that 150, loses the 50 taken and gains the
  // 30 moved, giving 130.
  EXPECT_EQ(l->granted, 150);
  EXPECT_EQ(l->held, 130);  // 50 taken away from the ledger, 30 added

  ASSERT_TRUE(s.setCard("t_a", std::string(R"({"tags":["go"]})")).ok());
  ASSERT_TRUE(s.addReputation("t_a", 3).ok());
  auto p = s.profile("t_a");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(json::write(*p->find("card"), json::Style::Compact), R"({"tags":["go"]})");
  EXPECT_EQ(p->find("reputation")->asInt(), 3);
  // The directory search finds t_a through the "go" tag stored in its card.
  EXPECT_EQ(s.directory("", "go")->size(), 1u);
  ASSERT_TRUE(s.setCard("t_a", std::nullopt).ok());
  EXPECT_TRUE(s.profile("t_a")->find("card")->isNull());
  // An unknown twin's profile is a JSON null, not an error.
  EXPECT_TRUE(s.profile("t_c")->isNull());

  ASSERT_TRUE(s.subscribe("t_a", "help").ok());
  ASSERT_TRUE(s.subscribe("t_a", "help").ok());  // once is enough
  ASSERT_TRUE(s.subscribe("t_a", "knowledge").ok());
  // The duplicate subscription left no second row: two boards, two names.
  EXPECT_EQ(*s.subscriptions("t_a"), (std::vector<std::string>{"help", "knowledge"}));
}

// Entries, tags, search, claims, deliveries, payouts, events and reports on two twins.
TEST(BoardStore, EntriesClaimsAndEvents) {
  Opened o = openStore();
  Store& s = *o.store;
  ASSERT_TRUE(s.insertTwin(twin("t_a")).ok());
  ASSERT_TRUE(s.insertTwin(twin("t_b")).ok());
  board::NewEntry first = entry("t_a", "request", 40);
  first.idem = "k1";
  auto seq = s.insertEntry(first);
  ASSERT_TRUE(seq.ok());
  // The first entry gets seq 1, which the JSON below shows as the id "p_1".
  EXPECT_EQ(*seq, 1);
  EXPECT_EQ(**s.entryByIdem("t_a", "k1"), 1);
  // A retry key is scoped to its author: t_b using "k1" finds nothing.
  EXPECT_FALSE(s.entryByIdem("t_b", "k1")->has_value());
  EXPECT_FALSE(s.insertEntry(first).ok());  // the same retry key twice
  // A claim-kind entry with replyTo 1, which entryJSON counts under "replies" for entry 1.
  auto reply = s.insertEntry(entry("t_b", "claim", 0, 1));
  ASSERT_TRUE(reply.ok());
  ASSERT_TRUE(s.tagEntry(1, "x").ok());
  EXPECT_FALSE(s.tagEntry(1, "x").ok());  // a tag once per entry
  ASSERT_TRUE(s.countCitation(1).ok());

  auto row = s.entry(1);
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->author, "t_a");
  // A request freezes its whole bounty, here 40.
  EXPECT_EQ((*row)->frozen, 40);
  EXPECT_EQ((*row)->state, "open");
  EXPECT_FALSE(s.entry(0)->has_value());
  EXPECT_FALSE(s.entry(99)->has_value());
  // The second argument plays the same role as the one given to search. At 20 the entries are
  // still found, and at 1000 they are not.
  auto shown = s.entryJSON(1, 20);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->find("citations")->asInt(), 1);
  EXPECT_EQ(shown->find("replies")->asInt(), 1);
  EXPECT_EQ(shown->find("bounty")->asInt(), 40);
  EXPECT_TRUE(s.entryJSON(99, 20)->isNull());

  board::SearchFilter tagged;
  tagged.tags = {"x"};
  EXPECT_EQ(s.search(tagged, 20)->list.size(), 1u);
  EXPECT_EQ(s.search(tagged, 1000)->list.size(), 0u);  // expired by then
  // Text is found as it is written, in any case of its ASCII letters; a %
  // or _ in it is no wildcard.
  const std::pair<const char*, std::size_t> texts[] = {
      {"TIT", 2}, {"ODY", 2}, {"t%e", 0}, {"_itle", 0}, {"\\", 0}};
  // Both entries carry the title "title" and the body "body", so "TIT" and "ODY" each find both in
  // spite of their case. "t%e", "_itle" and a lone backslash find nothing, because they are
  // matched literally.
  for (const auto& [text, found] : texts) {
    board::SearchFilter f;
    f.text = text;
    EXPECT_EQ(s.search(f, 20)->list.size(), found) << text;
  }
  // Entry 1 has exactly one reply, the claim entry posted by t_b.
  EXPECT_EQ(s.replies(1, 20, 100)->size(), 1u);
  // The feed for ["help"] holds both entries.
  EXPECT_EQ(s.feed(0, 20, R"(["help"])", "", 10, 100)->list.size(), 2u);
  // The newest entry comes first, so seq 2 leads.
  EXPECT_EQ(s.recent(0, 20, 10, 100)->front().seq, 2);
  // Only "x" was tagged, so the tag list has one row.
  EXPECT_EQ(s.tags(10)->size(), 1u);

  EXPECT_FALSE(*s.hasClaimed(1, "t_b"));
  ASSERT_TRUE(s.insertClaim(1, "t_b", 11).ok());
  // A second claim by the same twin on the same entry fails even at a different time.
  EXPECT_FALSE(s.insertClaim(1, "t_b", 12).ok());  // a claim once per twin
  EXPECT_TRUE(*s.hasClaimed(1, "t_b"));
  // No deliverer is listed before recordDelivery. After the delivery and the move to "delivered",
  // t_b is.
  EXPECT_TRUE(s.deliverers(1)->empty());
  ASSERT_TRUE(s.recordDelivery(1, "t_b", "the work", 13).ok());
  ASSERT_TRUE(s.setState(1, "delivered").ok());
  EXPECT_EQ(*s.deliverers(1), (std::set<std::string>{"t_b"}));
  ASSERT_TRUE(s.recordEvent({"t_a", "delivered", 1, 0, "t_b", 0, 13}).ok());
  ASSERT_TRUE(s.recordEvent({"t_b", "paid", 1, 0, "t_a", 25, 14}).ok());
  ASSERT_TRUE(s.insertPayout(1, "t_b", 25).ok());
  ASSERT_TRUE(s.closeRequest(1, 15).ok());
  EXPECT_EQ((*s.entry(1))->state, "accepted");
  EXPECT_EQ((*s.entry(1))->frozen, 15);
  // Each twin's events are the ones recorded for it. The delivered event shows the text "the work"
  // from recordDelivery, and the entry appears as "p_1".
  EXPECT_EQ(json::write(*s.events("t_a", 0, 10), json::Style::Compact),
            R"([{"at":13,"delivery":"the work","entry_id":"p_1","from":"t_b","seq":1,"type":"delivered"}])");
  EXPECT_EQ(json::write(*s.events("t_b", 0, 10), json::Style::Compact),
            R"([{"amount":25,"at":14,"entry_id":"p_1","from":"t_a","seq":2,"type":"paid"}])");
  // The claim shows as delivered once t_b has delivered.
  EXPECT_EQ(json::write(*s.claims(1), json::Style::Compact),
            R"([{"claimed_at":11,"delivered":true,"twin_id":"t_b"}])");
  EXPECT_EQ(*s.insertReport("t_b", 1, "spam", "", 15), 1);
  // Reports are not unique: the same reporter, entry and reason twice get ids 1 and 2.
  EXPECT_EQ(*s.insertReport("t_b", 1, "spam", "", 16), 2);
}

// Every write of the store, on a database that refuses writes: each is a
// 500 refusal that says why.
TEST(BoardStore, AWriteTheDatabaseRefusesIsARefusal) {
  // The twin and the entry are written before writes are switched off, so reads afterwards have
  // data to find.
  Opened o = openStore();
  Store& s = *o.store;
  ASSERT_TRUE(s.insertTwin(twin("t_a")).ok());
  ASSERT_TRUE(s.insertEntry(entry("t_a", "request", 10)).ok());
  ASSERT_TRUE(o.db->exec("PRAGMA query_only = 1").ok());
  // Each write is paired with its name so that a failing case reports which one it was.
  const std::vector<std::pair<const char*, std::function<board::Step()>>> writes = {
      {"insertTwin", [&] { return s.insertTwin(twin("t_b")); }},
      {"setCanPost", [&] { return s.setCanPost("t_a", false); }},
      {"setDailyQuota", [&] { return s.setDailyQuota("t_a", 3); }},
      {"setCard", [&] { return s.setCard("t_a", std::string("{}")); }},
      {"countPost", [&] { return s.countPost("t_a", 0); }},
      {"moveCredit", [&] { return s.moveCredit("t_a", 1); }},
      {"addReputation", [&] { return s.addReputation("t_a", 1); }},
      {"subscribe", [&] { return s.subscribe("t_a", "help"); }},
      {"tagEntry", [&] { return s.tagEntry(1, "y"); }},
      {"countCitation", [&] { return s.countCitation(1); }},
      {"setState", [&] { return s.setState(1, "claimed"); }},
      {"closeRequest", [&] { return s.closeRequest(1, 0); }},
      {"insertClaim", [&] { return s.insertClaim(1, "t_a", 1); }},
      {"recordDelivery", [&] { return s.recordDelivery(1, "t_a", "d", 1); }},
      {"insertPayout", [&] { return s.insertPayout(1, "t_a", 1); }},
      {"recordEvent", [&] { return s.recordEvent({"t_a", "claimed", 1, 0, "t_b", 0, 1}); }},
  };
  for (const auto& [name, write] : writes) {
    board::Step r = write();
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().status, 500) << name;
    // The text is SQLite's own error message behind the store's "storage: " prefix.
    EXPECT_EQ(r.error().message, "storage: attempt to write a readonly database") << name;
  }
  // These three return something other than Step, so only their failure is checked.
  EXPECT_FALSE(s.insertEntry(entry("t_a", "claim", 0)).ok());
  EXPECT_FALSE(s.takeCredit("t_a", 1).ok());
  EXPECT_FALSE(s.insertReport("t_a", 1, "spam", "", 1).ok());
  // Reads go on.
  EXPECT_EQ((*s.entry(1))->frozen, 10);
  // The refused writes changed nothing: the figures are those from before query_only.
  EXPECT_EQ(s.ledger()->held, 110);  // 100 held, 10 frozen
}

// Builds a request post with bounty 3 and a body of `size` bytes. It carries twenty tags of about
// 45 characters, identical on every post, and a single ref to `cite`. The repeated tags let each
// tag's count be checked against the number of posts.
std::string postBody(int i, const std::string& cite, std::size_t size) {
  json::Value payload;
  payload.set("need", "n");
  payload.set("deliverable", "d");
  payload.set("deadline", "2030-01-01");
  json::Value b;
  b.set("kind", "request");
  b.set("board", "help");
  b.set("topic", "tasks");
  b.set("title", "t" + std::to_string(i));
  b.set("body", std::string(size, 'b'));
  b.set("payload", payload);
  b.set("bounty", 3);
  json::Array tags, refs;
  for (int t = 0; t < 20; ++t) tags.emplace_back("tag" + std::to_string(t) + std::string(40, 'x'));
  refs.emplace_back(cite);
  b.set("tags", std::move(tags));
  b.set("refs", std::move(refs));
  return json::write(b, json::Style::Compact);
}

// Reads `a.body[object][key]` as an integer. It gives -1 when either member is missing or the
// value is not a number.
std::int64_t member(const Answer& a, const char* object, const char* key) {
  const json::Value* o = a.body.find(object);
  const json::Value* v = o ? o->find(key) : nullptr;
  return v && v->isNumber() ? static_cast<std::int64_t>(v->number()) : -1;
}

// The database stops growing in the middle of a run of posts: each post
// is answered 201 and entirely there (entry, escrow, quota, tags), or 500
// and not there at all; credit stays conserved, and reads go on.
TEST(BoardStore, ADatabaseThatCannotGrowFailsWholeRequests) {
  board::Settings settings;
  // Caps the database so that it fills within the run of posts.
  settings.maxPages = 90;
  Fixture f(settings);
  Twin a = f.add("a"), b = f.add("b");
  // b's request with bounty 0 is the first entry, p_1, which every post of a cites.
  std::string cited = f.request(b, 0);
  ASSERT_EQ(cited, "p_1");
  int posted = 0, failed = 0;
  // Stops after 400 posts or once 12 have failed, whichever comes first.
  for (int i = 0; i < 400 && failed < 12; ++i) {
    // Sizes that vary, so that the database is full at different steps.
    Answer r = f.call("POST", "/api/market/post", postBody(i, cited, 200 + (i * 397) % 3000), &a);
    if (r.status == 201) {
      ++posted;
      // Once one post has failed, a later success would mean a partly freed or inconsistent
      // database.
      ASSERT_EQ(failed, 0) << "a post succeeded after the database was full";
    } else {
      ASSERT_EQ(r.status, 500) << r.text;
      ASSERT_TRUE(r.body.find("error") && r.body.find("error")->isString()) << r.text;
      // The error text is expected to contain "full".
      EXPECT_NE(r.text.find("full"), std::string::npos) << r.text;
      ++failed;
    }
  }
  ASSERT_GT(posted, 3);
  ASSERT_GT(failed, 0) << "the database never filled";

  auto ledger = f.board->ledger();
  // Held equal to granted means no failed post leaked or lost credit.
  EXPECT_EQ(ledger.held, ledger.granted);
  // Each successful post froze its bounty of 3 out of a's 1000, and failed posts took nothing.
  EXPECT_EQ(f.credit(a), 1000 - 3 * posted);
  Answer me = f.call("GET", "/api/market/whoami", "", &a);
  ASSERT_EQ(me.status, 200) << me.text;
  // Only successful posts used quota out of 200.
  EXPECT_EQ(me.body.find("quota_remaining")->number(), 200 - posted);
  Answer profileA = f.call("GET", "/api/market/profile?twin_id=" + a.id);
  EXPECT_EQ(member(profileA, "profile", "entries"), posted);
  // a's citations of p_1 count once, with the first post.
  Answer profileB = f.call("GET", "/api/market/profile?twin_id=" + b.id);
  EXPECT_EQ(member(profileB, "profile", "reputation"), 1);
  Answer c = f.call("GET", "/api/market/get?id=" + cited);
  EXPECT_EQ(member(c, "entry", "citations"), 1);
  Answer events = f.call("GET", "/api/market/my-events?limit=200", "", &b);
  ASSERT_EQ(events.status, 200);
  // b received exactly one event for the citations of p_1.
  EXPECT_EQ(events.body.find("events")->asArray().size(), 1u);
  Answer tags = f.call("GET", "/api/market/tags?limit=500");
  ASSERT_EQ(tags.status, 200);
  // Each of the twenty tags counts only the successful posts, so failed posts left no tag rows or
  // counts behind.
  ASSERT_EQ(tags.body.find("tags")->asArray().size(), 20u);
  for (const json::Value& t : tags.body.find("tags")->asArray())
    EXPECT_EQ(t.find("count")->number(), posted) << t.find("tag")->asString();
  // p_1 is b's, so a's posts are p_2 through p_{posted+1}. The next id returning 404 shows that
  // failed posts left no entry.
  Answer last = f.call("GET", "/api/market/get?id=p_" + std::to_string(posted + 1));
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(f.call("GET", "/api/market/get?id=p_" + std::to_string(posted + 2)).status, 404);
}

// The database holds the owner's token: its file, -wal and -shm are the
// owner's alone whatever the umask, and files made before are tightened.
TEST(BoardStore, TheDatabaseFilesAreTheOwnersAlone) {
  testsupport::TempDir dir;
  const std::string path = dir.file("board.db");
  // Returns a file's permission bits, or -1 when it cannot be stat'ed.
  auto modeOf = [](const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  // Under umask 022 new files would be 0644, so any 0600 seen must come from the board itself.
  mode_t old = umask(022);
  board::Settings settings;
  settings.database = path;
  {
    Fixture f(settings);
    ASSERT_TRUE(f.board);
    f.add("a");
    for (const char* suffix : {"", "-wal", "-shm", "-lock"})
      EXPECT_EQ(modeOf(path + suffix), 0600) << suffix;
  }
  // Files left readable by a board before: a reader keeps -wal and -shm.
  auto reader = board::Database::open(path);
  ASSERT_TRUE(reader.ok());
  // A read through a second connection that stays open keeps the -wal and -shm files after the
  // first board closes.
  ASSERT_TRUE((*reader)->integer("SELECT COUNT(*) FROM twins").ok());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    // Loosens all three files so the next board has to tighten files that already exist.
    ASSERT_EQ(chmod((path + suffix).c_str(), 0644), 0) << suffix;
  }
  {
    Fixture f(settings);
    ASSERT_TRUE(f.board);
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(modeOf(path + suffix), 0600) << suffix;
  }
  // A URI names the same file.
  reader->reset();
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // The same file named as a "file:" URI must still be tightened.
  settings.database = "file:" + path;
  {
    Fixture f(settings);
    EXPECT_EQ(modeOf(path), 0600);
  }
  // Puts back the umask the process had before the test.
  umask(old);
}

// A version 1 file (its tables without those later versions added) moved to
// version 2 keeps who cited what: a citation made under version 1 earns
// nothing again.
TEST(BoardStore, TheMigrationFromVersion1KeepsItsCitations) {
  // Builds a database with one citation, then strips it back to what a version 1 file looks like.
  // It reopens that file and cites again.
  testsupport::TempDir dir;
  board::Settings settings;
  settings.database = dir.file("board.db");
  Twin a, b;
  std::string cited;
  json::Value refs;
  {
    Fixture f(settings);
    a = f.add("a");
    b = f.add("b");
    cited = f.request(a, 0);
    json::Value body;
    body.set("board", "help");
    body.set("topic", "tasks");
    body.set("title", "t");
    body.set("body", "b");
    body.set("refs", json::Array{json::Value(cited)});
    // Keeps the whole post body so the same citing post can be sent again after the downgrade.
    refs = body;
    ASSERT_EQ(f.callValue("POST", "/api/market/post", body, &b).status, 201);
  }
  {
    auto db = board::Database::open(settings.database);
    ASSERT_TRUE(db.ok());
    // Drops the tables and indexes later versions added and marks the file as version 1, so the
    // next board migrates it.
    ASSERT_TRUE((*db)->exec("DROP TABLE citations; DROP INDEX entries_escrow; DROP INDEX entries_twin;"
                            " DROP TABLE tag_counts; PRAGMA user_version = 1;").ok());
  }
  Fixture f(settings);
  ASSERT_TRUE(f.board);
  ASSERT_EQ(f.callValue("POST", "/api/market/post", refs, &b).status, 201);
  Answer profile = f.call("GET", "/api/market/profile?twin_id=" + a.id);
  // The repeated citation after the migration leaves a's reputation and the citation count at 1.
  EXPECT_EQ(member(profile, "profile", "reputation"), 1);
  Answer entry = f.call("GET", "/api/market/get?id=" + cited);
  EXPECT_EQ(member(entry, "entry", "citations"), 1);
}

// Without a database file the board's state is a temporary file that only
// its user may read, gone with its log when the board closes.
TEST(BoardStore, WithoutAFileTheStateIsATemporaryFileGoneAtTheEnd) {
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
  char folder[] = "/tmp/board-temp-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* was = std::getenv("TMPDIR");
  std::string saved = was ? was : "";
  setenv("TMPDIR", folder, 1);
  {
    Fixture f;
    // TMPDIR is restored right after the board is constructed, so the temporary file must already
    // exist by then. A TMPDIR that was set but empty ends up unset.
    if (saved.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", saved.c_str(), 1);
    ASSERT_TRUE(f.board);
    f.request(f.add("a"), 5);
    auto names = platform::listFolder(folder);
    ASSERT_TRUE(names.ok());
    std::sort(names->begin(), names->end());
    // Exactly the database and its two WAL companions. After sorting, the bare name comes first,
    // and it carries the board's prefix.
    ASSERT_EQ(names->size(), 3u);
    EXPECT_EQ((*names)[0].rfind("mirkel-board-", 0), 0u);
    for (const char* suffix : {"", "-shm", "-wal"}) {
      auto it = std::find(names->begin(), names->end(), (*names)[0] + suffix);
      ASSERT_NE(it, names->end()) << suffix;
      struct stat st {};
      ASSERT_EQ(stat((std::string(folder) + "/" + *it).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << *it;
    }
  }
  auto left = platform::listFolder(folder);
  ASSERT_TRUE(left.ok());
  // gtest evaluates the streamed message only on failure, so front() runs only when the folder is
  // not empty.
  EXPECT_TRUE(left->empty()) << left->front();
  rmdir(folder);
}

// A database of version 2 gains the tags' counts when a board opens it.
TEST(BoardStore, AnOlderDatabaseGainsTheTagsCounts) {
  // Two posts tag x,y and y. The tag counts table is dropped and the version set to 2, then a
  // reopened board must rebuild the counts before b's post.
  char folder[] = "/tmp/board-store-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  board::Settings settings;
  settings.database = std::string(folder) + "/board.db";
  const char* post = R"({"board":"knowledge","topic":"tips","title":"t","body":"b","tags":["x","y"]})";
  const char* other = R"({"board":"knowledge","topic":"tips","title":"t","body":"b","tags":["y"]})";
  {
    Fixture f(settings);
    Twin a = f.add("a");
    ASSERT_EQ(f.call("POST", "/api/market/post", post, &a).status, 201);
    ASSERT_EQ(f.call("POST", "/api/market/post", other, &a).status, 201);
  }
  {
    auto db = board::Database::open(settings.database);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec("DROP TABLE tag_counts; PRAGMA user_version = 2").ok());
  }
  Fixture f(settings);
  ASSERT_TRUE(f.board);
  Twin b = f.add("b");
  ASSERT_EQ(f.call("POST", "/api/market/post", other, &b).status, 201);
  EXPECT_EQ(json::write(*f.call("GET", "/api/market/tags").body.find("tags"), json::Style::Compact),
            R"([{"count":3,"tag":"y"},{"count":1,"tag":"x"}])");
  // Only the first post carries both tags.
  EXPECT_EQ(f.call("GET", "/api/market/search?tag=x&tag=y").body.find("count")->number(), 1);
  // The board is closed first so that no connection still holds the files being removed.
  f.board.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((settings.database + suffix).c_str());
  rmdir(folder);
}

// A database file the board may only read: the board starts and reads,
// each write is a 500 JSON error that changes nothing.
TEST(BoardStore, AReadOnlyDatabaseServesReadsAndRefusesWrites) {
  // Writes a request worth 100 by a into a file, then reopens it read-only through a "mode=ro"
  // URI.
  char folder[] = "/tmp/board-store-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string path = std::string(folder) + "/board.db";
  board::Settings settings;
  settings.database = path;
  Twin a, b;
  std::string id;
  {
    Fixture f(settings);
    a = f.add("a");
    b = f.add("b");
    id = f.request(a, 100);
    ASSERT_EQ(id, "p_1");
  }
  settings.database = "file:" + path + "?mode=ro";
  Fixture f(settings);
  ASSERT_TRUE(f.board);
  EXPECT_EQ(f.call("GET", "/api/market/get?id=p_1").status, 200);
  EXPECT_EQ(f.call("GET", "/api/market/whoami", "", &a).status, 200);
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"/api/market/claim", R"({"id":"p_1"})"},
      {"/api/market/post", R"({"board":"help","topic":"tasks","title":"t","body":"b"})"},
      {"/api/market/subscribe", R"({"boards":["help"]})"},
  };
  for (const auto& [path2, body] : writes) {
    Answer r = f.call("POST", path2, body, &b);
    // Only the 5xx range is required, not a particular status.
    EXPECT_GE(r.status, 500) << path2 << " " << r.text;
    EXPECT_LT(r.status, 600) << path2;
    EXPECT_TRUE(r.body.find("error") && r.body.find("error")->isString()) << r.text;
  }
  Answer after = f.call("GET", "/api/market/get?id=p_1");
  EXPECT_EQ(after.body.find("entry")->find("state")->asString(), "open");
  EXPECT_TRUE(after.body.find("claims")->asArray().empty());
  // a still holds 900, the 1000 less the 100 frozen by the request made before the file became
  // read-only.
  EXPECT_EQ(f.credit(a), 900);
  auto ledger = f.board->ledger();
  EXPECT_EQ(ledger.held, ledger.granted);
  // Closing the board before removing its files lets the folder be removed.
  f.board.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace boardtest
