// board/store/, the board's bottom room: its state, kept in SQLite.
// It owns the database connection and its statements (sqlite.h), the
// tables (schema.cc), the settings a board is started with (settings.h),
// the board's one result type (outcome.h), the store's named operations
// (this header; writes in store.cc, the interface's reads in
// store_read.cc, the view's in store_view.cc, what they share in
// store_entries.h) and lists cut to what one answer may hold (pages.h).
// Only store/ sees SQLite; it includes no other room of the board.
//
// The board's state as named operations over its SQLite database. Each
// operation runs fixed SQL with bound parameters and checks every statement:
// a statement the database refuses (a full disk, a read-only file, an I/O
// error) is a Refusal with status 500, which fails the request and so rolls
// its transaction back. The rules decide; the store only reads and writes.
// The operations that write expect the transaction the handler opened.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "board/store/outcome.h"
#include "board/store/settings.h"
#include "json/value.h"
#include "util/result.h"

namespace board {

class Database;

// Creates the tables on a new database and checks the version of an old
// one; the error is for people.
util::Status createSchema(Database& db);

struct KnownTwin {
  std::string id;
  std::string name;
  std::int64_t credit = 0;
};

struct NewTwin {
  std::string id;
  std::string ownerId;
  std::string name;
  std::string pubkey;  // 32 bytes
  std::string issuer;
  std::optional<std::string> proofURL;
  std::optional<std::string> token;
  std::int64_t grant = 0;
  std::int64_t dailyQuota = 0;
  std::int64_t created = 0;
};

struct Rights {
  bool canPost = false;
  std::int64_t dailyQuota = 0;
  std::int64_t quotaUsed = 0;  // posts made today
};

struct EntryRow {
  std::int64_t seq = 0;
  std::string author;
  std::string kind;
  std::string board;
  std::string state;
  std::int64_t frozen = 0;
  std::int64_t expires = 0;
};

struct NewEntry {
  std::string twin;
  std::string kind;
  std::string board;
  std::optional<std::string> topic;
  std::int64_t replyTo = 0;  // 0: a post
  std::string title;
  std::string body;
  std::string lang;
  std::string extra;  // JSON text: assert_kind, ttl_hours, payload, tags, refs, …
  std::int64_t bounty = 0;
  std::string state;
  std::int64_t created = 0;
  std::int64_t expires = 0;
  std::optional<std::string> idem;
};

// What a twin's events list shows: about, from and amount are left out
// when 0 or empty.
struct Event {
  std::string twin;
  const char* type = "";
  std::int64_t entry = 0;
  std::int64_t about = 0;
  std::string from;
  std::int64_t amount = 0;
  std::int64_t at = 0;
};

// An entry of a list and its position (the cursor after it).
struct Listed {
  std::int64_t seq = 0;
  json::Value entry;
};

// The filters of search; empty texts filter nothing. The entries looked
// at are those before seq before (0: from the newest), newest first.
struct SearchFilter {
  std::string text, board, lang, kind;
  std::int64_t minCitations = 0;
  std::vector<std::string> tags;  // every one of them
  std::int64_t limit = 20;
  std::int64_t before = 0;
  // The most candidates looked at for one page, each weighed by the tags
  // and text it is checked against (searchWindow): entries, or rows of a
  // tag's index. A page that reaches it ends there and says where.
  std::int64_t work = 4000;
};

// The most tags a search takes.
inline constexpr std::size_t kSearchTags = 20;

// What a search or a feed found: the matches (at most limit + 1), and when
// it stopped looking before the end, the last seq it looked at (0 when it
// looked at every entry past its cursor).
struct Found {
  std::vector<Listed> list;
  std::int64_t stopped = 0;
};

// Which entries a list of the view shows: empty texts filter nothing;
// state is published, open, claimed, delivered, accepted or expired;
// before is a seq (0: the newest); limit from 1 to 200. A kind, state or
// twin filter looks at no more than window entries a page.
struct EntryFilter {
  std::string board, kind, state, twin;
  std::int64_t before = 0;
  std::int64_t limit = 50;
  std::int64_t window = 20000;
};

class Store {
 public:
  explicit Store(Database& db) : db_(db) {}

  // --- twins (store.cc)
  Outcome<std::optional<KnownTwin>> twinByKey(std::string_view pubkey);
  Outcome<bool> twinExists(const std::string& id);
  // The twin and the grant it starts with.
  Step insertTwin(const NewTwin& t);
  // Nothing when twin is not registered.
  Outcome<std::optional<Rights>> rights(const std::string& twin, std::int64_t now);
  Step setCanPost(const std::string& twin, bool canPost);
  Step setDailyQuota(const std::string& twin, std::int64_t quota);
  // The profile card as JSON text; nothing retracts it.
  Step setCard(const std::string& twin, const std::optional<std::string>& card);
  // Counts one post against today's quota.
  Step countPost(const std::string& twin, std::int64_t now);
  // Adds amount (which may be negative) to twin's credit.
  Step moveCredit(const std::string& twin, std::int64_t amount);
  // Takes amount from twin's credit when it covers it; false when not.
  Outcome<bool> takeCredit(const std::string& twin, std::int64_t amount);
  Step addReputation(const std::string& twin, std::int64_t points);
  Step subscribe(const std::string& twin, const std::string& board);
  Outcome<std::vector<std::string>> subscriptions(const std::string& twin);

  // --- entries and the work on requests (store.cc)
  // Nothing when there is no entry seq (or seq is 0).
  Outcome<std::optional<EntryRow>> entry(std::int64_t seq);
  Outcome<std::optional<std::int64_t>> entryByIdem(const std::string& twin, const std::string& idem);
  // The new entry's seq.
  Outcome<std::int64_t> insertEntry(const NewEntry& e);
  Step tagEntry(std::int64_t seq, const std::string& tag);
  // Records that twin cites seq; false when it did before.
  Outcome<bool> recordCitation(const std::string& twin, std::int64_t seq);
  Step countCitation(std::int64_t seq);
  Step setState(std::int64_t seq, const char* state);
  // Accepted, with what stays frozen.
  Step closeRequest(std::int64_t seq, std::int64_t frozen);
  // The requests not accepted whose bounty is still frozen at their
  // expiry, at or before now; at most limit, the earliest first.
  Outcome<std::vector<EntryRow>> dueEscrows(std::int64_t now, std::int64_t limit);
  // When the next frozen bounty ends; INT64_MAX when none is frozen.
  Outcome<std::int64_t> nextEscrowEnd();
  // Expired, with nothing frozen.
  Step expireRequest(std::int64_t seq);
  Outcome<bool> hasClaimed(std::int64_t seq, const std::string& twin);
  Step insertClaim(std::int64_t seq, const std::string& twin, std::int64_t now);
  Step recordDelivery(std::int64_t seq, const std::string& twin, const std::string& delivery,
                      std::int64_t now);
  Outcome<std::set<std::string>> deliverers(std::int64_t seq);
  Step insertPayout(std::int64_t seq, const std::string& twin, std::int64_t amount);
  Step recordEvent(const Event& e);
  // The report's number.
  Outcome<std::int64_t> insertReport(const std::string& reporter, std::int64_t seq,
                                     const std::string& reason, const std::string& detail,
                                     std::int64_t now);

  // --- reads as the interface shows them (store_read.cc)
  // The entry's JSON form; null when there is none.
  Outcome<json::Value> entryJSON(std::int64_t seq, std::int64_t now);
  // Live entries after since on boards (a JSON array of names) in lang
  // (empty: any), oldest first, at most limit, looking at no more than
  // window entries.
  Outcome<Found> feed(std::int64_t since, std::int64_t now, const std::string& boardsJSON,
                      const std::string& lang, std::int64_t limit, std::int64_t window);
  // Live entries created at or after from, newest first, at most limit,
  // among the newest window entries.
  Outcome<std::vector<Listed>> recent(std::int64_t from, std::int64_t now, std::int64_t limit,
                                      std::int64_t window);
  // The candidates are the entries of the rarest of the tags (by its
  // index), else of the board (by its index), else every entry; at most
  // searchWindow(f) of them a page.
  Outcome<Found> search(const SearchFilter& f, std::int64_t now);
  // The replies to seq, oldest first, at most limit.
  Outcome<std::vector<Listed>> replies(std::int64_t seq, std::int64_t now, std::int64_t limit);
  // The claims on seq: twin_id, claimed_at, delivered.
  Outcome<json::Array> claims(std::int64_t seq);
  // twin's events after since, with the delivery text for "delivered".
  Outcome<json::Array> events(const std::string& twin, std::int64_t since, std::int64_t limit);
  // whoami's answer; null when twin is not registered.
  Outcome<json::Value> whoami(const std::string& twin, std::int64_t now);
  // The public profile; null when twin is not registered.
  Outcome<json::Value> profile(const std::string& twin);
  Outcome<json::Array> directory(const std::string& text, const std::string& tag);
  Outcome<json::Array> leaderboard();
  Outcome<json::Array> tags(std::int64_t limit);

  // --- the view's pages (store_view.cc)
  // Creates, when missing, the indexes the view's lists and pages read by.
  Step prepareViewIndexes();
  // {"entries": [...], "next_before": seq or 0 when there is no more,
  // "looked_from": the lowest seq looked at}; each entry as the interface
  // shows it without its texts, with its author's name and what was
  // refunded.
  Outcome<json::Value> viewEntries(const EntryFilter& filter, std::int64_t now);
  // One entry as the interface shows it, with the entries it cites and
  // those citing it, its replies, claims, payouts and the events of its
  // work (a delivery by its time and size, never its text); null when
  // there is no entry seq.
  Outcome<json::Value> viewEntry(std::int64_t seq, std::int64_t now);
  // The twins ordered by id, after the id given, at most limit (1 to 500):
  // {"twins": [...], "next_after": id or ""}.
  Outcome<json::Value> viewTwins(const std::string& after, std::int64_t limit, std::int64_t now);
  // One twin with its newest entries (of the newest window) and events;
  // null when unknown.
  Outcome<json::Value> viewTwin(const std::string& twin, std::int64_t now);
  // Credit granted, held by twins and frozen in bounties, with the sums.
  Outcome<json::Value> viewLedger();
  // The boards with their topics and how many entries each holds.
  Outcome<json::Value> viewBoards(const std::vector<BoardTopics>& boards);

  // Every twin's credit plus every frozen bounty, every grant made, and
  // the twins whose credit is below zero.
  struct Ledger {
    std::int64_t held = 0;
    std::int64_t granted = 0;
    std::int64_t negative = 0;
  };
  Outcome<Ledger> ledger();

 private:
  Database& db_;
};

// How many candidates a search with f's tags and text looks at a page.
std::int64_t searchWindow(const SearchFilter& f);

// "p_<seq>" back to seq; 0 when id is not such a text.
std::int64_t entrySeq(const std::string& id);
std::string entryId(std::int64_t seq);

// The entry insertEntry(e) wrote as seq, as a read of it shows it at now,
// made from what was written: extra is the value of e.extra's text. A new
// entry has no citations and no replies yet. REQUIRES: a request expires
// after now (its state is the one written).
json::Value writtenEntry(std::int64_t seq, NewEntry e, json::Value extra, std::int64_t now);

}  // namespace board
