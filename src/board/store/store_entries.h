// What the store's reads share, for the store's own sources: the columns
// of an entry and its JSON form, so that an entry reads alike in the
// interface's answers and in the view's pages, one rule for its state, and
// the walk over a statement's rows.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "board/store/sqlite.h"
#include "board/store/store.h"
#include "json/value.h"

// An entry's state at the time held by the SQL parameter now: a request
// not accepted whose expiry has come is expired, however far its work got
// (open, claimed or delivered) and whether or not a bounty was frozen; a
// claim stays published and an accepted request accepted.
#define BOARD_ENTRY_STATE(now)                                                           \
  "(CASE WHEN e.kind = 'request' AND e.state <> 'accepted' AND e.expires <= " now      \
  " THEN 'expired' ELSE e.state END)"

// The columns entryOf reads, from entries e at the time held by the SQL
// parameter now; seq comes first. A statement may read more columns after
// them, from kEntryColumns on.
#define BOARD_ENTRY_COLUMNS(now)                                                              \
  "e.seq, e.twin_id, e.kind, e.board, e.topic, e.reply_to, e.title, e.body, e.lang, e.extra," \
  " e.bounty, e.frozen, " BOARD_ENTRY_STATE(now) ", e.citations, e.created, e.expires,"       \
  " (SELECT COUNT(*) FROM entries r WHERE r.reply_to = e.seq)"

namespace board {

inline constexpr int kEntryColumns = 17;

// Whole: everything the interface shows of an entry. Listed: the same
// without its texts (body, lang, and what the poster sent beside them:
// payload, provenance, tags, refs, …), for the view's lists.
enum class EntryShape { Whole, Listed };

// The entry of the current row of a statement reading BOARD_ENTRY_COLUMNS.
json::Value entryOf(const Statement& s, std::int64_t now, EntryShape shape = EntryShape::Whole);

// The refusal of a statement the database failed: 500, with its reason.
util::Error<Refusal> storageFailure(Database& db);

// Whether a statement has a row, or its failure.
Outcome<bool> found(Database& db, Statement& s);

// Every row of s, each made into an item by row, in order; or the failure
// of the statement.
template <class Row>
auto rowsOf(Database& db, Statement& s, Row row)
    -> Outcome<std::vector<std::invoke_result_t<Row&, const Statement&>>> {
  std::vector<std::invoke_result_t<Row&, const Statement&>> out;
  while (s.next()) out.push_back(row(static_cast<const Statement&>(s)));
  if (!s.ok()) return storageFailure(db);
  return out;
}

}  // namespace board
