// The store's operations on twins, entries, claims and events.
#include "board/store/store.h"

#include <charconv>

#include "board/store/sqlite.h"
#include "board/store/store_entries.h"

namespace board {

// The refusal carries the connection's last SQLite message, so it must be made right after the
// failing statement, before another statement replaces that message.
util::Error<Refusal> storageFailure(Database& db) { return refuse(500, "storage: " + db.lastError()); }

namespace {

util::Error<Refusal> failed(Database& db) { return storageFailure(db); }

// Runs a statement that changes rows.
Step done(Database& db, Statement& s) {
  // run() steps to the end; any failure becomes a 500 refusal.
  if (!s.run()) return failed(db);
  return Done{};
}

}  // namespace

// Steps a read once. It answers true with the row's columns readable from s, false when there is
// no row, and a 500 refusal when the step failed.
Outcome<bool> found(Database& db, Statement& s) {
  if (s.next()) return true;
  if (!s.ok()) return storageFailure(db);
  return false;
}

std::string entryId(std::int64_t seq) { return "p_" + std::to_string(seq); }

std::int64_t entrySeq(const std::string& id) {
  // Accepts only "p_" followed by a positive decimal with no leading zero, 3 to 20 bytes in all.
  // "p_12" gives 12, while "p_012", "p_", "p_12x" and "p_-1" give 0; from_chars must use up every
  // remaining byte.
  if (id.size() < 3 || id.size() > 20 || id.compare(0, 2, "p_") != 0 || id[2] == '0') return 0;
  std::int64_t seq = 0;
  auto [end, ec] = std::from_chars(id.data() + 2, id.data() + id.size(), seq);
  if (ec != std::errc() || end != id.data() + id.size() || seq <= 0) return 0;
  return seq;
}

Outcome<std::optional<KnownTwin>> Store::twinByKey(std::string_view pubkey) {
  Statement s = db_.statement("SELECT twin_id, name, credit FROM twins WHERE pubkey = ?1");
  s.bindBlob(1, pubkey);
  BOARD_LET(there, found(db_, s));
  if (!there) return std::optional<KnownTwin>();
  return std::optional<KnownTwin>(KnownTwin{s.text(0), s.text(1), s.integer(2)});
}

Outcome<bool> Store::twinExists(const std::string& id) {
  Statement s = db_.statement("SELECT 1 FROM twins WHERE twin_id = ?1");
  s.bind(1, id);
  return found(db_, s);
}

// Writes the twin, then its starting grant row, whose sum ledger() reports as granted. When the
// first insert fails, for example on a duplicate id or public key, the grant is not written.
Step Store::insertTwin(const NewTwin& t) {
  Statement ins = db_.statement(
      "INSERT INTO twins(twin_id, owner_id, name, pubkey, issuer, proof_url, token, credit,"
      " daily_quota, created) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  ins.bind(1, t.id).bind(2, t.ownerId).bind(3, t.name).bindBlob(4, t.pubkey).bind(5, t.issuer)
      .bind(6, t.proofURL).bind(7, t.token).bind(8, t.grant).bind(9, t.dailyQuota)
      .bind(10, t.created);
  BOARD_TRY(done(db_, ins));
  Statement grant = db_.statement("INSERT INTO grants(twin_id, amount, created) VALUES(?1, ?2, ?3)");
  grant.bind(1, t.id).bind(2, t.grant).bind(3, t.created);
  return done(db_, grant);
}

Outcome<std::optional<Rights>> Store::rights(const std::string& twin, std::int64_t now) {
  Statement s = db_.statement(
      "SELECT can_post, daily_quota, CASE WHEN quota_day = ?2 THEN quota_used ELSE 0 END"
      " FROM twins WHERE twin_id = ?1");
  // Quotas count by day number, now / 86400 (now 172800 is day 2). A stored quota_day from an
  // earlier day reads as 0 used, so the count starts again without any write.
  s.bind(1, twin).bind(2, now / 86400);
  BOARD_LET(there, found(db_, s));
  if (!there) return std::optional<Rights>();
  return std::optional<Rights>(Rights{s.integer(0) != 0, s.integer(1), s.integer(2)});
}

Step Store::setCanPost(const std::string& twin, bool canPost) {
  Statement s = db_.statement("UPDATE twins SET can_post = ?2 WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, canPost ? 1 : 0);
  return done(db_, s);
}

Step Store::setDailyQuota(const std::string& twin, std::int64_t quota) {
  Statement s = db_.statement("UPDATE twins SET daily_quota = ?2 WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, quota);
  return done(db_, s);
}

Step Store::setCard(const std::string& twin, const std::optional<std::string>& card) {
  Statement s = db_.statement("UPDATE twins SET card = ?2 WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, card);
  return done(db_, s);
}

Step Store::countPost(const std::string& twin, std::int64_t now) {
  // Uses the same day test as rights(): the first post of a new day sets quota_used to 1 and moves
  // quota_day on, and later posts that day add 1.
  Statement s = db_.statement(
      "UPDATE twins SET quota_used = CASE WHEN quota_day = ?2 THEN quota_used + 1 ELSE 1 END,"
      " quota_day = ?2 WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, now / 86400);
  return done(db_, s);
}

Step Store::moveCredit(const std::string& twin, std::int64_t amount) {
  Statement s = db_.statement("UPDATE twins SET credit = credit + ?2 WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, amount);
  BOARD_TRY(done(db_, s));
  // An UPDATE that matches no row still succeeds in SQLite, so a missing twin is caught by the
  // change count.
  if (db_.changes() != 1) return refuse(500, "storage: no twin " + twin + " to credit");
  return Done{};
}

Outcome<bool> Store::takeCredit(const std::string& twin, std::int64_t amount) {
  Statement s =
      db_.statement("UPDATE twins SET credit = credit - ?2 WHERE twin_id = ?1 AND credit >= ?2");
  s.bind(1, twin).bind(2, amount);
  BOARD_TRY(done(db_, s));
  return db_.changes() == 1;
}

Step Store::addReputation(const std::string& twin, std::int64_t points) {
  Statement s = db_.statement("UPDATE twins SET reputation = reputation + ?2 WHERE twin_id = ?1");
  s.bind(1, twin).bind(2, points);
  return done(db_, s);
}

Step Store::subscribe(const std::string& twin, const std::string& board) {
  Statement s =
      db_.statement("INSERT OR IGNORE INTO subscriptions(twin_id, board) VALUES(?1, ?2)");
  s.bind(1, twin).bind(2, board);
  return done(db_, s);
}

Outcome<std::vector<std::string>> Store::subscriptions(const std::string& twin) {
  Statement s = db_.statement("SELECT board FROM subscriptions WHERE twin_id = ?1 ORDER BY board");
  s.bind(1, twin);
  std::vector<std::string> boards;
  while (s.next()) boards.push_back(s.text(0));
  // A failed step ends the loop just as the end of the rows does, so ok() tells the two apart.
  if (!s.ok()) return failed(db_);
  return boards;
}

Outcome<std::optional<EntryRow>> Store::entry(std::int64_t seq) {
  // seq 0 is what entrySeq answers for an id it cannot read, so it is answered as no entry without
  // a query.
  if (!seq) return std::optional<EntryRow>();
  Statement s = db_.statement(
      "SELECT twin_id, kind, board, state, frozen, expires FROM entries WHERE seq = ?1");
  s.bind(1, seq);
  BOARD_LET(there, found(db_, s));
  if (!there) return std::optional<EntryRow>();
  return std::optional<EntryRow>(
      EntryRow{seq, s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.integer(5)});
}

Outcome<std::optional<std::int64_t>> Store::entryByIdem(const std::string& twin,
                                                        const std::string& idem) {
  Statement s = db_.statement("SELECT seq FROM entries WHERE twin_id = ?1 AND idem = ?2");
  s.bind(1, twin).bind(2, idem);
  BOARD_LET(there, found(db_, s));
  if (!there) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(s.integer(0));
}

Outcome<std::int64_t> Store::insertEntry(const NewEntry& e) {
  Statement ins = db_.statement(
      "INSERT INTO entries(twin_id, kind, board, topic, reply_to, title, body, lang, extra,"
      " bounty, frozen, state, created, expires, idem)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?11, ?12, ?13, ?14)");
  ins.bind(1, e.twin).bind(2, e.kind).bind(3, e.board).bind(4, e.topic);
  // replyTo 0 is stored as NULL, which keeps posts out of the partial entries_reply index.
  if (e.replyTo) ins.bind(5, e.replyTo); else ins.bindNull(5);
  ins.bind(6, e.title).bind(7, e.body).bind(8, e.lang).bind(9, e.extra).bind(10, e.bounty)
      .bind(11, e.state).bind(12, e.created).bind(13, e.expires).bind(14, e.idem);
  BOARD_TRY(done(db_, ins));
  // The seq is the rowid SQLite just assigned; it must be read before any other insert on this
  // connection.
  return db_.lastInsertId();
}

// Keeps tag_counts in step by upserting the tag's count after the tag row. A second tagging with
// the same tag fails on entry_tags' primary key before the count moves, so the count is not
// doubled.
Step Store::tagEntry(std::int64_t seq, const std::string& tag) {
  Statement s = db_.statement("INSERT INTO entry_tags(tag, entry_seq) VALUES(?1, ?2)");
  s.bind(1, tag).bind(2, seq);
  BOARD_TRY(done(db_, s));
  Statement n = db_.statement(
      "INSERT INTO tag_counts(tag, entries) VALUES(?1, 1)"
      " ON CONFLICT(tag) DO UPDATE SET entries = entries + 1");
  n.bind(1, tag);
  return done(db_, n);
}

Outcome<bool> Store::recordCitation(const std::string& twin, std::int64_t seq) {
  // OR IGNORE on the (twin, entry) key means only a twin's first citation of an entry inserts a
  // row, so changes() is 1 then and 0 on every repeat.
  Statement s =
      db_.statement("INSERT OR IGNORE INTO citations(twin_id, entry_seq) VALUES(?1, ?2)");
  s.bind(1, twin).bind(2, seq);
  BOARD_TRY(done(db_, s));
  return db_.changes() == 1;
}

Step Store::countCitation(std::int64_t seq) {
  Statement s = db_.statement("UPDATE entries SET citations = citations + 1 WHERE seq = ?1");
  s.bind(1, seq);
  return done(db_, s);
}

Step Store::setState(std::int64_t seq, const char* state) {
  Statement s = db_.statement("UPDATE entries SET state = ?2 WHERE seq = ?1");
  s.bind(1, seq).bind(2, state);
  return done(db_, s);
}

Step Store::closeRequest(std::int64_t seq, std::int64_t frozen) {
  // Marking the entry accepted takes it out of dueEscrows and nextEscrowEnd, so the frozen amount
  // kept here is not released by expiry.
  Statement s = db_.statement("UPDATE entries SET state = 'accepted', frozen = ?2 WHERE seq = ?1");
  s.bind(1, seq).bind(2, frozen);
  return done(db_, s);
}

Outcome<std::vector<EntryRow>> Store::dueEscrows(std::int64_t now, std::int64_t limit) {
  Statement s = db_.statement(
      "SELECT seq, twin_id, kind, board, state, frozen, expires FROM entries"
      " WHERE frozen > 0 AND state <> 'accepted' AND expires <= ?1 ORDER BY expires LIMIT ?2");
  s.bind(1, now).bind(2, limit);
  std::vector<EntryRow> out;
  while (s.next())
    out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5),
                   s.integer(6)});
  if (!s.ok()) return failed(db_);
  return out;
}

Outcome<std::int64_t> Store::nextEscrowEnd() {
  Statement s = db_.statement(
      "SELECT COALESCE(MIN(expires), 9223372036854775807) FROM entries"
      " WHERE frozen > 0 AND state <> 'accepted'");
  BOARD_LET(there, found(db_, s));
  if (!there) return failed(db_);
  return s.integer(0);
}

Step Store::expireRequest(std::int64_t seq) {
  Statement s = db_.statement("UPDATE entries SET state = 'expired', frozen = 0 WHERE seq = ?1");
  s.bind(1, seq);
  return done(db_, s);
}

Outcome<bool> Store::hasClaimed(std::int64_t seq, const std::string& twin) {
  Statement s = db_.statement("SELECT 1 FROM claims WHERE entry_seq = ?1 AND twin_id = ?2");
  s.bind(1, seq).bind(2, twin);
  return found(db_, s);
}

Step Store::insertClaim(std::int64_t seq, const std::string& twin, std::int64_t now) {
  Statement s = db_.statement("INSERT INTO claims(entry_seq, twin_id, claimed) VALUES(?1, ?2, ?3)");
  s.bind(1, seq).bind(2, twin).bind(3, now);
  return done(db_, s);
}

Step Store::recordDelivery(std::int64_t seq, const std::string& twin, const std::string& delivery,
                           std::int64_t now) {
  Statement s = db_.statement(
      "UPDATE claims SET delivery = ?3, delivered = ?4 WHERE entry_seq = ?1 AND twin_id = ?2");
  s.bind(1, seq).bind(2, twin).bind(3, delivery).bind(4, now);
  return done(db_, s);
}

Outcome<std::set<std::string>> Store::deliverers(std::int64_t seq) {
  Statement s = db_.statement(
      "SELECT twin_id FROM claims WHERE entry_seq = ?1 AND delivered IS NOT NULL ORDER BY twin_id");
  s.bind(1, seq);
  std::set<std::string> out;
  while (s.next()) out.insert(s.text(0));
  if (!s.ok()) return failed(db_);
  return out;
}

Step Store::insertPayout(std::int64_t seq, const std::string& twin, std::int64_t amount) {
  Statement s = db_.statement("INSERT INTO payouts(entry_seq, twin_id, amount) VALUES(?1, ?2, ?3)");
  s.bind(1, seq).bind(2, twin).bind(3, amount);
  return done(db_, s);
}

Step Store::recordEvent(const Event& e) {
  Statement s = db_.statement(
      "INSERT INTO events(twin_id, type, entry_seq, about_seq, from_twin, amount, created)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  s.bind(1, e.twin).bind(2, e.type).bind(3, e.entry);
  // about and amount of 0 are stored as NULL, but from is bound as text, so an empty from is
  // stored as empty text, not NULL.
  if (e.about) s.bind(4, e.about); else s.bindNull(4);
  s.bind(5, e.from);
  if (e.amount) s.bind(6, e.amount); else s.bindNull(6);
  s.bind(7, e.at);
  return done(db_, s);
}

Outcome<std::int64_t> Store::insertReport(const std::string& reporter, std::int64_t seq,
                                          const std::string& reason, const std::string& detail,
                                          std::int64_t now) {
  Statement s = db_.statement(
      "INSERT INTO reports(reporter, entry_seq, reason, detail, created) VALUES(?1, ?2, ?3, ?4, ?5)");
  s.bind(1, reporter).bind(2, seq).bind(3, reason).bind(4, detail).bind(5, now);
  BOARD_TRY(done(db_, s));
  return db_.lastInsertId();
}

Outcome<Store::Ledger> Store::ledger() {
  Statement s = db_.statement(
      "SELECT (SELECT COALESCE(SUM(credit), 0) FROM twins)"
      " + (SELECT COALESCE(SUM(frozen), 0) FROM entries),"
      " (SELECT COALESCE(SUM(amount), 0) FROM grants),"
      " (SELECT COUNT(*) FROM twins WHERE credit < 0)");
  BOARD_LET(there, found(db_, s));
  if (!there) return failed(db_);
  return Ledger{s.integer(0), s.integer(1), s.integer(2)};
}

}  // namespace board
