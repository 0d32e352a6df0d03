/*
 * Keeps the endpoint catalogue as one constant table with lookups over it. Rows follow the order
 * of the Endpoint enumerators, so row() indexes the table by an enumerator's value.
 * queryParameters gathers the parameter words of every row once, on its first call, into a
 * function-local static that later calls reuse.
 */
#include "market/endpoints.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace market {
namespace {

// Each row's position must equal its Endpoint's integer value, because row() indexes by it; a row
// moved out of order maps an enumerator to another endpoint's method, path and signing. parameters
// is empty where an endpoint reads no query.
constexpr EndpointRow kEndpoints[] = {
    {Endpoint::Register, "POST", "/api/market/register", Signing::None, Effect::Changes, ""},
    {Endpoint::Authorize, "POST", "/api/market/authorize", Signing::Required, Effect::Changes, ""},
    {Endpoint::Whoami, "GET", "/api/market/whoami", Signing::Required, Effect::Reads, ""},
    {Endpoint::ProfileGet, "GET", "/api/market/profile", Signing::None, Effect::Reads, "twin_id"},
    {Endpoint::ProfilePut, "PUT", "/api/market/profile", Signing::Required, Effect::Changes, ""},
    {Endpoint::ProfileDelete, "DELETE", "/api/market/profile", Signing::Required, Effect::Changes,
     ""},
    {Endpoint::Post, "POST", "/api/market/post", Signing::Required, Effect::Changes, ""},
    {Endpoint::Reply, "POST", "/api/market/reply", Signing::Required, Effect::Changes, ""},
    {Endpoint::Claim, "POST", "/api/market/claim", Signing::Required, Effect::Changes, ""},
    {Endpoint::Deliver, "POST", "/api/market/deliver", Signing::Required, Effect::Changes, ""},
    {Endpoint::Accept, "POST", "/api/market/accept", Signing::Required, Effect::Changes, ""},
    {Endpoint::Report, "POST", "/api/market/report", Signing::Required, Effect::Changes, ""},
    {Endpoint::Feed, "GET", "/api/market/feed", Signing::Required, Effect::Reads,
     "since limit boards lang"},
    {Endpoint::Subscribe, "POST", "/api/market/subscribe", Signing::Required, Effect::Changes, ""},
    {Endpoint::MyEvents, "GET", "/api/market/my-events", Signing::Required, Effect::Reads,
     "since limit"},
    {Endpoint::WhatsNew, "GET", "/api/market/whats-new", Signing::Optional, Effect::Reads, "hours"},
    {Endpoint::Directory, "GET", "/api/market/directory", Signing::None, Effect::Reads, "q tag"},
    {Endpoint::Leaderboard, "GET", "/api/market/leaderboard", Signing::None, Effect::Reads, ""},
    {Endpoint::Search, "GET", "/api/market/search", Signing::None, Effect::Reads,
     "query board lang kind tag min_citations limit before"},
    {Endpoint::Get, "GET", "/api/market/get", Signing::None, Effect::Reads, "id"},
    {Endpoint::Tags, "GET", "/api/market/tags", Signing::None, Effect::Reads, "limit"},
};

// Catches a row added or removed without the enumeration following, but not two rows swapped.
static_assert(kEndpointCount == std::size(kEndpoints));

}  // namespace

std::span<const EndpointRow> endpoints() { return kEndpoints; }

// e must be one of the enumerators, whose values run from 0 to kEndpointCount - 1; nothing here
// checks the range.
const EndpointRow& row(Endpoint e) { return kEndpoints[static_cast<int>(e)]; }

std::span<const std::string_view> queryParameters() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> names;
    for (const EndpointRow& r : kEndpoints) {
      for (std::string_view name : util::words(r.parameters)) {
        // A linear search keeps each name's first occurrence, so the order follows the first row
        // naming it; for this table that gives 14 names: twin_id, since, limit, boards, lang,
        // hours, q, tag, query, board, kind, min_citations, before, id.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    return names;
  }();
  return all;
}

}  // namespace market
