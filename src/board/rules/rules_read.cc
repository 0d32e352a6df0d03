// The rules of the endpoints that only read.
#include <charconv>

#include "board/rules/rules.h"
#include "json/json.h"

namespace board {
namespace {

// A decimal query value from min to max; fallback when absent or empty.
std::optional<std::int64_t> number(const Query& q, std::string_view key, std::int64_t fallback,
                                   std::int64_t min, std::int64_t max) {
  // A null pointer means the key is absent; both absent and empty return the fallback unchecked,
  // so the fallback need not lie between min and max.
  const std::string* s = q.get(key);
  if (!s || s->empty()) return fallback;
  std::int64_t n = 0;
  // from_chars takes an optional leading minus and digits only, with no plus sign or spaces; a
  // value too large for int64 sets an error code instead of wrapping.
  auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
  // Leftover characters count as failure, so "12x" is refused, and a parsed value outside the
  // range is refused too: limit=150 against 1..100 gives nullopt.
  if (ec != std::errc() || end != s->data() + s->size() || n < min || n > max) return std::nullopt;
  return n;
}

// The query number key from min to max, or the 400 that says so.
Outcome<std::int64_t> bounded(const Query& q, std::string_view key, std::int64_t fallback,
                              std::int64_t min, std::int64_t max) {
  // Turns a nullopt into a 400 that handlers can bind with BOARD_LET; the message names the key
  // and its range, e.g. "from 1 to 100" for a feed limit.
  auto n = number(q, key, fallback, min, max);
  if (!n)
    return refuse(400, "query " + std::string(key) + " must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
  return *n;
}

// A cursor under key: empty or "0" for the beginning, else the decimal
// position handed out as next_cursor, next_since or next_before.
Outcome<std::int64_t> cursor(const Query& q, const char* handedOutAs, const char* key = "since") {
  // Cursors default to 0 and refuse negatives; handedOutAs only shapes the message, so feed,
  // myEvents and search share this while reading "since" or "before".
  auto n = number(q, key, 0, 0, INT64_MAX);
  if (!n)
    return refuse(400, std::string("query ") + key + " must be a cursor handed out as " + handedOutAs);
  return *n;
}

std::string textOr(const Query& q, std::string_view key) {
  // Absent and empty both come back as an empty string, so callers cannot tell them apart.
  const std::string* s = q.get(key);
  return s ? *s : std::string();
}

json::Value jsonArrayOf(const std::vector<std::string>& items) {
  json::Array a;
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

// Moves each entry out of list but leaves each seq in place; budget defaults to kAnswerBudget, and
// getEntry passes less so the replies fit beside the entry and claims.
Page cutList(std::vector<Listed>& list, std::size_t budget = kAnswerBudget) {
  std::vector<json::Value> items;
  for (auto& l : list) items.push_back(std::move(l.entry));
  return cut(std::move(items), budget);
}

// The boards a feed reads: the query's comma-separated list, else the
// twin's subscriptions.
Outcome<std::vector<std::string>> feedBoards(Call& c) {
  // An explicit boards value wins over the twin's subscriptions; only an absent or empty value
  // falls back to them.
  const std::string* b = c.query.get("boards");
  if (!b || b->empty()) return c.store.subscriptions(c.twin);
  std::vector<std::string> boards;
  std::string_view rest = *b;
  // Trace for "a,,b,": item "a" leaves ",b,", the empty item is skipped, "b" leaves "" and the
  // loop ends, giving [a, b]; duplicates are kept as given.
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!item.empty()) boards.emplace_back(item);
  }
  return boards;
}

}  // namespace

Ruling whoami(Call& c) {
  BOARD_LET(v, c.store.whoami(c.twin, c.now));
  // The store answers null for a twin it does not know, which this maps to 401.
  if (v.isNull()) return refuse(401, "twin not registered");
  return answered(200, std::move(v));
}

Ruling getProfile(Call& c) {
  const std::string* twin = c.query.get("twin_id");
  if (!twin || twin->empty()) return refuse(400, "query twin_id is required");
  BOARD_LET(p, c.store.profile(*twin));
  // Null from the store means no such twin, hence 404 with the id asked for.
  if (p.isNull()) return refuse(404, "unknown twin " + *twin);
  json::Value v;
  v.set("profile", std::move(p));
  return answered(200, std::move(v));
}

Ruling feed(Call& c) {
  BOARD_LET(since, cursor(c.query, "next_cursor"));
  BOARD_LET(limit, bounded(c.query, "limit", 20, 1, 100));
  BOARD_LET(boards, feedBoards(c));
  std::string boardsJSON = json::write(jsonArrayOf(boards), json::Style::Compact);
  // Asking for limit + 1 rows lets one extra row show whether more exist, without a second query;
  // the extra is dropped below.
  BOARD_LET(found, c.store.feed(since, c.now, boardsJSON, textOr(c.query, "lang"), limit + 1,
                                c.settings.readWork));
  std::vector<Listed>& list = found.list;
  bool more = static_cast<std::int64_t>(list.size()) > limit;
  if (more) list.pop_back();
  std::vector<std::int64_t> seqs;
  // The seqs are copied before cutList moves the entries out; the page counts by position, so
  // seqs[i] belongs to the i-th item.
  for (const Listed& l : list) seqs.push_back(l.seq);
  Page page = cutList(list);
  // The cursor passes whatever the page went through, shown or left out
  // for its size; the rest comes after it. A page that went through all it
  // found, not full, but ended where the feed stopped looking, goes on from
  // there.
  std::int64_t last = page.through ? seqs[page.through - 1] : since;
  // True when the budget left items off, which by itself makes more true.
  bool ended = page.through < seqs.size();
  // Example: limit 20, five found, all fit, and the store stopped looking at 500, so next_cursor
  // is 500 and more is true; a stopped value of 0 leaves the cursor alone.
  if (!more && !ended && found.stopped) {
    last = found.stopped;
    more = true;
  }
  more = more || ended;
  json::Value v;
  v.set("boards", jsonArrayOf(boards));
  putPage(v, "entries", std::move(page));
  v.set("next_cursor", std::to_string(last));
  v.set("more", more);
  return answered(200, std::move(v));
}

Ruling myEvents(Call& c) {
  BOARD_LET(since, cursor(c.query, "next_since"));
  // No limit + 1 here, and no more flag in the answer; the client keeps polling with next_since.
  BOARD_LET(limit, bounded(c.query, "limit", 50, 1, 200));
  BOARD_LET(events, c.store.events(c.twin, since, limit));
  std::vector<std::int64_t> seqs;
  // Each event's own seq field is read before cut moves the events into the page.
  for (const json::Value& e : events) seqs.push_back(e.find("seq")->asInt());
  Page page = cut(std::move(events), kAnswerBudget);
  std::int64_t last = page.through ? seqs[page.through - 1] : since;
  json::Value v;
  putPage(v, "events", std::move(page));
  v.set("next_since", std::to_string(last));
  return answered(200, std::move(v));
}

Ruling whatsNew(Call& c) {
  auto hours = number(c.query, "hours", 24, INT64_MIN, INT64_MAX);
  if (!hours) return refuse(400, "query hours must be a whole number");
  // Any whole number passes the parse; zero or negative becomes 24, and anything above 24 * 365 is
  // capped, so hours=-3 gives 24 and hours=10000 gives 8760.
  std::int64_t h = *hours <= 0 ? 24 : std::min<std::int64_t>(*hours, 24 * 365);
  // The window starts h hours before now, in seconds, and the store is asked for at most 100
  // entries.
  BOARD_LET(list, c.store.recent(c.now - h * 3600, c.now, 100, c.settings.readWork));
  Page page = cutList(list);
  json::Value v;
  v.set("hours", h);
  // Counts the items kept after the cut, not all that the store found.
  v.set("count", static_cast<std::int64_t>(page.items.size()));
  putPage(v, "entries", std::move(page));
  return answered(200, std::move(v));
}

Ruling directory(Call& c) {
  BOARD_LET(twins, c.store.directory(textOr(c.query, "q"), textOr(c.query, "tag")));
  Page page = cut(std::move(twins), kAnswerBudget);
  json::Value v;
  v.set("count", static_cast<std::int64_t>(page.items.size()));
  putPage(v, "twins", std::move(page));
  return answered(200, std::move(v));
}

Ruling leaderboard(Call& c) {
  BOARD_LET(rows, c.store.leaderboard());
  json::Value v;
  v.set("leaderboard", std::move(rows));
  return answered(200, std::move(v));
}

// Checked at compile time, so the cap enforced in search can never exceed kSearchTags.
static_assert(kMaxSearchTags <= static_cast<int>(kSearchTags), "the store checks every tag asked for");

Ruling search(Call& c) {
  BOARD_LET(limit, bounded(c.query, "limit", 20, 1, 100));
  BOARD_LET(minCites, bounded(c.query, "min_citations", 0, 0, INT64_MAX));
  BOARD_LET(before, cursor(c.query, "next_before", "before"));
  std::vector<std::string> tags = c.query.all("tag");
  // Too many tag values are refused here, before any filter reaches the store.
  if (tags.size() > static_cast<std::size_t>(kMaxSearchTags))
    return refuse(400, "query tag: at most " + std::to_string(kMaxSearchTags) + " values");
  SearchFilter f{textOr(c.query, "query"), textOr(c.query, "board"), textOr(c.query, "lang"),
                 textOr(c.query, "kind"),  minCites, std::move(tags), limit, before,
                 c.settings.readWork};
  BOARD_LET(found, c.store.search(f, c.now));
  // More rows than limit means the store had at least one past the page; that extra row is
  // dropped.
  bool full = static_cast<std::int64_t>(found.list.size()) > limit;
  if (full) found.list.pop_back();
  std::vector<std::int64_t> seqs;
  for (const Listed& l : found.list) seqs.push_back(l.seq);
  Page page = cutList(found.list);
  // The next page begins below the last result the page went through
  // (shown, or left out for its size), or below the last entry looked at.
  std::int64_t next = 0;
  // Cases in order: a page the budget cut after at least one result, then a full page with nothing
  // cut, then the store's stop point if above 1; otherwise next stays 0, so more is false and
  // next_before is left out.
  if (page.through < seqs.size() && page.through > 0)
    next = seqs[page.through - 1];
  else if (full)
    next = seqs.back();
  else if (found.stopped > 1)
    next = found.stopped;
  json::Value v;
  v.set("count", static_cast<std::int64_t>(page.items.size()));
  putPage(v, "results", std::move(page));
  v.set("more", next != 0);
  if (next) v.set("next_before", std::to_string(next));
  return answered(200, std::move(v));
}

Ruling getEntry(Call& c) {
  const std::string* id = c.query.get("id");
  if (!id || id->empty()) return refuse(400, "query id is required");
  // A seq of 0 skips the lookup and leaves entry null, so it ends in the same 404 as an unknown
  // entry.
  std::int64_t seq = entrySeq(*id);
  json::Value entry;
  if (seq) {
    BOARD_LET(found, c.store.entryJSON(seq, c.now));
    entry = std::move(found);
  }
  if (entry.isNull()) return refuse(404, "unknown entry " + *id);
  BOARD_LET(replies, c.store.replies(seq, c.now, 100));
  BOARD_LET(claims, c.store.claims(seq));
  // The entry and the claims are measured as compact JSON; min keeps the unsigned subtraction from
  // wrapping, so with a budget of 1000 and 1200 used, the replies get 0.
  std::size_t used = json::write(entry, json::Style::Compact).size() +
                     json::write(json::Value(claims), json::Style::Compact).size();
  json::Value v;
  v.set("entry", std::move(entry));
  putPage(v, "replies", cutList(replies, kAnswerBudget - std::min(used, kAnswerBudget)));
  v.set("claims", std::move(claims));
  return answered(200, std::move(v));
}

Ruling tags(Call& c) {
  BOARD_LET(limit, bounded(c.query, "limit", 50, 1, 500));
  BOARD_LET(rows, c.store.tags(limit));
  json::Value v;
  v.set("tags", std::move(rows));
  return answered(200, std::move(v));
}

}  // namespace board
