/*
 * Helpers shared by the board's endpoints: JSON error answers, conversion between entry sequence
 * numbers and their public ids, a twin's quota used today, and an entry's JSON form. run
 * dispatches each market endpoint to its function.
 */
#include "board/rules.h"

#include <charconv>

#include "board/sqlite.h"
#include "json/json.h"

namespace board {

// The answer is {"error": message} with the given status.
Answer refuse(int status, std::string message) {
  json::Value v;
  v.set("error", std::move(message));
  return {status, std::move(v)};
}

// Sequence 42 becomes "p_42"; entrySeq is its inverse.
std::string entryId(std::int64_t seq) { return "p_" + std::to_string(seq); }

// Returns 0 for any text entryId would not produce: "p_042" fails the leading-zero test, "p_12x"
// the end test, "p_-5" the sign test. At most 18 digits after "p_" keeps the number within int64.
std::int64_t entrySeq(const std::string& id) {
  if (id.size() < 3 || id.size() > 20 || id.compare(0, 2, "p_") != 0 || id[2] == '0') return 0;
  std::int64_t seq = 0;
  auto [end, ec] = std::from_chars(id.data() + 2, id.data() + id.size(), seq);
  if (ec != std::errc() || end != id.data() + id.size() || seq <= 0) return 0;
  return seq;
}

// Days are counted as now / 86400, so now = 172800 is day 2; usage stored for another day counts
// as 0, as does an unknown twin.
std::int64_t quotaUsed(Database& db, const std::string& twin, std::int64_t now) {
  Statement s = db.statement(
      "SELECT CASE WHEN quota_day = ?2 THEN quota_used ELSE 0 END FROM twins WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, now / 86400);
  return s.next() ? s.integer(0) : 0;
}

// Starts from the stored extra object and then sets the fixed fields, so a key in extra cannot
// override id, state or the others; returns null when no entry has seq.
json::Value entryJSON(Database& db, std::int64_t seq, std::int64_t now) {
  Statement s = db.statement(
      "SELECT twin_id, kind, board, topic, reply_to, title, body, lang, extra, bounty, frozen,"
      " state, citations, created, expires,"
      " (SELECT COUNT(*) FROM entries r WHERE r.reply_to = e.seq)"
      " FROM entries e WHERE seq = ?1");
  s.bind(1, seq);
  if (!s.next()) return nullptr;
  auto extra = json::decode(s.text(8));
  json::Value v = extra && extra->isObject() ? std::move(*extra) : json::Value(json::Object{});
  v.set("id", entryId(seq));
  v.set("twin_id", s.text(0));
  v.set("kind", s.text(1));
  v.set("board", s.text(2));
  if (!s.isNull(3)) v.set("topic", s.text(3));
  if (!s.isNull(4)) v.set("reply_to", entryId(s.integer(4)));
  v.set("title", s.text(5));
  v.set("body", s.text(6));
  v.set("lang", s.text(7));
  // Bounty and frozen credit are shown only for requests.
  if (s.text(1) == "request") {
    v.set("bounty", s.integer(9));
    v.set("frozen", s.integer(10));
  }
  v.set("state", s.text(11));
  v.set("citations", s.integer(12));
  v.set("created_at", s.integer(13));
  v.set("expires_at", s.integer(14));
  // An entry whose expiry equals now already counts as expired.
  v.set("expired", s.integer(14) <= now);
  // Counts direct replies only, from the subquery on reply_to.
  v.set("replies", s.integer(15));
  return v;
}

// Every enumerator returns from the switch; the final refusal is reached only by a value outside
// them.
Answer run(market::Endpoint e, Call& c) {
  using market::Endpoint;
  switch (e) {
    case Endpoint::Register: return registerTwin(c);
    case Endpoint::Authorize: return authorize(c);
    case Endpoint::Whoami: return whoami(c);
    case Endpoint::ProfileGet: return getProfile(c);
    case Endpoint::ProfilePut: return putProfile(c);
    case Endpoint::ProfileDelete: return deleteProfile(c);
    case Endpoint::Post: return post(c, false);
    case Endpoint::Reply: return post(c, true);
    case Endpoint::Claim: return claim(c);
    case Endpoint::Deliver: return deliver(c);
    case Endpoint::Accept: return accept(c);
    case Endpoint::Report: return report(c);
    case Endpoint::Feed: return feed(c);
    case Endpoint::Subscribe: return subscribe(c);
    case Endpoint::MyEvents: return myEvents(c);
    case Endpoint::WhatsNew: return whatsNew(c);
    case Endpoint::Directory: return directory(c);
    case Endpoint::Leaderboard: return leaderboard(c);
    case Endpoint::Search: return search(c);
    case Endpoint::Get: return getEntry(c);
    case Endpoint::Tags: return tags(c);
  }
  return refuse(404, "unknown endpoint");
}

}  // namespace board
