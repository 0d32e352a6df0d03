// The board's web view: what it answers and refuses, what its request
// monitor keeps (never a secret), its lists' filters and pages, and the
// pages themselves in a real browser (Debian's chromium driven by
// puppeteer-core from tests/interop) after a workflow through the real
// mirkel. The browser test is skipped when node, chromium or the packages
// (npm ci in tests/interop) are missing, except in continuous integration
// (CI=true), where that fails.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "authn/authn.h"
#include "board/rules/rules.h"
#include "board/store/sqlite.h"
#include "board/view/monitor.h"
#include "board/view/site.h"
#include "build_config.h"
#include "identity/sign.h"
#include "json/json.h"
#include "support/board.h"
#include "support/run.h"

namespace boardtest {
namespace {

using testsupport::runMirkel;
using testsupport::RunResult;

// Builds a request from one target string: the text before the first '?' is the path and the rest
// is the query, so "/view/entries?limit=0" gives path "/view/entries" and query "limit=0". With no
// '?', substr(0, npos) keeps the whole target and the query stays empty. Headers and body are
// always empty.
board::HttpResponse get(board::Site& view, const std::string& target,
                        const std::string& method = "GET") {
  board::HttpRequest r;
  r.method = method;
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  return view.handle(r);
}

// One board, two sites: the view pages exist only on the site built with true, while the market
// interface answers on both.
TEST(BoardView, ServesOnlyReadsAndOnlyWhenOn) {
  Fixture fx;
  board::Site off(*fx.board, false), on(*fx.board, true);
  EXPECT_EQ(get(off, "/").status, 404);
  EXPECT_EQ(get(off, "/view/ledger").status, 404);
  EXPECT_EQ(get(off, "/api/market/whoami").status, 401);  // the interface stays

  // Every answer, refusals included, must start its Content-Type with the type given. The refusals
  // are JSON even for paths like "/index.html" that the view does not serve.
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* type;  // the start of the Content-Type
  } cases[] = {
      {"GET", "/", 200, "text/html"},
      {"GET", "/view.js", 200, "text/javascript"},
      {"GET", "/view.css", 200, "text/css"},
      {"GET", "/view/ledger", 200, "application/json"},
      {"GET", "/index.html", 404, "application/json"},
      {"GET", "/view/", 404, "application/json"},
      {"POST", "/view/ledger", 405, "application/json"},
      {"PUT", "/", 405, "application/json"},
      {"GET", "/view/entries?limit=0", 400, "application/json"},
      {"GET", "/view/entries?before=-1", 400, "application/json"},
      {"GET", "/view/twins?limit=501", 400, "application/json"},
      {"GET", "/view/entry?id=p_99", 404, "application/json"},
      {"GET", "/view/entry?id=x", 404, "application/json"},
      {"GET", "/view/twin?id=nobody", 404, "application/json"},
      {"GET", "/view/requests?after=x", 400, "application/json"},
  };
  for (const Case& c : cases) {
    board::HttpResponse r = get(on, c.target, c.method);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    // rfind(prefix, 0) == 0 is a starts-with test, so a type with a charset after it still
    // matches.
    EXPECT_EQ(r.contentType.rfind(c.type, 0), 0u) << c.target << ": " << r.contentType;
  }

  // Only loopback hosts turn the view on by default: "localhost" and any address whose first octet
  // is 127.
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost"}) EXPECT_TRUE(board::viewByDefault(host)) << host;
  for (const char* host : {"0.0.0.0", "192.168.1.7", "10.0.0.1", "1.127.0.0", ""})
    EXPECT_FALSE(board::viewByDefault(host)) << host;
}

// Three requests are recorded: a signed feed read that is accepted, the same assertion sent again,
// and a register with a made-up pubkey. The monitor lists newest first, so rows[0] is the
// register, rows[1] the replay and rows[2] the first feed read.
TEST(BoardView, TheMonitorKeepsTheCheckAndNoSecret) {
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a");
  const std::string assertion = fx.assertion(a);
  board::HttpRequest signedCall{"GET", "/api/market/feed", "since=0&token=s3cret-q&limit=5",
                            {{"x-oktu-assertion", assertion}}, ""};
  EXPECT_EQ(view.handle(signedCall).status, 200);
  // A second use of one assertion is refused; the monitor records this refusal under the check
  // "replay".
  EXPECT_EQ(view.handle(signedCall).status, 401);  // the same assertion again
  board::HttpRequest reg{"POST", "/api/market/register", "", {},
                     R"({"name":"x","owner_token":"owner-secret","pubkey":"AAAA"})"};
  // The body holds an owner_token that must not reach the monitor, whatever the answer.
  EXPECT_EQ(view.handle(reg).status, 400);

  json::Value v = *json::decode(get(view, "/view/requests").body);
  const json::Array& rows = v.find("requests")->asArray();
  ASSERT_EQ(rows.size(), 3u);  // the view's own reads are not recorded
  EXPECT_EQ(rows[1].find("check")->asString(), "replay");
  EXPECT_EQ(rows[1].find("twin_id")->asString(), a.id);
  // The token value is masked with "…" while since and limit keep their values.
  EXPECT_EQ(rows[1].find("path")->asString(), "/api/market/feed?since=0&token=…&limit=5");
  EXPECT_EQ(rows[0].find("path")->asString(), "/api/market/register");
  EXPECT_EQ(rows[0].find("status")->number(), 400);
  // The register carried no assertion, so its row has no check member at all.
  EXPECT_EQ(rows[0].find("check"), nullptr);
  // The whole page is written compactly and searched for each secret: the query's token, the
  // body's owner_token and both halves of the assertion split at its first '.'.
  std::string text = json::write(v, json::Style::Compact);
  for (const std::string& secret : {std::string("s3cret-q"), std::string("owner-secret"),
                                    assertion.substr(0, assertion.find('.')), assertion.substr(assertion.find('.') + 1)})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  // Only the newest kMonitorSize stay, and a client asks for what is new.
  for (std::size_t i = 0; i < board::kMonitorSize; ++i) view.handle({"GET", "/api/market/nothing", "", {}, ""});
  // After kMonitorSize more requests only the newest kMonitorSize remain. "last" is the number of
  // the newest one, counted with the three earlier requests.
  v = *json::decode(get(view, "/view/requests").body);
  EXPECT_EQ(v.find("requests")->asArray().size(), board::kMonitorSize);
  EXPECT_EQ(v.find("last")->number(), 1003);
  // after=1001 keeps only the rows numbered above it, 1002 and 1003, so two rows.
  v = *json::decode(get(view, "/view/requests?after=1001").body);
  EXPECT_EQ(v.find("requests")->asArray().size(), 2u);
}

// The monitor shows the values of the parameters some endpoint reads, and
// only the names of the others: a body's field sent in the query, a word
// that merely begins like a parameter.
TEST(BoardView, TheMonitorShowsTheValuesOfTheParametersRead) {
  // Each case gives a path, its raw query and what the monitor shows. Repeated tags stay, report's
  // reason and detail are masked, "limits" is masked because feed reads "limit", "a%2Cb" is shown
  // percent-decoded, and an empty query shows no '?'.
  const struct {
    const char* path;
    const char* query;
    const char* shown;
  } cases[] = {
      {"/api/market/search", "before=12&tag=a&tag=b&min_citations=1",
       "/api/market/search?before=12&tag=a&tag=b&min_citations=1"},
      {"/api/market/report", "reason=spam&detail=x", "/api/market/report?reason=…&detail=…"},
      {"/api/market/feed", "limits=5&since=3&boards=a%2Cb", "/api/market/feed?limits=…&since=3&boards=a,b"},
      {"/api/market/profile", "twin_id=t_1&owner_token=x", "/api/market/profile?twin_id=t_1&owner_token=…"},
      {"/api/market/whoami", "", "/api/market/whoami"},
  };
  for (const auto& c : cases) {
    // shownPath is called directly on a request with no headers and no body, so only the path and
    // query decide what is shown.
    EXPECT_EQ(board::shownPath({"GET", c.path, c.query, {}, ""}), c.shown) << c.query;
  }
}

// The monitor shows whom a request's assertion names, refused or not, and
// the error and check its answer gives, whether or not the board got as
// far as reading them itself.
TEST(BoardView, TheMonitorShowsWhomTheAssertionNamesAndWhatTheAnswerSays) {
  // Each case sends one request and then reads the monitor's newest row. That row must name the
  // twin the assertion claims, show the masked path and the status, and repeat the answer's error
  // and check.
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a");
  std::string aud(config::kAudience);
  // This assertion is signed with a's own key but with claims that differ from fx.assertion's. The
  // "refused claims" case below expects it to be refused and still shown under a.id.
  authn::Assertion elsewhere{aud, a.id, a.key.OwnerID, "elsewhere.example", fx.now + 300, fx.now, "j_1"};
  // Both the key decoding and the signing are dereferenced without a check, so the test relies on
  // a's stored key being valid.
  const std::string wrongAudience = *authn::Sign(*identity::decodePrivHex(a.key.PrivHex), elsewhere);
  struct {
    const char* name;
    const char* method;
    std::string path, query, assertion, body;
    std::string twin, shownPath;
  } cases[] = {
      {"signed", "GET", "/api/market/whoami", "", fx.assertion(a), "", a.id, "/api/market/whoami"},
      {"refused claims", "GET", "/api/market/whoami", "", wrongAudience, "", a.id, "/api/market/whoami"},
      {"not an assertion", "GET", "/api/market/whoami", "", "x.y", "", "", "/api/market/whoami"},
      {"no assertion", "GET", "/api/market/whoami", "since=1", "", "", "", "/api/market/whoami?since=1"},
      {"no such endpoint", "GET", "/api/market/nothing", "since=5&token=s", fx.assertion(a), "", a.id,
       "/api/market/nothing?since=5&token=…"},
      {"not UTF-8", "GET", "/api/market/\xff", "", "", "", "", "/api/market/\xef\xbf\xbd"},
      {"unsigned endpoint", "GET", "/api/market/leaderboard", "limit=3", fx.assertion(a), "", a.id,
       "/api/market/leaderboard?limit=3"},
      {"malformed body", "POST", "/api/market/post", "", fx.assertion(a), "{", a.id, "/api/market/post"},
      {"refused by the rules", "POST", "/api/market/post", "", fx.assertion(a),
       R"({"kind":"x","board":"knowledge","topic":"tips","title":"T","body":"B"})", a.id, "/api/market/post"},
      {"reused assertion", "GET", "/api/market/feed", "since=0&q=x&k=v", "", "", a.id,
       "/api/market/feed?since=0&q=x&k=…"},
  };
  // The last case reuses the first case's assertion, which has already been spent by then, so it
  // arrives as a replay. It is set after the array because writing fx.assertion(a) there would
  // mint a fresh assertion.
  cases[std::size(cases) - 1].assertion = cases[0].assertion;
  for (const auto& c : cases) {
    board::HttpRequest r{c.method, c.path, c.query, {}, c.body};
    // An empty assertion means no header at all, which differs from "x.y": a header that is
    // present but not an assertion.
    if (!c.assertion.empty()) r.headers["x-oktu-assertion"] = c.assertion;
    const board::HttpResponse answer = view.handle(r);
    const json::Value said = *json::decode(answer.body);
    // The view's own reads are not recorded, so front(), the newest row, is always the request
    // just handled.
    const std::string page = get(view, "/view/requests").body;
    const json::Value seen = *json::decode(page);
    const json::Value& row = seen.find("requests")->asArray().front();
    EXPECT_EQ(row.find("twin_id")->asString(), c.twin) << c.name;
    EXPECT_EQ(row.find("path")->asString(), c.shownPath) << c.name;
    EXPECT_EQ(row.find("status")->number(), answer.status) << c.name;
    for (const char* member : {"error", "check"}) {
      const json::Value* shown = row.find(member);
      // Error and check are compared only for failed answers. A successful answer must leave both
      // out of the row, and a missing member compares as "(none)".
      const json::Value* given = answer.status >= 400 ? said.find(member) : nullptr;
      EXPECT_EQ(shown ? shown->asString() : "(none)", given ? given->asString() : "(none)")
          << c.name << ": " << member;
      // Written as the answer's text reads: bytes that were not UTF-8 as U+FFFD.
      if (given) {
        // The raw page text must contain the member written exactly as the answer's compact JSON,
        // so the two are compared byte for byte and not just after decoding.
        EXPECT_NE(page.find('"' + std::string(member) + "\":" + json::write(*given, json::Style::Compact)),
                  std::string::npos)
            << c.name << ": " << page;
      }
    }
  }
}

// The ids a list shows, following its pages to the end.
std::vector<std::string> listed(board::Site& view, const std::string& query) {
  // Asks for two entries a page. The first call sends before=0, and each page's next_before is
  // sent back until it is 0.
  std::vector<std::string> ids;
  std::int64_t before = 0;
  // The 50-page bound ends the loop even if next_before never reaches 0.
  for (int page = 0; page < 50; ++page) {
    json::Value v = *json::decode(
        get(view, "/view/entries?limit=2&" + query + "&before=" + std::to_string(before)).body);
    for (const json::Value& e : v.find("entries")->asArray()) ids.push_back(e.find("id")->asString());
    // The JSON number is read as a double and cast back to an integer for the next query.
    before = static_cast<std::int64_t>(v.find("next_before")->number());
    if (before == 0) break;
  }
  return ids;
}

// Four requests with bounties 10, 20, 30 and 5. r1 and r2 are a's, r3 and r4 are b's. Only r4 is
// posted after the clock passes the time to live.
TEST(BoardView, ListsFilterAndPageNewestFirst) {
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a"), b = fx.add("b");
  std::string r1 = fx.request(a, 10), r2 = fx.request(a, 20), r3 = fx.request(b, 30);
  // b claims a's r2, so a claimed request is among those that expire.
  ASSERT_EQ(fx.call("POST", "/api/market/claim", R"({"id":")" + r2 + R"("})", &b).status, 200);
  fx.now += 40 * 86400;  // past the requests' time to live
  // Posted after the jump, r4 is the newest entry and the only one still open.
  std::string r4 = fx.request(b, 5);
  using V = std::vector<std::string>;
  EXPECT_EQ(listed(view, ""), (V{r4, r3, r2, r1}));
  EXPECT_EQ(listed(view, "twin=" + a.id), (V{r2, r1}));
  EXPECT_EQ(listed(view, "board=help&kind=request"), (V{r4, r3, r2, r1}));
  EXPECT_EQ(listed(view, "kind=claim"), V{});
  // The claimed r2 counts as expired once it is past its time, which is why state=claimed lists
  // nothing.
  EXPECT_EQ(listed(view, "state=expired"), (V{r3, r2, r1}));
  EXPECT_EQ(listed(view, "state=open"), V{r4});
  EXPECT_EQ(listed(view, "state=claimed"), V{});
  EXPECT_EQ(listed(view, "twin=" + b.id + "&state=open"), V{r4});

  // A state filter over a window of two entries a page still finds every match.
  std::vector<std::string> windowed;
  // Calls the store directly under fx.board->read with a window of two, sending each call's
  // next_before back as f.before until it is 0. Only the ids gathered over all calls are compared.
  board::EntryFilter f;
  f.state = "expired";
  f.window = 2;
  for (int page = 0; page < 10; ++page) {
    fx.board->read([&](board::Store& store, std::int64_t now) {
      json::Value v = *store.viewEntries(f, now);
      for (const json::Value& e : v.find("entries")->asArray()) windowed.push_back(e.find("id")->asString());
      // The store returns a JSON value, so next_before is read with asInt here instead of the
      // double used over HTTP.
      f.before = v.find("next_before")->asInt();
    });
    if (f.before == 0) break;
  }
  EXPECT_EQ(windowed, (V{r3, r2, r1}));

  json::Value l = *json::decode(get(view, "/view/ledger").body);
  // Two twins were added, and 2000 is the total granted to them.
  EXPECT_EQ(l.find("granted")->number(), 2000);
  // The expired requests' bounties went back to their posters: only r4's is
  // frozen.
  EXPECT_EQ(l.find("frozen")->number(), 5);
  // held + frozen = granted: 1995 + 5 = 2000. The bounties of 10, 20 and 30 are counted in held
  // again.
  EXPECT_EQ(l.find("held")->number(), 1995);
  EXPECT_TRUE(l.find("balanced")->asBool());
}

// A 200 is expected. A body that does not decode gives an empty Value, so the checks that follow
// fail instead of dereferencing nothing.
json::Value viewed(board::Site& view, const std::string& target) {
  board::HttpResponse r = get(view, target);
  EXPECT_EQ(r.status, 200) << target << ": " << r.body;
  auto v = json::decode(r.body);
  return v ? std::move(*v) : json::Value();
}

// Gives "" when the entry is not an object or has no string state, so a missing state never equals
// an expected one.
std::string stateIn(const json::Value& entry) {
  const json::Value* s = entry.isObject() ? entry.find("state") : nullptr;
  return s && s->isString() ? s->asString() : "";
}

// Past its expiry an entry has one state wherever it is shown: the
// interface's get and replies, the view's lists, its filters and its
// pages. A request not accepted is expired, bounty or none; a claim stays
// published; an accepted request stays accepted.
TEST(BoardView, AnExpiredEntryHasOneStateEverywhere) {
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a"), b = fx.add("b");
  // A post with no kind: its expected state, checked below, is "published" both before and after
  // expiry.
  Answer claim = fx.call("POST", "/api/market/post",
                         R"({"board":"help","topic":"tasks","title":"c","body":"b"})", &a);
  std::string published = claim.body.find("id")->asString();
  // Bounties 0, 10 and 20. Only the first two end up expired; the third is claimed, delivered and
  // accepted.
  std::string unpaid = fx.request(a, 0), claimed = fx.request(a, 10), accepted = fx.request(a, 20);
  for (const std::string& id : {claimed, accepted})
    ASSERT_EQ(fx.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &b).status, 200);
  ASSERT_EQ(fx.call("POST", "/api/market/deliver", R"({"id":")" + accepted + R"(","delivery":"d"})", &b).status, 200);
  // a pays b the full 20, which makes this request accepted before the clock moves.
  ASSERT_EQ(fx.call("POST", "/api/market/accept",
                    R"({"id":")" + accepted + R"(","rewards":[{"twin_id":")" + b.id + R"(","amount":20}]})", &a)
                .status,
            200);
  // A reply to each, so that each is shown in a thread as well.
  for (const std::string& id : {published, unpaid, claimed, accepted})
    ASSERT_EQ(fx.call("POST", "/api/market/reply",
                      R"({"reply_to":")" + published + R"(","title":"r)" + id + R"(","body":"b"})", &b)
                  .status,
              201);
  fx.now += 40 * 86400;  // past every entry's time to live

  // The state each entry must show everywhere once the clock has passed every time to live.
  const std::pair<std::string, std::string> expected[] = {
      {published, "published"}, {unpaid, "expired"}, {claimed, "expired"}, {accepted, "accepted"}};
  // The list is fetched once. The loop below looks in it for each id, and an id the list leaves
  // out is not checked there.
  json::Value list = viewed(view, "/view/entries");
  for (const auto& [id, state] : expected) {
    Answer got = fx.call("GET", "/api/market/get?id=" + id);
    EXPECT_EQ(stateIn(*got.body.find("entry")), state) << id << " in get";
    // get sets "expired" on all four, including those whose state stays published or accepted.
    EXPECT_TRUE(got.body.find("entry")->find("expired")->asBool()) << id;
    EXPECT_EQ(stateIn(viewed(view, "/view/entry?id=" + id)), state) << id << " in the view's page";
    for (const json::Value& e : list.find("entries")->asArray()) {
      if (e.find("id")->asString() == id) {
        EXPECT_EQ(stateIn(e), state) << id << " in the view's list";
      }
    }
    std::vector<std::string> filtered = listed(view, "state=" + state);
    EXPECT_NE(std::find(filtered.begin(), filtered.end(), id), filtered.end()) << id << " under state=" << state;
  }
  using V = std::vector<std::string>;
  // Newest first: claimed was posted after unpaid.
  EXPECT_EQ(listed(view, "state=expired&kind=request"), (V{claimed, unpaid}));
  EXPECT_EQ(listed(view, "state=open"), V{});
  EXPECT_EQ(listed(view, "state=published&twin=" + a.id), V{published});
  Answer replies = fx.call("GET", "/api/market/get?id=" + published);
  // All four replies go to the published post. They are past their time as well, yet each still
  // shows published.
  EXPECT_EQ(replies.body.find("replies")->asArray().size(), 4u);
  for (const json::Value& r : replies.body.find("replies")->asArray())
    EXPECT_EQ(stateIn(r), "published");
}

// The view shows the board as of now: a bounty whose request has expired
// is back with its poster before any request of the interface comes.
TEST(BoardView, TheViewReadsAfterTheExpiredBountiesAreReturned) {
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a");
  std::string id = fx.request(a, 30);
  // No interface request comes between the jump and the view's reads, so any refund seen here is
  // the view's own doing.
  fx.now += 40 * 86400;
  json::Value page = viewed(view, "/view/entry?id=" + id);
  // The 30 is no longer frozen on the entry's page and is shown as refunded.
  EXPECT_EQ(page.find("frozen")->number(), 0);
  ASSERT_NE(page.find("refunded"), nullptr);
  EXPECT_EQ(page.find("refunded")->number(), 30);
  json::Value ledger = viewed(view, "/view/ledger");
  EXPECT_EQ(ledger.find("frozen")->number(), 0);
  // The one twin holds 1000 again, and the ledger still balances.
  EXPECT_EQ(ledger.find("held")->number(), 1000);
  EXPECT_TRUE(ledger.find("balanced")->asBool());
}

// A read the database fails is a 500 that says so, never a page that
// shows less than there is.
TEST(BoardView, AReadTheDatabaseFailsIsAnError) {
  // A database file on disk, so that a second connection can open the same file outside the
  // fixture.
  testsupport::TempDir dir;
  board::Settings settings;
  settings.database = dir.file("board.db");
  Fixture fx(settings);
  board::Site view(*fx.board, true);
  Twin a = fx.add("a");
  std::string id = fx.request(a, 10);
  {
    // The second connection drops the twins and entries tables and is closed at the end of this
    // block, before the view reads.
    auto db = board::Database::open(settings.database);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec("DROP TABLE twins; DROP TABLE entries;").ok());
  }
  // Every read must fail with a 500 whose error begins with the storage message, including the
  // list with a state filter and the entry and twin pages.
  for (const std::string& target : std::vector<std::string>{"/view/entries", "/view/entries?state=open", "/view/entry?id=" + id,
                             "/view/twins", "/view/twin?id=" + a.id, "/view/ledger", "/view/boards"}) {
    board::HttpResponse r = get(view, target);
    EXPECT_EQ(r.status, 500) << target << ": " << r.body;
    EXPECT_EQ(r.body.rfind(R"({"error":"storage: no such table: )", 0), 0u) << target << ": " << r.body;
  }
}

// Through the interface a delivery stays the poster's (get says that work
// was delivered, the poster's events carry it); the view shows no more:
// that it was delivered, by whom, when and its size, on every page.
TEST(BoardView, TheViewShowsThatWorkWasDeliveredNeverTheWork) {
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a"), b = fx.add("b"), c = fx.add("c");
  std::string id = fx.request(a, 10);
  const std::string work = "the-delivered-work-\u00e9";  // 21 bytes written as UTF-8
  ASSERT_EQ(fx.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &b).status, 200);
  fx.now += 1;  // the claims are listed in the order they came
  ASSERT_EQ(fx.call("POST", "/api/market/claim", R"({"id":")" + id + R"("})", &c).status, 200);
  // b delivers 5 s after its claim and 4 s after c's: delivered_at 1800000005 against claimed_at
  // 1800000000 and 1800000001.
  fx.now += 4;
  ASSERT_EQ(fx.call("POST", "/api/market/deliver", R"({"id":")" + id + R"(","delivery":")" + work + R"("})", &b).status, 200);
  // a's events do carry the work, so its absence from the view below is the view's choice.
  ASSERT_NE(fx.call("GET", "/api/market/my-events", "", &a).text.find("the-delivered-work"), std::string::npos);

  json::Value page = viewed(view, "/view/entry?id=" + id);
  const json::Array& claims = page.find("claims")->asArray();
  ASSERT_EQ(claims.size(), 2u);
  // Compact JSON with members in key order. b's claim shows the delivery's time and size, 19 ASCII
  // bytes plus 2 for the é, but never its text.
  EXPECT_EQ(json::write(claims[0], json::Style::Compact),
            R"({"claimed_at":1800000000,"delivered":true,"delivered_at":1800000005,"delivery_size":21,)"
            R"("name":"b","twin_id":")" + b.id + R"("})");
  // c never delivered, so its claim has neither delivered_at nor delivery_size.
  EXPECT_EQ(json::write(claims[1], json::Style::Compact),
            R"({"claimed_at":1800000001,"delivered":false,"name":"c","twin_id":")" + c.id + R"("})");
  bool eventShown = false;
  // The entry's event list must include a "delivered" event with the deliverer, the time and the
  // size.
  for (const json::Value& e : page.find("events")->asArray())
    if (e.find("type")->asString() == "delivered") {
      eventShown = true;
      EXPECT_EQ(e.find("from")->asString(), b.id);
      EXPECT_EQ(e.find("at")->number(), 1800000005);
      EXPECT_EQ(e.find("delivery_size")->number(), 21);
    }
  EXPECT_TRUE(eventShown);
  // No page, including the lists and the monitor, may contain the work's text.
  for (const std::string& target : {"/view/entry?id=" + id, "/view/twin?id=" + a.id, "/view/twin?id=" + b.id,
                                    std::string("/view/entries"), std::string("/view/requests")})
    EXPECT_EQ(get(view, target).body.find("the-delivered-work"), std::string::npos) << target;
}

// The view's pages are bounded as the interface's answers are: a list of
// entries whose titles take all an entry may (each some 100 KiB written)
// ends at 1 MiB and goes on from next_before, and an entry's page cuts its
// thread, saying so.
TEST(BoardView, EveryPageFitsInWhatTheInterfaceAnswers) {
  Fixture fx;
  board::Site view(*fx.board, true);
  Twin a = fx.add("a");
  json::Value root;
  root.set("board", "help");
  root.set("topic", "tasks");
  root.set("title", "root");
  root.set("body", "b");
  std::string id = fx.callValue("POST", "/api/market/post", root, &a).body.find("id")->asString();
  json::Value reply;
  reply.set("reply_to", id);
  reply.set("title", std::string(board::kMaxEntryText - 1, '<'));  // written \u003c: six bytes a byte
  reply.set("body", "b");
  // The root plus 25 long replies make 26 entries, more than fit in one 1 MiB answer.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(fx.callValue("POST", "/api/market/reply", reply, &a).status, 201);

  std::set<std::string> seen;
  std::int64_t before = 0;
  int pages = 0;
  // Up to 200 entries are asked for a page, but the size bound ends pages sooner. Each page stays
  // within 1 MiB, and no id appears twice across pages.
  for (; pages < 10; ++pages) {
    board::HttpResponse r = get(view, "/view/entries?limit=200&before=" + std::to_string(before));
    ASSERT_EQ(r.status, 200);
    EXPECT_LE(r.body.size(), std::size_t{1} << 20);
    json::Value v = *json::decode(r.body);
    for (const json::Value& e : v.find("entries")->asArray()) EXPECT_TRUE(seen.insert(e.find("id")->asString()).second);
    before = static_cast<std::int64_t>(v.find("next_before")->number());
    if (before == 0) break;
  }
  // All 26 are found, over at least two pages.
  EXPECT_EQ(seen.size(), 26u);
  EXPECT_GE(pages, 2);

  board::HttpResponse r = get(view, "/view/entry?id=" + id);
  ASSERT_EQ(r.status, 200);
  EXPECT_LE(r.body.size(), std::size_t{1} << 20);
  json::Value page = *json::decode(r.body);
  // shown + thread_omitted = 25, so the thread counts only the replies and keeps at least one of
  // them.
  std::size_t shown = page.find("thread")->asArray().size();
  EXPECT_GE(shown, 1u);
  EXPECT_EQ(page.find("thread_omitted")->number(), 25 - static_cast<double>(shown));
}

// --- in a browser -------------------------------------------------------------

json::Value answerOf(const RunResult& r) {
  // An empty Value when the program's output is not JSON, so field() then gives "".
  auto v = json::decode(r.out);
  return v ? std::move(*v) : json::Value();
}

// "" for a missing member or a non-object. Strings come back raw and anything else as compact
// JSON, so numbers are compared as text, as in "1025".
std::string field(const json::Value& v, const char* key) {
  const json::Value* m = v.isObject() ? v.find(key) : nullptr;
  if (!m) return "";
  if (m->isString()) return m->asString();
  return json::write(*m, json::Style::Compact);
}

// The reason the browser test cannot run here, or "".
std::string browserMissing(std::string& node) {
  // Sets node to the path found. The checks run in order: node on PATH, chromium at a fixed path,
  // then puppeteer-core under tests/interop.
  node = testsupport::findOnPath("node");
  if (node.empty()) return "node is not installed";
  struct stat st {};
  if (stat("/usr/bin/chromium", &st) != 0) return "chromium is not installed";
  if (stat(MIRKEL_SOURCE_DIR "/tests/interop/node_modules/puppeteer-core", &st) != 0)
    return "the packages are missing: run npm ci in tests/interop";
  return "";
}

TEST(BoardView, InABrowserThePagesShowWhatTheInterfaceAnswers) {
  std::string node;
  // In CI a missing tool is a failure; elsewhere the test is skipped.
  if (std::string why = browserMissing(node); !why.empty()) {
    if (testsupport::inCI()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  testsupport::TempDir dir;
  // A real board process; base is its address, which every mirkel call receives with -base.
  BoardProcess board;
  ASSERT_TRUE(board.started());
  const std::string& base = board.base;
  std::string a = makeTwin(dir.path(), board, "twin-a"), b = makeTwin(dir.path(), board, "twin-b");
  // Puts -base first, so args[2] is the command's name in the failure message. Every call must
  // exit 0, and its stdout is returned as JSON.
  auto mirkel = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-base", base});
    RunResult r = runMirkel(args);
    EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
    return answerOf(r);
  };
  std::string aTwin = field(mirkel({"whoami", "-key", a}), "twin_id");
  std::string bTwin = field(mirkel({"whoami", "-key", b}), "twin_id");
  // a posts a request with a bounty of 30. b claims it and delivers a link, and a accepts it,
  // paying b 25.
  json::Value posted = mirkel({"post", "-key", a, "-board", "help", "-topic", "tasks", "-kind", "request",
                                 "-title", "Translate a README", "-body", "200 lines", "-need", "n",
                                 "-deliverable", "d", "-deadline", "2030-01-01", "-bounty", "30"});
  std::string id = field(posted, "id");
  mirkel({"claim", "-key", b, "-id", id});
  mirkel({"deliver", "-key", b, "-id", id, "-delivery", "https://example.org/README.en.md"});
  json::Value accepted = mirkel({"accept", "-key", a, "-id", id, "-rewards", bTwin + "=25"});
  // Markup, javascript: links and U+2028 in the title, body, provenance and need. The post refers
  // to id, so the first request must list it as citing.
  const std::string title = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>\u2028end";
  const std::string body = "<a href=\"javascript:alert(3)\">link</a> javascript:alert(4)\u2028"
                           "<iframe src=javascript:alert(5)></iframe>";
  std::string hostile = field(mirkel({"post", "-key", b, "-board", "help", "-topic", "tasks", "-kind",
                                      "request", "-title", title, "-body", body, "-provenance",
                                      "javascript:alert(6)", "-need", "<img src=x onerror=alert(7)>",
                                      "-deliverable", "d", "-deadline", "2030-01-01", "-refs", id}),
                              "id");
  // A refused assertion: a key that was never registered.
  std::string stranger = dir.file("stranger.json");
  // A key that was never registered: its whoami exits 1, and this leaves a refused request in the
  // monitor for the browser to show.
  ASSERT_EQ(runMirkel({"genkey", "-key", stranger}).status, 0);
  EXPECT_EQ(runMirkel({"-base", base, "whoami", "-key", stranger}).status, 1);

  // Both credits are read through the interface, to be compared with what the pages show.
  std::string creditA = field(mirkel({"wallet", "-key", a}), "credit");
  std::string creditB = field(mirkel({"wallet", "-key", b}), "credit");

  std::filesystem::create_directories(MIRKEL_BUILD_DIR "/artifacts");
  const std::string shot = MIRKEL_BUILD_DIR "/artifacts/board-view.png";
  testsupport::RunOptions opt;
  opt.timeout = std::chrono::milliseconds(90000);
  // The script gets the board's address, both ids and the screenshot path. Within 90 s it must
  // print one JSON object that describes what the pages showed.
  RunResult run = testsupport::runProgram(
      node, {MIRKEL_SOURCE_DIR "/tests/interop/board_view.mjs", base, id, hostile, shot}, opt);
  ASSERT_EQ(run.status, 0) << run.err;
  json::Value shown = *json::decode(run.out);
  // The script puts its own error in "failure" when it cannot finish.
  ASSERT_EQ(shown.find("failure"), nullptr) << field(shown, "failure");

  json::Value request = *shown.find("request");
  EXPECT_EQ(field(accepted, "state"), "accepted");
  // The pages show the state and amounts with their own labels, the amounts taken from what the
  // interface answered.
  EXPECT_EQ(field(request, "state"), "已验收");
  EXPECT_EQ(field(request, "bounty"), "悬赏 " + field(*posted.find("entry"), "bounty"));
  EXPECT_EQ(field(request, "frozen"), "冻结 " + field(accepted, "frozen"));
  const json::Value& paid = accepted.find("paid")->asArray().at(0);
  // Each payout is shown as a pair: a link to the twin's page and the amount.
  EXPECT_EQ(field(request, "payouts"),
            "[[\"#/twin?id=" + field(paid, "twin_id") + "\",\"" + field(paid, "amount") + "\"]]");
  const std::string delivery = "https://example.org/README.en.md";
  // The delivery is shown only as its size in bytes, and its text appears nowhere on the request's
  // page.
  EXPECT_EQ(field(request, "delivery"), "已交付（" + std::to_string(delivery.size()) + " 字节）");
  EXPECT_EQ(field(request, "text").find(delivery), std::string::npos);
  EXPECT_EQ(field(request, "citedBy"), "[\"" + hostile + "\"]");
  json::Value twins = *shown.find("twins");
  EXPECT_EQ(field(twins, aTwin.c_str()), creditA);
  EXPECT_EQ(field(twins, bTwin.c_str()), creditB);
  // b's credit includes the 25 it was paid.
  EXPECT_EQ(creditB, "1025");
  EXPECT_EQ(field(*shown.find("ledger"), "balanced"), "相等");

  json::Value h = *shown.find("hostile");
  // The hostile strings come back exactly, as text. No dialog opened, and no violation or page
  // error was reported.
  EXPECT_EQ(field(h, "title"), title);
  EXPECT_EQ(field(h, "body"), body);
  EXPECT_EQ(field(h, "provenance"), "web: javascript:alert(6)");
  EXPECT_NE(field(h, "payload").find("<img src=x onerror=alert(7)>"), std::string::npos);
  EXPECT_EQ(field(h, "foreign"), "[]");
  EXPECT_EQ(field(shown, "dialogs"), "[]");
  EXPECT_EQ(field(shown, "violations"), "[]");
  EXPECT_EQ(field(shown, "errors"), "[]");
  bool listedAsText = false;
  // Each listed row is [id, title]; the hostile post must be listed with its title intact.
  for (const json::Value& row : shown.find("listed")->asArray())
    listedAsText |= row.asArray().at(0).asString() == hostile && row.asArray().at(1).asString() == title;
  EXPECT_TRUE(listedAsText);

  std::string refusals = field(shown, "refusals");
  // The stranger's refused whoami appears among the refusals with status 401.
  EXPECT_NE(refusals.find("[\"/api/market/whoami\",\"401\",\"twin\","), std::string::npos) << refusals;
  EXPECT_NE(field(shown, "liveRefusals").find("\"format\""), std::string::npos);
  // The monitor's text never contains the board's owner token.
  EXPECT_EQ(field(shown, "monitorText").find(board.ownerToken), std::string::npos);
  struct stat st {};
  // The screenshot was written.
  EXPECT_EQ(stat(shot.c_str(), &st), 0);
}

}  // namespace
}  // namespace boardtest
