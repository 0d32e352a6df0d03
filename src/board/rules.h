// The market's rules, one function per endpoint, over the board's state.
// Each runs inside the transaction the handler opened (for requests that
// change state) and answers with a status and a JSON value; an answer of
// 400 or more makes the handler roll the transaction back, so a refused
// request changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board/query.h"
#include "board/settings.h"
#include "json/value.h"
#include "market/endpoints.h"

namespace board {

class Database;

struct Answer {
  int status = 200;
  json::Value body;
};

// An error answer: {"error": message}.
Answer refuse(int status, std::string message);

struct Call {
  Database& db;
  const Settings& settings;
  std::int64_t now = 0;       // seconds since 1970
  std::string twin;           // the verified signer; empty when unsigned
  const json::Value& body;    // the decoded body, null when none
  const Query& query;
  const std::string& ownerId; // the board's owner
  const std::string& ownerToken;
};

// Runs the rules of endpoint e.
Answer run(market::Endpoint e, Call& call);

// Creates the tables on a new database and checks the version of an old
// one; the error is for people.
util::Status createSchema(Database& db);

// The rules, by endpoint (rules_write.cc, rules_workflow.cc and rules_read.cc).
Answer registerTwin(Call& c);
Answer authorize(Call& c);
Answer putProfile(Call& c);
Answer deleteProfile(Call& c);
Answer post(Call& c, bool reply);
Answer claim(Call& c);
Answer deliver(Call& c);
Answer accept(Call& c);
Answer report(Call& c);
Answer subscribe(Call& c);

Answer whoami(Call& c);
Answer getProfile(Call& c);
Answer feed(Call& c);
Answer myEvents(Call& c);
Answer whatsNew(Call& c);
Answer directory(Call& c);
Answer leaderboard(Call& c);
Answer search(Call& c);
Answer getEntry(Call& c);
Answer tags(Call& c);

// Shared by the rules' sources.
class Fields;

// The largest bounty, and so the largest single reward.
inline constexpr std::int64_t kMaxBounty = 1'000'000'000;

// A 400 answer with the fields' error.
Answer badFields(const Fields& f);
// Records an event for twin (about, from and amount left null when 0 or empty).
void event(Database& db, const std::string& twin, const char* type, std::int64_t entry,
           std::int64_t about, const std::string& from, std::int64_t amount, std::int64_t now);
// Adds amount (which may be negative) to twin's credit.
void addCredit(Database& db, const std::string& twin, std::int64_t amount);

struct EntryRow {
  std::int64_t seq = 0;
  std::string author;
  std::string kind;
  std::string board;
  std::string state;
  std::int64_t frozen = 0;
  std::int64_t expires = 0;
};
// The entry with this seq, or nothing.
std::optional<EntryRow> loadEntry(Database& db, std::int64_t seq);

std::int64_t quotaUsed(Database& db, const std::string& twin, std::int64_t now);
// The JSON form of the entry with this seq (null when there is none).
json::Value entryJSON(Database& db, std::int64_t seq, std::int64_t now);
// "p_<seq>" back to seq; 0 when id is not such a text.
std::int64_t entrySeq(const std::string& id);
std::string entryId(std::int64_t seq);

}  // namespace board
