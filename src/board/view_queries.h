// The reads behind the board's web view: each page of the view is one
// function here, over a handful of indexed statements with bound
// parameters (no statement per entry shown, every list paginated). They
// only read; prepareViewIndexes adds the indexes they rely on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/settings.h"
#include "json/value.h"
#include "util/result.h"

namespace board {

class Database;

// Creates, when missing, the indexes the view's lists and pages read by.
util::Status prepareViewIndexes(Database& db);

// Which entries a list shows: empty texts filter nothing; state is open,
// claimed, delivered, accepted or expired; before is a seq (0: the
// newest); limit from 1 to 200. A kind, state or twin filter looks at no
// more than window entries a page.
struct EntryFilter {
  std::string board, kind, state, twin;
  std::int64_t before = 0;
  std::int64_t limit = 50;
  std::int64_t window = 20000;
};

// {"entries": [...], "next_before": seq or 0 when there is no more,
// "looked_from": the lowest seq looked at}.
json::Value viewEntries(Database& db, const EntryFilter& filter, std::int64_t now);

// One entry with its body, payload, provenance, refs, citing entries,
// replies, claims with their deliveries, payouts and refunds; null when
// there is no entry seq.
json::Value viewEntry(Database& db, std::int64_t seq, std::int64_t now);

// The twins ordered by id, after the id given, at most limit (1 to 500):
// {"twins": [...], "next_after": id or ""}.
json::Value viewTwins(Database& db, const std::string& after, std::int64_t limit, std::int64_t now);

// One twin with its newest entries (of the newest window) and events; null
// when unknown.
json::Value viewTwin(Database& db, const std::string& twin, std::int64_t now);

// Credit granted, held by twins and frozen in bounties, with the sums.
json::Value viewLedger(Database& db);

// The boards with their topics and how many entries each holds.
json::Value viewBoards(Database& db, const std::vector<BoardRule>& boards);

}  // namespace board
