/*
 * Routes every request on the board's address. Paths under "/api/market/" go to the board, through
 * serve and the monitor when the view is on or straight to board_.handle when it is off. Other
 * paths need the view on and GET; page then serves a compiled asset or passes a "/view/" name to
 * data. data answers "requests" from the monitor and every other name inside a single board_.read
 * callback. That callback only fills locals, which become a status once the read returns.
 */
#include "board/view/site.h"

#include <charconv>
#include <cstdint>

#include "board/rules/query.h"
#include "board/rules/rules.h"
#include "board/view/view_assets.h"
#include "json/json.h"
#include "platform/clock.h"

namespace board {
namespace {

constexpr std::string_view kApi = "/api/market/";
constexpr std::string_view kData = "/view/";

// Microseconds from the platform clock, used only for durations.
std::int64_t micros() { return platform::nowNanos() / 1000; }

HttpResponse jsonAnswer(int status, const json::Value& v) {
  return {status, json::write(v, json::Style::Compact)};
}

HttpResponse failure(int status, std::string message) {
  json::Value v;
  v.set("error", std::move(message));
  return jsonAnswer(status, v);
}

HttpResponse notFound(const HttpRequest& r) { return failure(404, "no such endpoint: " + r.path); }

// A whole number from the query, from 0 to max; fallback when absent; none
// when malformed.
std::optional<std::int64_t> number(const Query& q, std::string_view key, std::int64_t fallback,
                                   std::int64_t max) {
  // Absent or empty gives fallback; from_chars must consume the whole text, so "12x" stops at x
  // and is refused, and "-3" parses but fails the n < 0 test.
  const std::string* s = q.get(key);
  if (!s || s->empty()) return fallback;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
  if (ec != std::errc() || end != s->data() + s->size() || n < 0 || n > max) return std::nullopt;
  return n;
}

std::string text(const Query& q, std::string_view key) {
  const std::string* s = q.get(key);
  return s ? *s : std::string();
}

}  // namespace

bool viewByDefault(std::string_view host) {
  // Exact "localhost" or any host beginning "127."; everything else is off.
  return host == "localhost" || host.substr(0, 4) == "127.";
}

Site::Site(Board& board, bool enabled) : board_(board), enabled_(enabled) {
  // Prepares the view's indexes once, in a write, discarding the status.
  if (enabled_) board_.write([](Store& store) { (void)store.prepareViewIndexes(); });
}

HttpResponse Site::handle(const HttpRequest& request) {
  if (request.path.compare(0, kApi.size(), kApi) == 0) {
    if (!enabled_) return board_.handle(request);
    // The duration covers only board_.serve; the wall time is taken after it returns.
    std::int64_t start = micros();
    Served served = board_.serve(request);
    monitor_.record(request, served, platform::nowNanos(), micros() - start);
    return std::move(served.response);
  }
  // With the view off, every path outside the interface is 404, whatever the method.
  if (!enabled_) return notFound(request);
  if (request.method != "GET")
    return failure(405, "the view only reads: use GET");
  return page(request);
}

HttpResponse Site::page(const HttpRequest& request) {
  // Assets are looked up before the "/view/" prefix check, so they need not live under it.
  if (const Asset* a = findAsset(request.path)) {
    HttpResponse r{200, std::string(a->body)};
    r.contentType = std::string(a->type);
    return r;
  }
  if (request.path.compare(0, kData.size(), kData) != 0) return notFound(request);
  std::int64_t start = micros();
  HttpResponse r = data(std::string_view(request.path).substr(kData.size()), request);
  // std::to_string on a double prints six decimals: 1500 µs becomes "view;dur=1.500000".
  r.headers.emplace_back("Server-Timing", "view;dur=" + std::to_string((micros() - start) / 1000.0));
  return r;
}

HttpResponse Site::data(std::string_view what, const HttpRequest& request) {
  Query q = parseQuery(request.query);
  if (what == "requests") {
    auto after = number(q, "after", 0, INT64_MAX);
    if (!after) return failure(400, "query after must be a whole number");
    // Takes every kept record after `after` and replaces the rows with what cut keeps under
    // kAnswerBudget.
    json::Value seen = monitor_.since(*after, kMonitorSize);
    json::Array rows = seen.find("requests")->asArray();
    putPage(seen, "requests", cut(std::move(rows), kAnswerBudget));
    return jsonAnswer(200, seen);
  }
  Outcome<json::Value> v = json::Value();
  bool known = true;
  std::string bad, missing;
  // Returning early from the lambda only leaves bad set; the read still completes and bad is
  // checked first.
  board_.read([&](Store& store, std::int64_t now) {
    if (what == "boards") {
      v = store.viewBoards(board_.settings().boards);
    } else if (what == "entries") {
      EntryFilter f{text(q, "board"), text(q, "kind"), text(q, "state"), text(q, "twin")};
      auto before = number(q, "before", 0, INT64_MAX);
      auto limit = number(q, "limit", 50, 200);
      // number allows 0 for limit, so a zero limit is refused here; before 0 means from the
      // newest.
      if (!before || !limit || *limit == 0) {
        bad = "query before must be a whole number and limit one from 1 to 200";
        return;
      }
      f.before = *before;
      f.limit = *limit;
      v = store.viewEntries(f, now);
    } else if (what == "entry") {
      std::int64_t seq = entrySeq(text(q, "id"));
      // A zero seq skips the lookup, leaving v a null Value, so the next line reports the id as
      // unknown.
      if (seq) v = store.viewEntry(seq, now);
      if (v && v->isNull()) missing = "unknown entry " + text(q, "id");
    } else if (what == "twins") {
      auto limit = number(q, "limit", 100, 500);
      if (!limit || *limit == 0) {
        bad = "query limit must be a whole number from 1 to 500";
        return;
      }
      v = store.viewTwins(text(q, "after"), *limit, now);
    } else if (what == "twin") {
      v = store.viewTwin(text(q, "id"), now);
      if (v && v->isNull()) missing = "unknown twin " + text(q, "id");
    } else if (what == "ledger") {
      v = store.viewLedger();
    } else {
      known = false;
    }
  });
  // Checked in order: bad query, unknown name, store failure, missing item; bad and missing are
  // set only for known names.
  if (!bad.empty()) return failure(400, bad);
  if (!known) return notFound(request);
  if (!v) return failure(v.error().status, v.error().message);
  if (!missing.empty()) return failure(404, missing);
  return jsonAnswer(200, *v);
}

}  // namespace board
