// The store's reads behind the board's web view: each page of the view is
// one operation here, over a handful of indexed statements with bound
// parameters (no statement per entry shown, every list paginated), each
// result checked. An entry reads through the same columns, the same state
// rule and the same JSON form as in the interface's answers, with the
// view's own additions beside them.
#include <algorithm>
#include <climits>

#include "board/store/pages.h"
#include "board/store/sqlite.h"
#include "board/store/store.h"
#include "board/store/store_entries.h"
#include "json/json.h"

namespace board {
namespace {

util::Error<Refusal> failed(Database& db) { return storageFailure(db); }

// An entry of the view: the store's entry columns at ?1, then the author's
// name and what was refunded to the poster.
#define VIEW_ENTRY_COLUMNS                                                   \
  "SELECT " BOARD_ENTRY_COLUMNS("?1") ", t.name,"                            \
  " (SELECT SUM(v.amount) FROM events v WHERE v.entry_seq = e.seq AND v.type = 'refund')"
#define VIEW_ENTRY_FROM " FROM entries e LEFT JOIN twins t ON t.twin_id = e.twin_id"
// ?2 board, ?3 kind, ?4 state, ?5 twin, ?6 before, ?7 the rows to read, ?8
// the lowest seq to look at.
#define VIEW_ENTRY_FILTER                                                                    \
  " (?2 = '' OR e.board = ?2) AND (?3 = '' OR e.kind = ?3) AND (?5 = '' OR e.twin_id = ?5)"  \
  " AND (?4 = '' OR " BOARD_ENTRY_STATE("?1") " = ?4)"                                       \
  " AND e.seq < ?6 AND e.seq >= ?8 ORDER BY e.seq DESC LIMIT ?7"

// A board's entries are read by its index, the newest first; a kind, state
// or twin filter looks at no more than a window of entries a page (by seq,
// newest first: no index serves them in that order without costing every
// post), and a page that ends its window early hands out where it ended.
constexpr const char* kEntriesByBoard =
    VIEW_ENTRY_COLUMNS VIEW_ENTRY_FROM " WHERE e.board = ?2 AND" VIEW_ENTRY_FILTER;
constexpr const char* kEntriesAll = VIEW_ENTRY_COLUMNS VIEW_ENTRY_FROM " WHERE" VIEW_ENTRY_FILTER;
constexpr const char* kEntry = VIEW_ENTRY_COLUMNS VIEW_ENTRY_FROM " WHERE e.seq = ?2";
constexpr const char* kReplies =
    VIEW_ENTRY_COLUMNS VIEW_ENTRY_FROM " WHERE e.reply_to = ?2 ORDER BY e.seq LIMIT 200";

#undef VIEW_ENTRY_COLUMNS
#undef VIEW_ENTRY_FROM
#undef VIEW_ENTRY_FILTER

// The entry of a row of the statements above.
json::Value viewed(const Statement& s, std::int64_t now, EntryShape shape) {
  json::Value v = entryOf(s, now, shape);
  v.set("author", s.text(kEntryColumns));
  if (!s.isNull(kEntryColumns + 1)) v.set("refunded", s.integer(kEntryColumns + 1));
  return v;
}

// The twin columns of the view at the UTC day ?2.
#define VIEW_TWIN_COLUMNS                                                     \
  "SELECT twin_id, owner_id, name, credit, reputation, can_post, daily_quota," \
  " CASE WHEN quota_day = ?2 THEN quota_used ELSE 0 END, issuer, created FROM twins"

json::Value twinOf(const Statement& s) {
  json::Value v;
  v.set("twin_id", s.text(0));
  v.set("owner_id", s.text(1));
  v.set("name", s.text(2));
  v.set("credit", s.integer(3));
  v.set("reputation", s.integer(4));
  v.set("can_post", s.integer(5) != 0);
  v.set("can_claim", true);
  v.set("daily_quota", s.integer(6));
  v.set("quota_left", std::max<std::int64_t>(0, s.integer(6) - s.integer(7)));
  v.set("issuer", s.text(8));
  v.set("created_at", s.integer(9));
  return v;
}

// Entries named by seq with their titles, from a statement answering seq,
// title, twin_id.
Outcome<json::Array> entryLinks(Database& db, Statement& s) {
  return rowsOf(db, s, [](const Statement& r) {
    json::Value v;
    v.set("id", entryId(r.integer(0)));
    v.set("title", r.text(1));
    v.set("twin_id", r.text(2));
    return v;
  });
}

// The columns eventsOf reads, from events v; a delivery shows by its size
// in bytes alone.
#define VIEW_EVENT_COLUMNS                                                                   \
  "SELECT v.seq, v.type, v.twin_id, v.entry_seq, v.about_seq, v.from_twin, v.amount,"        \
  " v.created, CASE WHEN v.type = 'delivered' THEN length(CAST(c.delivery AS BLOB)) END"     \
  " FROM events v LEFT JOIN claims c ON c.entry_seq = v.entry_seq AND c.twin_id = v.from_twin"

// The events of a statement reading VIEW_EVENT_COLUMNS.
Outcome<json::Array> eventsOf(Database& db, Statement& s) {
  return rowsOf(db, s, [](const Statement& r) {
    json::Value v;
    v.set("seq", r.integer(0));
    v.set("type", r.text(1));
    v.set("twin_id", r.text(2));
    if (!r.isNull(3)) v.set("entry_id", entryId(r.integer(3)));
    if (!r.isNull(4)) v.set("about_id", entryId(r.integer(4)));
    v.set("from", r.text(5));
    if (!r.isNull(6)) v.set("amount", r.integer(6));
    v.set("at", r.integer(7));
    if (!r.isNull(8)) v.set("delivery_size", r.integer(8));
    return v;
  });
}

// Sets the list under key, cut to what is left of one answer (and takes
// what it holds from left), with key_omitted when some are not shown.
void putCut(json::Value& v, const std::string& key, json::Array list, std::size_t& left) {
  Page page = cut(std::move(list), left);
  if (page.omitted) v.set(key + "_omitted", static_cast<std::int64_t>(page.omitted));
  std::size_t used = json::write(json::Value(page.items), json::Style::Compact).size();
  left -= std::min(used, left);
  v.set(key, std::move(page.items));
}

}  // namespace

Step Store::prepareViewIndexes() {
  if (auto s = db_.exec(
          "CREATE INDEX IF NOT EXISTS entries_frozen ON entries(frozen) WHERE frozen > 0;"
          "CREATE INDEX IF NOT EXISTS events_entry ON events(entry_seq);"
          "CREATE INDEX IF NOT EXISTS events_cited ON events(about_seq) WHERE type = 'cited';"
          "CREATE INDEX IF NOT EXISTS payouts_entry ON payouts(entry_seq);");
      !s)
    return refuse(500, "storage: " + s.error());
  return Done{};
}

Outcome<json::Value> Store::viewEntries(const EntryFilter& f, std::int64_t now) {
  bool narrowed = !f.kind.empty() || !f.state.empty() || !f.twin.empty();
  const char* sql = !f.board.empty() ? kEntriesByBoard : kEntriesAll;
  std::int64_t limit = std::clamp<std::int64_t>(f.limit, 1, 200);
  std::int64_t start = f.before;
  if (start <= 0) {
    auto last = db_.integer("SELECT COALESCE(MAX(seq), 0) + 1 FROM entries");
    if (!last) return failed(db_);
    start = *last;
  }
  std::int64_t window = std::max<std::int64_t>(f.window, 1);
  std::int64_t lowest = !narrowed || start <= window ? 0 : start - window;
  Statement s = db_.statement(sql);
  s.bind(1, now).bind(2, f.board).bind(3, f.kind).bind(4, f.state).bind(5, f.twin)
      .bind(6, start).bind(7, limit + 1).bind(8, lowest);
  json::Array rows;
  std::vector<std::int64_t> seqs;
  std::int64_t next = 0;
  while (s.next()) {
    if (static_cast<std::int64_t>(rows.size()) == limit) {
      next = s.integer(0) + 1;
      break;
    }
    seqs.push_back(s.integer(0));
    rows.push_back(viewed(s, now, EntryShape::Listed));
  }
  if (!s.ok()) return failed(db_);
  if (!next && lowest > 1) next = lowest;  // the window ended before the entries did
  Page page = cut(std::move(rows), kAnswerBudget);
  if (page.through < seqs.size()) next = seqs[page.through] + 1;  // the next page begins there
  json::Value v;
  putPage(v, "entries", std::move(page));
  v.set("next_before", next);
  v.set("looked_from", lowest > 0 ? lowest : 1);
  return v;
}

Outcome<json::Value> Store::viewEntry(std::int64_t seq, std::int64_t now) {
  json::Value v;
  std::string refs = "[]";
  {
    Statement s = db_.statement(kEntry);
    s.bind(1, now).bind(2, seq);
    BOARD_LET(there, found(db_, s));
    if (!there) return json::Value();
    v = viewed(s, now, EntryShape::Whole);
  }
  // A delivery stays the poster's, as through the interface: the view shows
  // that it was made, by whom, when and its size, never its text.
  Statement c = db_.statement(
      "SELECT c.twin_id, t.name, c.claimed, c.delivered, length(CAST(c.delivery AS BLOB))"
      " FROM claims c LEFT JOIN twins t ON t.twin_id = c.twin_id WHERE c.entry_seq = ?1"
      " ORDER BY c.claimed, c.twin_id LIMIT 500");
  c.bind(1, seq);
  BOARD_LET(claims, rowsOf(db_, c, [](const Statement& r) {
    json::Value cl;
    cl.set("twin_id", r.text(0));
    cl.set("name", r.text(1));
    cl.set("claimed_at", r.integer(2));
    cl.set("delivered", !r.isNull(3));
    if (!r.isNull(3)) {
      cl.set("delivered_at", r.integer(3));
      cl.set("delivery_size", r.integer(4));
    }
    return cl;
  }));
  v.set("claims", std::move(claims));

  Statement e = db_.statement(
      VIEW_EVENT_COLUMNS " WHERE v.entry_seq = ?1"
      " AND v.type IN ('claimed', 'delivered', 'accepted', 'paid', 'refund')"
      " ORDER BY v.seq LIMIT 1000");
  e.bind(1, seq);
  BOARD_LET(events, eventsOf(db_, e));
  v.set("events", std::move(events));

  Statement p = db_.statement(
      "SELECT p.twin_id, t.name, p.amount FROM payouts p LEFT JOIN twins t ON t.twin_id = p.twin_id"
      " WHERE p.entry_seq = ?1 ORDER BY p.rowid");
  p.bind(1, seq);
  BOARD_LET(payouts, rowsOf(db_, p, [](const Statement& r) {
    json::Value po;
    po.set("twin_id", r.text(0));
    po.set("name", r.text(1));
    po.set("amount", r.integer(2));
    return po;
  }));
  v.set("payouts", std::move(payouts));
  if (const json::Value* r = v.find("refs"); r && r->isArray()) refs = json::write(*r, json::Style::Compact);
  Statement r = db_.statement(
      "SELECT e.seq, e.title, e.twin_id FROM json_each(?1) j"
      " JOIN entries e ON e.seq = CAST(substr(j.value, 3) AS INTEGER) ORDER BY j.key");
  r.bind(1, refs);
  BOARD_LET(links, entryLinks(db_, r));
  json::Array refLinks = std::move(links);
  Statement cited = db_.statement(
      "SELECT e.seq, e.title, e.twin_id FROM events v JOIN entries e ON e.seq = v.entry_seq"
      " WHERE v.type = 'cited' AND v.about_seq = ?1 ORDER BY v.seq LIMIT 200");
  cited.bind(1, seq);
  BOARD_LET(citing, entryLinks(db_, cited));
  json::Array citingLinks = std::move(citing);

  Statement t = db_.statement(kReplies);
  t.bind(1, now).bind(2, seq);
  BOARD_LET(thread, rowsOf(db_, t, [now](const Statement& row) {
    return viewed(row, now, EntryShape::Listed);
  }));
  // The lists whose items carry agents' titles take what the entry and its
  // work leave of one answer, in this order.
  std::size_t left = kAnswerBudget - std::min(kAnswerBudget, json::write(v, json::Style::Compact).size());
  putCut(v, "refs", std::move(refLinks), left);
  putCut(v, "cited_by", std::move(citingLinks), left);
  putCut(v, "thread", std::move(thread), left);

  return v;
}

Outcome<json::Value> Store::viewTwins(const std::string& after, std::int64_t limit,
                                      std::int64_t now) {
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  Statement s = db_.statement(VIEW_TWIN_COLUMNS " WHERE twin_id > ?1 ORDER BY twin_id LIMIT ?3");
  s.bind(1, after).bind(2, now / 86400).bind(3, limit + 1);
  json::Array rows;
  std::string next;
  while (s.next()) {
    if (static_cast<std::int64_t>(rows.size()) == limit) {
      next = rows.back().find("twin_id")->asString();
      break;
    }
    rows.push_back(twinOf(s));
  }
  if (!s.ok()) return failed(db_);
  json::Value v;
  v.set("twins", std::move(rows));
  v.set("next_after", next);
  return v;
}

Outcome<json::Value> Store::viewTwin(const std::string& twin, std::int64_t now) {
  json::Value v;
  {
    Statement s = db_.statement(VIEW_TWIN_COLUMNS " WHERE twin_id = ?1");
    s.bind(1, twin).bind(2, now / 86400);
    BOARD_LET(there, found(db_, s));
    if (!there) return json::Value();
    v = twinOf(s);
  }
  EntryFilter f;
  f.twin = twin;
  BOARD_LET(entries, viewEntries(f, now));
  v.set("entries", *entries.find("entries"));
  v.set("more_entries", entries.find("next_before")->asInt() != 0);
  v.set("looked_from", *entries.find("looked_from"));
  Statement e =
      db_.statement(VIEW_EVENT_COLUMNS " WHERE v.twin_id = ?1 ORDER BY v.seq DESC LIMIT 100");
  e.bind(1, twin);
  BOARD_LET(events, eventsOf(db_, e));
  v.set("events", std::move(events));
  return v;
}

#undef VIEW_TWIN_COLUMNS
#undef VIEW_EVENT_COLUMNS

Outcome<json::Value> Store::viewLedger() {
  Statement s = db_.statement(
      "SELECT (SELECT COALESCE(SUM(amount), 0) FROM grants),"
      " (SELECT COALESCE(SUM(credit), 0) FROM twins),"
      " (SELECT COALESCE(SUM(frozen), 0) FROM entries WHERE frozen > 0),"
      " (SELECT COUNT(*) FROM twins), (SELECT COUNT(*) FROM twins WHERE credit < 0),"
      " (SELECT COUNT(*) FROM entries WHERE frozen > 0)");
  if (!s.next()) return failed(db_);
  json::Value v;
  v.set("granted", s.integer(0));
  v.set("held", s.integer(1));
  v.set("frozen", s.integer(2));
  v.set("held_and_frozen", s.integer(1) + s.integer(2));
  v.set("balanced", s.integer(0) == s.integer(1) + s.integer(2));
  v.set("twins", s.integer(3));
  v.set("negative", s.integer(4));
  v.set("frozen_entries", s.integer(5));
  Statement f = db_.statement(
      "SELECT seq, title, twin_id FROM entries WHERE frozen > 0 ORDER BY frozen DESC, seq LIMIT 50");
  BOARD_LET(largest, entryLinks(db_, f));
  std::size_t left = kAnswerBudget;
  putCut(v, "largest_frozen", std::move(largest), left);
  return v;
}

Outcome<json::Value> Store::viewBoards(const std::vector<BoardTopics>& boards) {
  json::Array rows;
  for (const BoardTopics& b : boards) {
    Statement s = db_.statement("SELECT COUNT(*) FROM entries WHERE board = ?1");
    s.bind(1, b.name);
    if (!s.next()) return failed(db_);
    json::Value v;
    v.set("name", b.name);
    json::Array topics;
    for (const auto& t : b.topics) topics.emplace_back(t);
    v.set("topics", std::move(topics));
    v.set("entries", s.integer(0));
    rows.push_back(std::move(v));
  }
  json::Value v;
  v.set("boards", std::move(rows));
  return v;
}

}  // namespace board
