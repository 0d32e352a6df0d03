/*
 * Maps each market::Endpoint to the rule that runs it, with compile-time checks that the table has
 * one row per endpoint and that row i holds endpoint i. Because of these checks, ruleOf can index
 * the table directly by the enum's value. The remaining functions are small helpers that the rule
 * sources share for answers and for board lookup and errors.
 */
#include "board/rules/rules.h"

#include <iterator>

namespace board {
namespace {

using market::Endpoint;

// A new endpoint needs a row at its enum position, or the static_asserts below stop the build.
constexpr RuleRow kRules[] = {
    {Endpoint::Register, registerTwin},
    {Endpoint::Authorize, authorize},
    {Endpoint::Whoami, whoami},
    {Endpoint::ProfileGet, getProfile},
    {Endpoint::ProfilePut, putProfile},
    {Endpoint::ProfileDelete, deleteProfile},
    {Endpoint::Post, post},
    {Endpoint::Reply, reply},
    {Endpoint::Claim, claim},
    {Endpoint::Deliver, deliver},
    {Endpoint::Accept, accept},
    {Endpoint::Report, report},
    {Endpoint::Feed, feed},
    {Endpoint::Subscribe, subscribe},
    {Endpoint::MyEvents, myEvents},
    {Endpoint::WhatsNew, whatsNew},
    {Endpoint::Directory, directory},
    {Endpoint::Leaderboard, leaderboard},
    {Endpoint::Search, search},
    {Endpoint::Get, getEntry},
    {Endpoint::Tags, tags},
};

static_assert(std::size(kRules) == market::kEndpointCount, "one rule row per endpoint");

// Runs at compile time. It is false as soon as any row sits at an index other than its endpoint's
// value.
constexpr bool inEndpointOrder() {
  for (std::size_t i = 0; i < std::size(kRules); ++i)
    if (static_cast<std::size_t>(kRules[i].endpoint) != i) return false;
  return true;
}
static_assert(inEndpointOrder(), "the rule rows follow the order of market::Endpoint");

}  // namespace

Ruling answered(int status, json::Value body) {
  RuleAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// Indexes by the enum's value, relying on the order proven above.
const RuleRow& ruleOf(market::Endpoint e) { return kRules[static_cast<std::size_t>(e)]; }

// For example, {"a","b"} gives "a, b" and an empty list gives "".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Returns the first board in settings order whose name matches exactly.
const BoardTopics* findBoard(const Settings& settings, const std::string& name) {
  for (const auto& b : settings.boards)
    if (b.name == name) return &b;
  return nullptr;
}

// The list names every configured board in settings order, so a caller sees the valid choices.
std::string unknownBoard(const Settings& settings, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& b : settings.boards) names.push_back(b.name);
  return "unknown board " + name + "; boards: " + joined(names);
}

}  // namespace board
