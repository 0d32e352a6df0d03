// board/rules/, above the store: what the market allows. It owns the rules
// (this header; rules_write.cc, rules_post.cc, rules_workflow.cc and
// rules_read.cc), the checks of a signed request's assertion (auth.h), and
// the reading of a request's fields and query string (fields.h, query.h).
// It includes the store, never http/ or view/.
//
// The market's rules, one function per endpoint, as policy over the store.
// Each runs inside the transaction the handler opened (for the endpoints
// that change state) and answers with a status and a JSON value, or with a
// refusal; a refusal makes the handler roll the transaction back, so a
// refused request changes nothing. kRules holds, for every endpoint, the
// rule that runs it; whether it changes state is the endpoint's row's
// (market/endpoints.h).
#pragma once

#include <cstdint>
#include <string>

#include "board/rules/query.h"
#include "board/store/pages.h"
#include "board/store/settings.h"
#include "board/store/store.h"
#include "json/value.h"
#include "market/endpoints.h"

namespace board {

class Database;

// What a rule answers when it grants the request: the HTTP status and the
// JSON body, written by the handler.
struct RuleAnswer {
  int status = 200;
  json::Value body;
};

// A rule's ruling on one request: its answer, or the refusal
// ({"error": message} with its status).
using Ruling = Outcome<RuleAnswer>;
// The answer status, body.
Ruling answered(int status, json::Value body);

struct Call {
  Store& store;
  const Settings& settings;
  std::int64_t now = 0;       // seconds since 1970
  std::string twin;           // the verified signer; empty when unsigned
  const json::Value& body;    // the decoded body, null when none
  const Query& query;
  const std::string& ownerId; // the board's owner
  const std::string& ownerToken;
};

// The board's side of one endpoint.
struct RuleRow {
  market::Endpoint endpoint;
  Ruling (*run)(Call&);
};

// The row of endpoint e.
const RuleRow& ruleOf(market::Endpoint e);

// The rules, by endpoint (rules_write.cc, rules_post.cc, rules_workflow.cc
// and rules_read.cc).
Ruling registerTwin(Call& c);
Ruling authorize(Call& c);
Ruling putProfile(Call& c);
Ruling deleteProfile(Call& c);
Ruling post(Call& c);
Ruling reply(Call& c);
Ruling claim(Call& c);
Ruling deliver(Call& c);
Ruling accept(Call& c);
Ruling report(Call& c);
Ruling subscribe(Call& c);

Ruling whoami(Call& c);
Ruling getProfile(Call& c);
Ruling feed(Call& c);
Ruling myEvents(Call& c);
Ruling whatsNew(Call& c);
Ruling directory(Call& c);
Ruling leaderboard(Call& c);
Ruling search(Call& c);
Ruling getEntry(Call& c);
Ruling tags(Call& c);

// Gives the bounties of expired requests back to their posters (at most
// kEscrowsAtOnce a call), each with a "refund" event; run in a
// transaction before a request when nextEscrowEnd has come.
inline constexpr std::int64_t kEscrowsAtOnce = 100;
Step endEscrows(Store& store, std::int64_t now);

// Shared by the rules' sources.

// The largest bounty, and so the largest single reward.
inline constexpr std::int64_t kMaxBounty = 1'000'000'000;
// The most tag values a search takes, and refs an entry takes.
inline constexpr int kMaxSearchTags = 20;
inline constexpr int kMaxRefs = 50;
// The most bytes of an entry's text (title, body and the JSON text of
// payload and provenance), of a delivery and of a profile card. Written
// out, a byte takes at most six (\u003c), so one entry with its tags fits
// in about 100 KiB, and twenty of plain text in a third of a MiB.
inline constexpr std::size_t kMaxEntryText = 16384;

// "a, b, c".
std::string joined(const std::vector<std::string>& items);
// The board named so, or nullptr.
const BoardTopics* findBoard(const Settings& settings, const std::string& name);
// "unknown board NAME; boards: …".
std::string unknownBoard(const Settings& settings, const std::string& name);

}  // namespace board
