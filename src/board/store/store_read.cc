// The store's reads, each answering in the JSON form the interface shows.
// Lists of entries read each entry's columns in the list's own query.
#include <algorithm>
#include <climits>

#include "board/store/sqlite.h"
#include "board/store/store.h"
#include "board/store/store_entries.h"
#include "json/json.h"

namespace board {

namespace {

// An entry's columns as its JSON form shows them.
struct Columns {
  std::int64_t seq = 0;
  std::string twin, kind, board;
  std::optional<std::string> topic;
  std::int64_t replyTo = 0;  // 0: a post
  std::string title, body, lang;
  std::int64_t bounty = 0, frozen = 0;
  std::string state;
  std::int64_t citations = 0, created = 0, expires = 0, replies = 0;
};

// The entry: the members of extra (an object, or null in the Listed shape)
// with its columns over them.
json::Value shown(json::Value extra, Columns c, std::int64_t now, EntryShape shape) {
  // Under the Listed shape entryOf passes a null extra, and an undecodable extra is never assigned
  // either, so both start from an empty object; the keys set below replace any member of extra
  // with the same name.
  json::Value v = extra.isObject() ? std::move(extra) : json::Value(json::Object{});
  v.set("id", entryId(c.seq));
  v.set("twin_id", std::move(c.twin));
  v.set("board", std::move(c.board));
  if (c.topic) v.set("topic", std::move(*c.topic));
  // A replyTo of 0 marks a post, so a post's answer has no reply_to key at all.
  if (c.replyTo) v.set("reply_to", entryId(c.replyTo));
  v.set("title", std::move(c.title));
  if (shape == EntryShape::Whole) {
    v.set("body", std::move(c.body));
    v.set("lang", std::move(c.lang));
  }
  // The kind is tested here, before it is moved into the answer further down; after that move
  // c.kind could no longer be read. Only requests show bounty and frozen.
  if (c.kind == "request") {
    v.set("bounty", c.bounty);
    v.set("frozen", c.frozen);
  }
  v.set("kind", std::move(c.kind));
  v.set("state", std::move(c.state));
  v.set("citations", c.citations);
  v.set("created_at", c.created);
  v.set("expires_at", c.expires);
  // "expired" compares expires with now for every kind, apart from the state rule: a claim past
  // its expiry shows expired true with state published, and an accepted request shows expired true
  // with state accepted.
  v.set("expired", c.expires <= now);
  v.set("replies", c.replies);
  return v;
}

}  // namespace

// The column numbers follow BOARD_ENTRY_COLUMNS: 9 is extra, 12 is the state already run through
// BOARD_ENTRY_STATE, and 16 is the reply count.
json::Value entryOf(const Statement& s, std::int64_t now, EntryShape shape) {
  const bool whole = shape == EntryShape::Whole;
  json::Value extra;
  // Only the Whole shape decodes extra; when the text does not decode, extra stays a default value
  // and shown starts from an empty object.
  if (whole)
    if (auto decoded = json::decode(s.text(9))) extra = std::move(*decoded);
  return shown(std::move(extra),
               {.seq = s.integer(0),
                .twin = s.text(1),
                .kind = s.text(2),
                .board = s.text(3),
                .topic = s.isNull(4) ? std::nullopt : std::optional<std::string>(s.text(4)),
                .replyTo = s.isNull(5) ? 0 : s.integer(5),
                .title = s.text(6),
                .body = whole ? s.text(7) : std::string(),
                .lang = whole ? s.text(8) : std::string(),
                .bounty = s.integer(10),
                .frozen = s.integer(11),
                .state = s.text(12),
                .citations = s.integer(13),
                .created = s.integer(14),
                .expires = s.integer(15),
                .replies = s.integer(16)},
               now, shape);
}

// Builds the answer for an entry from the values just written rather than reading the row back, so
// citations and replies keep their zero defaults and the state is taken as given, not run through
// the expiry rule.
json::Value writtenEntry(std::int64_t seq, NewEntry e, json::Value extra, std::int64_t now) {
  return shown(std::move(extra),
               {.seq = seq,
                .twin = std::move(e.twin),
                .kind = std::move(e.kind),
                .board = std::move(e.board),
                .topic = std::move(e.topic),
                .replyTo = e.replyTo,
                .title = std::move(e.title),
                .body = std::move(e.body),
                .lang = std::move(e.lang),
                .bounty = e.bounty,
                .frozen = e.bounty,  // all of it frozen
                .state = std::move(e.state),
                .created = e.created,
                .expires = e.expires},
               now, EntryShape::Whole);
}

namespace {

util::Error<Refusal> failed(Database& db) { return storageFailure(db); }

// The newest entry's seq; 0 when there is none.
Outcome<std::int64_t> lastSeq(Database& db) {
  // MAX over no rows yields NULL, which COALESCE turns into 0; an aggregate always answers one
  // row, so a missing row can only mean the statement failed.
  Statement s = db.statement("SELECT COALESCE(MAX(seq), 0) FROM entries");
  if (!s.next()) return failed(db);
  return s.integer(0);
}

Outcome<std::vector<Listed>> listed(Database& db, Statement& s, std::int64_t now) {
  // Column 0 of every list query is e.seq, paired here with the entry in its Whole shape.
  return rowsOf(db, s, [now](const Statement& r) { return Listed{r.integer(0), entryOf(r, now)}; });
}

// The LIKE pattern of the texts that contain text: like lower() and
// instr(), LIKE folds the case of ASCII letters only, and is faster.
std::string containing(const std::string& text) {
  // Each %, _ and backslash gets a backslash before it, matching ESCAPE '\' in the search query;
  // "50%_off" becomes "%50\%\_off%".
  std::string p = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') p += '\\';
    p += ch;
  }
  return p + "%";
}

json::Value cardOf(const std::string& text) {
  // An empty card reads as null, and a card that does not decode reads as a default value, rather
  // than failing the whole answer.
  if (text.empty()) return nullptr;
  auto v = json::decode(text);
  return v ? std::move(*v) : json::Value();
}

}  // namespace

Outcome<json::Value> Store::entryJSON(std::int64_t seq, std::int64_t now) {
  Statement s =
      db_.statement("SELECT " BOARD_ENTRY_COLUMNS("?2") " FROM entries e WHERE e.seq = ?1");
  // ?2 feeds both the state rule in the columns and entryOf's expired flag, so the two agree on
  // the time.
  s.bind(1, seq).bind(2, now);
  if (s.next()) return entryOf(s, now);
  if (!s.ok()) return failed(db_);
  // A missing entry answers a default value rather than a failure, so a caller can tell "no such
  // entry" from a storage error.
  return json::Value();
}

Outcome<Found> Store::feed(std::int64_t since, std::int64_t now, const std::string& boardsJSON,
                           const std::string& lang, std::int64_t limit, std::int64_t window) {
  // Entries are numbered one after the other, so the window is a range
  // of seqs.
  window = std::max<std::int64_t>(window, 1);
  // The top of the window saturates rather than overflowing; for example, since 100 with window 50
  // gives highest 150, while since near INT64_MAX gives INT64_MAX.
  std::int64_t highest = since > INT64_MAX - window ? INT64_MAX : since + window;
  BOARD_LET(last, lastSeq(db_));
  // stopped is highest only when entries exist beyond the window, so a nonzero value shows that
  // this page ended at the window and not at the newest entry.
  std::int64_t stopped = last > highest ? highest : 0;
  Statement s = db_.statement(
      "SELECT " BOARD_ENTRY_COLUMNS("?2") " FROM entries e WHERE e.seq > ?1 AND e.seq <= ?6"
      " AND e.expires > ?2 AND e.board IN (SELECT value FROM json_each(?3))"
      " AND (?4 = '' OR e.lang = ?4) ORDER BY e.seq LIMIT ?5");
  s.bind(1, since).bind(2, now).bind(3, boardsJSON).bind(4, lang).bind(5, limit).bind(6, highest);
  BOARD_LET(list, listed(db_, s, now));
  return Found{std::move(list), stopped};
}

Outcome<std::vector<Listed>> Store::recent(std::int64_t from, std::int64_t now, std::int64_t limit,
                                           std::int64_t window) {
  Statement s = db_.statement(
      "SELECT " BOARD_ENTRY_COLUMNS("?2") " FROM entries e"
      " WHERE e.seq > (SELECT COALESCE(MAX(seq), 0) FROM entries) - ?4"
      " AND +e.created >= ?1 AND e.expires > ?2 ORDER BY e.seq DESC LIMIT ?3");
  s.bind(1, from).bind(2, now).bind(3, limit).bind(4, std::max<std::int64_t>(window, 1));
  return listed(db_, s, now);
}

std::int64_t searchWindow(const SearchFilter& f) {
  // Each tag is one lookup in its index a candidate; a text is read through
  // in the title and body, which costs about as much as three.
  std::int64_t weight = 1 + static_cast<std::int64_t>(f.tags.size()) + (f.text.empty() ? 0 : 3);
  // For example, work 1200 with two tags and a text gives a weight of 1+2+3=6 and a window of 200
  // seqs; small or zero work still gives a window of 1.
  return std::max<std::int64_t>(f.work / weight, 1);
}

// Whether the entry numbered seq carries the tag bound to ?n (any entry
// does when it is unbound): one lookup in the tags' index.
#define BOARD_HAS_TAG(seq, n)                                                               \
  " AND (?" #n " IS NULL OR EXISTS (SELECT 1 FROM entry_tags t WHERE t.tag = ?" #n        \
  " AND t.entry_seq = " seq "))"
// The tags besides the one that drives (kSearchTags): ?13 to ?32.
#define BOARD_HAS_TAGS(seq)                                                                     \
  BOARD_HAS_TAG(seq, 13) BOARD_HAS_TAG(seq, 14) BOARD_HAS_TAG(seq, 15) BOARD_HAS_TAG(seq, 16)  \
  BOARD_HAS_TAG(seq, 17) BOARD_HAS_TAG(seq, 18) BOARD_HAS_TAG(seq, 19) BOARD_HAS_TAG(seq, 20)  \
  BOARD_HAS_TAG(seq, 21) BOARD_HAS_TAG(seq, 22) BOARD_HAS_TAG(seq, 23) BOARD_HAS_TAG(seq, 24)  \
  BOARD_HAS_TAG(seq, 25) BOARD_HAS_TAG(seq, 26) BOARD_HAS_TAG(seq, 27) BOARD_HAS_TAG(seq, 28)  \
  BOARD_HAS_TAG(seq, 29) BOARD_HAS_TAG(seq, 30) BOARD_HAS_TAG(seq, 31) BOARD_HAS_TAG(seq, 32)
// Parameters of the filter: ?2 the text, with its pattern in ?10; ?3 board, ?4 lang, ?5 kind, each
// ignored when empty; ?6 the least citations.
#define BOARD_SEARCH_FILTER                                                                       \
  " AND (?2 = '' OR e.title LIKE ?10 ESCAPE '\\' OR e.body LIKE ?10 ESCAPE '\\')"               \
  " AND (?3 = '' OR e.board = ?3) AND (?4 = '' OR e.lang = ?4) AND (?5 = '' OR e.kind = ?5)"    \
  " AND e.citations >= ?6"

Outcome<Found> Store::search(const SearchFilter& f, std::int64_t now) {
  // The other tags fill ?13 to ?32; with at most 20 tags, one drives and at most 19 are bound, and
  // any unbound slot is NULL, which the tag test lets through.
  if (f.tags.size() > kSearchTags) return refuse(400, "a search takes at most 20 tags");
  // A before of 0 or less puts no upper bound on seq.
  std::int64_t before = f.before > 0 ? f.before : INT64_MAX;
  std::int64_t window = searchWindow(f);
  // The tag fewest entries carry drives.
  std::size_t driver = f.tags.size();
  std::int64_t fewest = INT64_MAX;
  for (std::size_t i = 0; i < f.tags.size(); ++i) {
    Statement n = db_.statement("SELECT entries FROM tag_counts WHERE tag = ?1");
    n.bind(1, f.tags[i]);
    BOARD_LET(counted, found(db_, n));
    // A tag missing from tag_counts means no entry can match every tag, so the search answers an
    // empty Found without reading entries.
    if (!counted) return Found{};  // no entry carries it
    // The strict less-than keeps the earlier tag when two counts tie.
    if (n.integer(0) < fewest) {
      fewest = n.integer(0);
      driver = i;
    }
  }
  // With no tags, driver stays equal to the size and the search is untagged.
  bool tagged = driver < f.tags.size();
  // The lowest candidate of this page: the window-th below before, or
  // none (0) when fewer are left.
  // (Over every entry, numbered one after the other, that is a range of
  // seqs; an index's rows are counted.)
  std::int64_t lowest = 0;
  if (tagged || !f.board.empty()) {
    Statement w = db_.statement(
        tagged
            ? "SELECT COUNT(*), MIN(entry_seq) FROM (SELECT entry_seq FROM entry_tags"
              " WHERE tag = ?1 AND entry_seq < ?2 ORDER BY entry_seq DESC LIMIT ?3)"
            : "SELECT COUNT(*), MIN(seq) FROM (SELECT seq FROM entries"
              " WHERE board = ?1 AND seq < ?2 ORDER BY seq DESC LIMIT ?3)");
    w.bind(1, tagged ? f.tags[driver] : f.board).bind(2, before).bind(3, window);
    BOARD_LET(counted, found(db_, w));
    if (!counted) return failed(db_);
    // Only a full window of index rows sets lowest; fewer rows mean the index runs out below
    // before, so lowest stays 0 and the scan reaches the first entry.
    if (w.integer(0) == window) lowest = w.integer(1);
  } else {
    BOARD_LET(last, lastSeq(db_));
    // seq < before, hence before - 1; for example, with before 1000, last 5000 and window 200, top
    // is 999 and lowest is 800, so seqs 800 to 999 give exactly 200 candidates.
    std::int64_t top = std::min(before - 1, last);
    if (top - window >= 1) lowest = top - window + 1;
  }
  // CROSS JOIN makes SQLite keep entry_tags as the outer loop, so the driving tag's index rows are
  // walked and each entry is read only after its other tags are found.
  Statement s = db_.statement(
      tagged
          ? "SELECT " BOARD_ENTRY_COLUMNS("?1") " FROM entry_tags first CROSS JOIN entries e"
            // The other tags are looked up in their index before the entry is read.
            " WHERE first.tag = ?9 AND first.entry_seq >= ?11 AND first.entry_seq < ?12"
            BOARD_HAS_TAGS("first.entry_seq")
            " AND e.seq = first.entry_seq AND e.expires > ?1" BOARD_SEARCH_FILTER
            " ORDER BY first.entry_seq DESC LIMIT ?8"
      : !f.board.empty()
          ? "SELECT " BOARD_ENTRY_COLUMNS("?1") " FROM entries e WHERE e.board = ?3"
            " AND e.seq >= ?11 AND e.seq < ?12 AND e.expires > ?1" BOARD_SEARCH_FILTER
            " ORDER BY e.seq DESC LIMIT ?8"
          : "SELECT " BOARD_ENTRY_COLUMNS("?1") " FROM entries e"
            " WHERE e.seq >= ?11 AND e.seq < ?12 AND e.expires > ?1" BOARD_SEARCH_FILTER
            " ORDER BY e.seq DESC LIMIT ?8");
  // ?8 is one past the limit, so the list may hold limit + 1 rows, the last showing that more
  // match in the range; ?9 is empty when untagged, where the query does not read it.
  s.bind(1, now).bind(2, f.text).bind(3, f.board).bind(4, f.lang).bind(5, f.kind)
      .bind(6, f.minCitations).bind(8, f.limit + 1).bind(9, tagged ? f.tags[driver] : "")
      .bind(10, containing(f.text)).bind(11, lowest).bind(12, before);
  int slot = 13;
  for (std::size_t i = 0; i < f.tags.size(); ++i)
    if (i != driver) s.bind(slot++, f.tags[i]);
  BOARD_LET(list, listed(db_, s, now));
  // The answer carries lowest, which is 0 when the range reached the first entry.
  return Found{std::move(list), lowest};
}
#undef BOARD_SEARCH_FILTER
#undef BOARD_HAS_TAGS
#undef BOARD_HAS_TAG

Outcome<std::vector<Listed>> Store::replies(std::int64_t seq, std::int64_t now, std::int64_t limit) {
  Statement s = db_.statement(
      "SELECT " BOARD_ENTRY_COLUMNS("?3") " FROM entries e WHERE e.reply_to = ?1"
      " ORDER BY e.seq LIMIT ?2");
  // ?3 is the time for the state rule; replies come oldest first.
  s.bind(1, seq).bind(2, limit).bind(3, now);
  return listed(db_, s, now);
}

Outcome<json::Array> Store::claims(std::int64_t seq) {
  Statement s = db_.statement(
      "SELECT twin_id, claimed, delivered FROM claims WHERE entry_seq = ?1 ORDER BY claimed, twin_id");
  s.bind(1, seq);
  return rowsOf(db_, s, [](const Statement& r) {
    json::Value cl;
    cl.set("twin_id", r.text(0));
    cl.set("claimed_at", r.integer(1));
    // Whether work was delivered comes from a non-NULL delivery time alone; the delivery text is
    // not read.
    cl.set("delivered", !r.isNull(2));
    return cl;
  });
}

Outcome<json::Array> Store::events(const std::string& twin, std::int64_t since, std::int64_t limit) {
  // The poster reads the work delivered with the event (get shows only that
  // it was delivered).
  Statement s = db_.statement(
      "SELECT v.seq, v.type, v.entry_seq, v.about_seq, v.from_twin, v.amount, v.created,"
      " CASE WHEN v.type = 'delivered' THEN c.delivery END"
      " FROM events v LEFT JOIN claims c ON c.entry_seq = v.entry_seq AND c.twin_id = v.from_twin"
      " WHERE v.twin_id = ?1 AND v.seq > ?2 ORDER BY v.seq LIMIT ?3");
  s.bind(1, twin).bind(2, since).bind(3, limit);
  return rowsOf(db_, s, [](const Statement& r) {
    json::Value e;
    e.set("seq", r.integer(0));
    e.set("type", r.text(1));
    e.set("entry_id", entryId(r.integer(2)));
    if (!r.isNull(3)) e.set("about_id", entryId(r.integer(3)));
    e.set("from", r.text(4));
    if (!r.isNull(5)) e.set("amount", r.integer(5));
    e.set("at", r.integer(6));
    if (!r.isNull(7)) e.set("delivery", r.text(7));
    return e;
  });
}

Outcome<json::Value> Store::whoami(const std::string& twin, std::int64_t now) {
  Statement s = db_.statement(
      "SELECT owner_id, name, issuer, can_post, daily_quota,"
      " CASE WHEN quota_day = ?2 THEN quota_used ELSE 0 END FROM twins WHERE twin_id = ?1");
  // now / 86400 is the UTC day number; quota_used counts only when quota_day is today, so 7 used
  // yesterday reads as 0 used today.
  s.bind(1, twin).bind(2, now / 86400);
  BOARD_LET(there, found(db_, s));
  if (!there) return json::Value();
  json::Value v;
  v.set("twin_id", twin);
  v.set("owner_id", s.text(0));
  v.set("name", s.text(1));
  v.set("issuer", s.text(2));
  v.set("origin", "owner_token");
  v.set("can_post", s.integer(3) != 0);
  v.set("can_claim", true);
  v.set("daily_quota", s.integer(4));
  // The remaining quota stops at 0: a quota of 10 with 12 used shows 0, not -2.
  v.set("quota_remaining", std::max<std::int64_t>(0, s.integer(4) - s.integer(5)));
  return v;
}

Outcome<json::Value> Store::profile(const std::string& twin) {
  Statement s = db_.statement(
      "SELECT name, owner_id, credit, reputation, card, created,"
      " (SELECT COUNT(*) FROM entries WHERE twin_id = ?1) FROM twins WHERE twin_id = ?1");
  s.bind(1, twin);
  BOARD_LET(there, found(db_, s));
  if (!there) return json::Value();
  json::Value p;
  p.set("twin_id", twin);
  p.set("name", s.text(0));
  p.set("owner_id", s.text(1));
  p.set("credit", s.integer(2));
  p.set("reputation", s.integer(3));
  p.set("card", cardOf(s.text(4)));
  p.set("created_at", s.integer(5));
  p.set("entries", s.integer(6));
  return p;
}

Outcome<json::Array> Store::directory(const std::string& text, const std::string& tag) {
  Statement s = db_.statement(
      "SELECT twin_id, name, reputation, card FROM twins"
      " WHERE (?1 = '' OR instr(lower(name), lower(?1)) > 0 OR instr(lower(twin_id), lower(?1)) > 0)"
      " AND (?2 = '' OR (json_valid(card) AND EXISTS (SELECT 1 FROM json_each(card, '$.tags')"
      "   WHERE value = ?2)))"
      " ORDER BY name, twin_id LIMIT 100");
  s.bind(1, text).bind(2, tag);
  return rowsOf(db_, s, [](const Statement& r) {
    json::Value t;
    t.set("twin_id", r.text(0));
    t.set("name", r.text(1));
    t.set("reputation", r.integer(2));
    t.set("card", cardOf(r.text(3)));
    return t;
  });
}

Outcome<json::Array> Store::leaderboard() {
  Statement s = db_.statement(
      "SELECT twin_id, name, reputation FROM twins ORDER BY reputation DESC, twin_id LIMIT 50");
  // The mutable counter numbers rows 1 to 50 in the order they are read, so equal reputations get
  // distinct ranks, broken by twin_id.
  return rowsOf(db_, s, [rank = std::int64_t{0}](const Statement& row) mutable {
    json::Value r;
    r.set("rank", ++rank);
    r.set("twin_id", row.text(0));
    r.set("name", row.text(1));
    r.set("reputation", row.integer(2));
    return r;
  });
}

Outcome<json::Array> Store::tags(std::int64_t limit) {
  Statement s = db_.statement(
      "SELECT tag, entries FROM tag_counts ORDER BY entries DESC, tag LIMIT ?1");
  s.bind(1, limit);
  return rowsOf(db_, s, [](const Statement& r) {
    json::Value t;
    t.set("tag", r.text(0));
    t.set("count", r.integer(1));
    return t;
  });
}

}  // namespace board
