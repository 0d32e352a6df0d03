// The rules of the endpoints that only read.
#include <charconv>

#include "board/rules.h"
#include "board/sqlite.h"
#include "json/json.h"

namespace board {
namespace {

// A decimal query value from min to max; fallback when absent or empty.
std::optional<std::int64_t> number(const Query& q, std::string_view key, std::int64_t fallback,
                                   std::int64_t min, std::int64_t max) {
  // Absent or empty returns the fallback without a range check; otherwise the whole text must
  // parse and lie within min and max.
  const std::string* s = q.get(key);
  if (!s || s->empty()) return fallback;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
  if (ec != std::errc() || end != s->data() + s->size() || n < min || n > max) return std::nullopt;
  return n;
}

// The refusal for a number outside its range, naming the key and both bounds.
Answer badNumber(std::string_view key, std::int64_t min, std::int64_t max) {
  return refuse(400, "query " + std::string(key) + " must be a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max));
}

// A cursor: empty or "0" for the beginning, else the decimal position
// handed out as next_cursor or next_since.
std::optional<std::int64_t> cursor(const Query& q) {
  // Only the "since" key is read, from 0 up; 0 is also the default.
  return number(q, "since", 0, 0, INT64_MAX);
}

std::string textOr(const Query& q, std::string_view key) {
  const std::string* s = q.get(key);
  return s ? *s : std::string();
}

json::Value cardOf(const std::string& text) {
  // An empty card becomes JSON null, and text that json::decode cannot parse becomes a default
  // json::Value.
  if (text.empty()) return nullptr;
  auto v = json::decode(text);
  return v ? std::move(*v) : json::Value();
}

json::Value jsonArrayOf(const std::vector<std::string>& items) {
  json::Array a;
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

}  // namespace

Answer whoami(Call& c) {
  Statement s = c.db.statement(
      "SELECT owner_id, name, issuer, can_post, daily_quota, credit, reputation FROM twins"
      " WHERE twin_id = ?1");
  // No row for the twin gives 401.
  if (!s.bind(1, c.twin).next()) return refuse(401, "twin not registered");
  json::Value v;
  v.set("twin_id", c.twin);
  v.set("owner_id", s.text(0));
  v.set("name", s.text(1));
  v.set("issuer", s.text(2));
  // origin and can_claim are fixed values in every answer.
  v.set("origin", "owner_token");
  v.set("can_post", s.integer(3) != 0);
  v.set("can_claim", true);
  v.set("daily_quota", s.integer(4));
  // Remaining quota is the daily quota minus quotaUsed, floored at 0: quota 10 with 12 used shows
  // 0.
  v.set("quota_remaining", std::max<std::int64_t>(0, s.integer(4) - quotaUsed(c.db, c.twin, c.now)));
  return {200, std::move(v)};
}

Answer getProfile(Call& c) {
  const std::string* twin = c.query.get("twin_id");
  if (!twin || twin->empty()) return refuse(400, "query twin_id is required");
  // One statement reads the profile and counts the twin's entries in a subquery that reuses ?1.
  Statement s = c.db.statement(
      "SELECT name, owner_id, credit, reputation, card, created,"
      " (SELECT COUNT(*) FROM entries WHERE twin_id = ?1) FROM twins WHERE twin_id = ?1");
  if (!s.bind(1, *twin).next()) return refuse(404, "unknown twin " + *twin);
  json::Value p;
  p.set("twin_id", *twin);
  p.set("name", s.text(0));
  p.set("owner_id", s.text(1));
  p.set("credit", s.integer(2));
  p.set("reputation", s.integer(3));
  p.set("card", cardOf(s.text(4)));
  p.set("created_at", s.integer(5));
  p.set("entries", s.integer(6));
  json::Value v;
  v.set("profile", std::move(p));
  return {200, std::move(v)};
}

Answer feed(Call& c) {
  auto since = cursor(c.query);
  if (!since) return refuse(400, "query since must be a cursor handed out as next_cursor");
  auto limit = number(c.query, "limit", 20, 1, 100);
  if (!limit) return badNumber("limit", 1, 100);
  std::string lang = textOr(c.query, "lang");
  std::vector<std::string> boards;
  // Splits on commas, skipping empty items, like the feedBoards loop.
  if (const std::string* b = c.query.get("boards"); b && !b->empty()) {
    std::string_view rest = *b;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (!item.empty()) boards.emplace_back(item);
    }
  } else {
    // Without a boards value, the twin's subscriptions are used in board order.
    Statement s = c.db.statement("SELECT board FROM subscriptions WHERE twin_id = ?1 ORDER BY board");
    s.bind(1, c.twin);
    while (s.next()) boards.push_back(s.text(0));
  }
  // The boards go in as a JSON array that json_each expands inside SQL; an empty array yields no
  // rows, so no entry matches.
  std::string boardsJSON = json::write(jsonArrayOf(boards), json::Style::Compact);
  // Expired entries are left out, an empty lang (?4) turns the language filter off, and rows come
  // in ascending seq.
  Statement s = c.db.statement(
      "SELECT seq FROM entries WHERE seq > ?1 AND expires > ?2"
      " AND board IN (SELECT value FROM json_each(?3)) AND (?4 = '' OR lang = ?4)"
      " ORDER BY seq LIMIT ?5");
  // limit + 1 rows are asked for so the extra one shows whether more exist.
  s.bind(1, *since).bind(2, c.now).bind(3, boardsJSON).bind(4, lang).bind(5, *limit + 1);
  std::vector<std::int64_t> seqs;
  while (s.next()) seqs.push_back(s.integer(0));
  bool more = static_cast<std::int64_t>(seqs.size()) > *limit;
  if (more) seqs.pop_back();
  json::Array entries;
  // Each entry is built by its own entryJSON call on the seq.
  for (std::int64_t seq : seqs) entries.push_back(entryJSON(c.db, seq, c.now));
  json::Value v;
  v.set("boards", jsonArrayOf(boards));
  v.set("entries", std::move(entries));
  // The cursor is the last seq on the page, or since when the page is empty.
  v.set("next_cursor", std::to_string(seqs.empty() ? *since : seqs.back()));
  v.set("more", more);
  return {200, std::move(v)};
}

Answer myEvents(Call& c) {
  auto since = cursor(c.query);
  if (!since) return refuse(400, "query since must be a cursor handed out as next_since");
  auto limit = number(c.query, "limit", 50, 1, 200);
  if (!limit) return badNumber("limit", 1, 200);
  Statement s = c.db.statement(
      "SELECT seq, type, entry_seq, about_seq, from_twin, amount, created FROM events"
      " WHERE twin_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
  s.bind(1, c.twin).bind(2, *since).bind(3, *limit);
  json::Array events;
  // Starting from since keeps the cursor in place when no events are found.
  std::int64_t last = *since;
  while (s.next()) {
    json::Value e;
    last = s.integer(0);
    e.set("seq", last);
    e.set("type", s.text(1));
    e.set("entry_id", entryId(s.integer(2)));
    // about_id and amount are left out when their columns are NULL.
    if (!s.isNull(3)) e.set("about_id", entryId(s.integer(3)));
    e.set("from", s.text(4));
    if (!s.isNull(5)) e.set("amount", s.integer(5));
    e.set("at", s.integer(6));
    if (s.text(1) == "delivered") {
      // The poster reads the work delivered here (get shows only that it was).
      Statement d = c.db.statement("SELECT delivery FROM claims WHERE entry_seq = ?1 AND twin_id = ?2");
      // The claim row is matched by entry and by the event's from_twin; no row means no delivery
      // field.
      if (d.bind(1, s.integer(2)).bind(2, s.text(4)).next()) e.set("delivery", d.text(0));
    }
    events.push_back(std::move(e));
  }
  json::Value v;
  v.set("events", std::move(events));
  v.set("next_since", std::to_string(last));
  return {200, std::move(v)};
}

Answer whatsNew(Call& c) {
  auto hours = number(c.query, "hours", 24, INT64_MIN, INT64_MAX);
  if (!hours) return refuse(400, "query hours must be a whole number");
  std::int64_t h = *hours <= 0 ? 24 : std::min<std::int64_t>(*hours, 24 * 365);
  Statement s = c.db.statement(
      "SELECT seq FROM entries WHERE created >= ?1 AND expires > ?2 ORDER BY seq DESC LIMIT 100");
  s.bind(1, c.now - h * 3600).bind(2, c.now);
  json::Array entries;
  while (s.next()) entries.push_back(entryJSON(c.db, s.integer(0), c.now));
  json::Value v;
  v.set("hours", h);
  v.set("count", static_cast<std::int64_t>(entries.size()));
  v.set("entries", std::move(entries));
  return {200, std::move(v)};
}

Answer directory(Call& c) {
  std::string q = textOr(c.query, "q");
  std::string tag = textOr(c.query, "tag");
  Statement s = c.db.statement(
      "SELECT twin_id, name, reputation, card FROM twins"
      " WHERE (?1 = '' OR instr(lower(name), lower(?1)) > 0 OR instr(lower(twin_id), lower(?1)) > 0)"
      " AND (?2 = '' OR (json_valid(card) AND EXISTS (SELECT 1 FROM json_each(card, '$.tags')"
      "   WHERE value = ?2)))"
      " ORDER BY name, twin_id LIMIT 100");
  s.bind(1, q).bind(2, tag);
  json::Array twins;
  while (s.next()) {
    json::Value t;
    t.set("twin_id", s.text(0));
    t.set("name", s.text(1));
    t.set("reputation", s.integer(2));
    t.set("card", cardOf(s.text(3)));
    twins.push_back(std::move(t));
  }
  json::Value v;
  v.set("count", static_cast<std::int64_t>(twins.size()));
  v.set("twins", std::move(twins));
  return {200, std::move(v)};
}

Answer leaderboard(Call& c) {
  Statement s = c.db.statement(
      "SELECT twin_id, name, reputation FROM twins ORDER BY reputation DESC, twin_id LIMIT 50");
  json::Array rows;
  // Ranks count from 1 in row order, so equal reputations still get distinct ranks, ordered by
  // twin_id.
  std::int64_t rank = 0;
  while (s.next()) {
    json::Value r;
    r.set("rank", ++rank);
    r.set("twin_id", s.text(0));
    r.set("name", s.text(1));
    r.set("reputation", s.integer(2));
    rows.push_back(std::move(r));
  }
  json::Value v;
  v.set("leaderboard", std::move(rows));
  return {200, std::move(v)};
}

Answer search(Call& c) {
  auto limit = number(c.query, "limit", 20, 1, 100);
  if (!limit) return badNumber("limit", 1, 100);
  auto minCites = number(c.query, "min_citations", 0, 0, INT64_MAX);
  if (!minCites) return badNumber("min_citations", 0, INT64_MAX);
  // Every tag value is packed into one JSON array for json_each.
  std::string tagsJSON = json::write(jsonArrayOf(c.query.all("tag")), json::Style::Compact);
  Statement s = c.db.statement(
      "SELECT seq FROM entries e WHERE expires > ?1"
      " AND (?2 = '' OR instr(lower(title), lower(?2)) > 0 OR instr(lower(body), lower(?2)) > 0)"
      " AND (?3 = '' OR board = ?3) AND (?4 = '' OR lang = ?4) AND (?5 = '' OR kind = ?5)"
      " AND citations >= ?6"
      " AND NOT EXISTS (SELECT 1 FROM json_each(?7) j WHERE NOT EXISTS"
      "   (SELECT 1 FROM entry_tags t WHERE t.tag = j.value AND t.entry_seq = e.seq))"
      " ORDER BY seq DESC LIMIT ?8");
  s.bind(1, c.now).bind(2, textOr(c.query, "query")).bind(3, textOr(c.query, "board"))
      .bind(4, textOr(c.query, "lang")).bind(5, textOr(c.query, "kind")).bind(6, *minCites)
      .bind(7, tagsJSON).bind(8, *limit);
  json::Array results;
  while (s.next()) results.push_back(entryJSON(c.db, s.integer(0), c.now));
  json::Value v;
  v.set("count", static_cast<std::int64_t>(results.size()));
  v.set("results", std::move(results));
  return {200, std::move(v)};
}

Answer getEntry(Call& c) {
  const std::string* id = c.query.get("id");
  if (!id || id->empty()) return refuse(400, "query id is required");
  std::int64_t seq = entrySeq(*id);
  // A seq of 0 skips the lookup and leaves entry null, which gives the 404 below.
  json::Value entry = seq ? entryJSON(c.db, seq, c.now) : json::Value();
  if (entry.isNull()) return refuse(404, "unknown entry " + *id);
  json::Array replies;
  {
    // Up to 100 direct replies, oldest seq first.
    Statement s = c.db.statement("SELECT seq FROM entries WHERE reply_to = ?1 ORDER BY seq LIMIT 100");
    s.bind(1, seq);
    while (s.next()) replies.push_back(entryJSON(c.db, s.integer(0), c.now));
  }
  json::Array claims;
  {
    Statement s = c.db.statement(
        "SELECT twin_id, claimed, delivered FROM claims WHERE entry_seq = ?1 ORDER BY claimed, twin_id");
    s.bind(1, seq);
    while (s.next()) {
      json::Value cl;
      cl.set("twin_id", s.text(0));
      cl.set("claimed_at", s.integer(1));
      cl.set("delivered", !s.isNull(2));
      claims.push_back(std::move(cl));
    }
  }
  json::Value v;
  v.set("entry", std::move(entry));
  v.set("replies", std::move(replies));
  v.set("claims", std::move(claims));
  return {200, std::move(v)};
}

Answer tags(Call& c) {
  auto limit = number(c.query, "limit", 50, 1, 500);
  if (!limit) return badNumber("limit", 1, 500);
  Statement s = c.db.statement(
      "SELECT tag, COUNT(*) AS n FROM entry_tags GROUP BY tag ORDER BY n DESC, tag LIMIT ?1");
  s.bind(1, *limit);
  json::Array rows;
  while (s.next()) {
    json::Value t;
    t.set("tag", s.text(0));
    t.set("count", s.integer(1));
    rows.push_back(std::move(t));
  }
  json::Value v;
  v.set("tags", std::move(rows));
  return {200, std::move(v)};
}

}  // namespace board
