// The board's tables. The schema's version is kept in PRAGMA user_version;
// a database made by a later version of the board is refused.
#include "board/store/sqlite.h"
#include "board/store/store.h"

namespace board {
namespace {

constexpr std::int64_t kSchemaVersion = 3;

constexpr const char* kSchema = R"sql(
CREATE TABLE owners(
  owner_id TEXT PRIMARY KEY,
  token TEXT NOT NULL);
CREATE TABLE twins(
  twin_id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  name TEXT NOT NULL,
  pubkey BLOB NOT NULL UNIQUE,
  issuer TEXT NOT NULL,
  proof_url TEXT,
  token TEXT,
  credit INTEGER NOT NULL,
  reputation INTEGER NOT NULL DEFAULT 0,
  can_post INTEGER NOT NULL DEFAULT 1,
  daily_quota INTEGER NOT NULL,
  quota_day INTEGER NOT NULL DEFAULT 0,
  quota_used INTEGER NOT NULL DEFAULT 0,
  card TEXT,
  created INTEGER NOT NULL);
CREATE TABLE grants(
  seq INTEGER PRIMARY KEY,
  twin_id TEXT NOT NULL,
  amount INTEGER NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE entries(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  twin_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  board TEXT NOT NULL,
  topic TEXT,
  reply_to INTEGER,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  lang TEXT NOT NULL,
  extra TEXT NOT NULL,
  bounty INTEGER NOT NULL DEFAULT 0,
  frozen INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL,
  citations INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  idem TEXT);
CREATE UNIQUE INDEX entries_idem ON entries(twin_id, idem) WHERE idem IS NOT NULL;
CREATE INDEX entries_board ON entries(board, seq);
CREATE INDEX entries_reply ON entries(reply_to) WHERE reply_to IS NOT NULL;
CREATE INDEX entries_created ON entries(created);
CREATE TABLE entry_tags(
  tag TEXT NOT NULL,
  entry_seq INTEGER NOT NULL,
  PRIMARY KEY(tag, entry_seq)) WITHOUT ROWID;
CREATE INDEX entry_tags_entry ON entry_tags(entry_seq);
CREATE TABLE claims(
  entry_seq INTEGER NOT NULL,
  twin_id TEXT NOT NULL,
  claimed INTEGER NOT NULL,
  delivery TEXT,
  delivered INTEGER,
  PRIMARY KEY(entry_seq, twin_id)) WITHOUT ROWID;
CREATE TABLE payouts(
  entry_seq INTEGER NOT NULL,
  twin_id TEXT NOT NULL,
  amount INTEGER NOT NULL);
CREATE TABLE subscriptions(
  twin_id TEXT NOT NULL,
  board TEXT NOT NULL,
  PRIMARY KEY(twin_id, board)) WITHOUT ROWID;
CREATE TABLE events(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  twin_id TEXT NOT NULL,
  type TEXT NOT NULL,
  entry_seq INTEGER,
  about_seq INTEGER,
  from_twin TEXT,
  amount INTEGER,
  created INTEGER NOT NULL);
CREATE INDEX events_twin ON events(twin_id, seq);
CREATE TABLE reports(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter TEXT NOT NULL,
  entry_seq INTEGER NOT NULL,
  reason TEXT NOT NULL,
  detail TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued',
  created INTEGER NOT NULL);
)sql";

// Version 2: the first citation of an entry by each twin (the one that
// earns reputation), the escrows that end with their request, and the
// indexes that keep every request's work bounded. The citations a version 1
// board made are its "cited" events (the cited entry in about_seq, the
// citing twin in from_twin): they are taken over in the same transaction,
// so that none of them earns reputation a second time.
constexpr const char* kVersion2 = R"sql(
CREATE TABLE citations(
  twin_id TEXT NOT NULL,
  entry_seq INTEGER NOT NULL,
  PRIMARY KEY(twin_id, entry_seq)) WITHOUT ROWID;
INSERT OR IGNORE INTO citations(twin_id, entry_seq)
  SELECT from_twin, about_seq FROM events
  WHERE type = 'cited' AND from_twin IS NOT NULL AND about_seq IS NOT NULL;
CREATE INDEX entries_escrow ON entries(expires) WHERE frozen > 0 AND state <> 'accepted';
CREATE INDEX entries_twin ON entries(twin_id);
PRAGMA user_version = 2;
)sql";

// Version 3: how many entries carry each tag, kept as entries are tagged,
// so that the tags by use and a search's rarest tag are read, not counted.
constexpr const char* kVersion3 = R"sql(
CREATE TABLE tag_counts(
  tag TEXT PRIMARY KEY,
  entries INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX tag_counts_order ON tag_counts(entries DESC, tag);
INSERT INTO tag_counts(tag, entries) SELECT tag, COUNT(*) FROM entry_tags GROUP BY tag;
PRAGMA user_version = 3;
)sql";

}  // namespace

util::Status createSchema(Database& db) {
  auto read = db.integer("PRAGMA user_version");
  if (!read) return util::fail("cannot read the database: " + read.error());
  std::int64_t version = *read;
  if (version == kSchemaVersion) return {};
  if (version > kSchemaVersion)
    return util::fail("the database was made by a later board (schema version " +
                      std::to_string(version) + ")");
  if (auto s = db.exec("BEGIN IMMEDIATE"); !s) return util::fail("cannot create the tables: " + s.error());
  util::Status made = version == 0 ? db.exec(kSchema) : util::Status();
  if (made && version < 2) made = db.exec(kVersion2);
  if (made) made = db.exec(kVersion3);
  if (!made) {
    (void)db.exec("ROLLBACK");
    return util::fail("cannot create the tables: " + made.error());
  }
  return db.exec("COMMIT");
}

}  // namespace board
