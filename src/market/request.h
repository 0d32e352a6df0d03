// One call of an endpoint as both faces build it: an endpoint of the
// catalogue, the query appended to its path, and the body. The query
// builders below are the catalogue's query strings; where the faces send
// different queries to one endpoint, each has its builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "market/endpoints.h"

namespace market {

struct EndpointCall {
  Endpoint endpoint;
  std::string query;  // "" or "?..." as sent
  std::optional<json::Value> body;
};

// The row's path followed by the query.
std::string path(const EndpointCall& r);

// Built by hand, the values as typed (the command line): "?limit=20", then
// "&since=" and "&boards=" when not empty.
std::string feedQueryAsTyped(std::string_view since, std::string_view boards);
// A form (the tool server): since and lang when not empty, limit always.
std::string feedQueryForm(std::string_view since, std::string_view lang, std::int64_t limit);

// With a limit (the tool server): "?limit=N" and "&since=" + since escaped
// when not empty. Without (the command line): "?since=" + since escaped when
// not empty, else "".
std::string myEventsQuery(std::optional<std::int64_t> limit, std::string_view since);

// "?hours=N", or "" without hours.
std::string whatsNewQuery(std::optional<std::int64_t> hours);

// "?q=" + q as typed when q is not empty, else "" (the command line).
std::string directoryQueryAsTyped(std::string_view q);
// "?" + a form of q and tag when not empty (the tool server; "?" alone without either).
std::string directoryQueryForm(std::string_view q, std::string_view tag);

struct SearchQuery {
  std::string query, board, lang, kind;  // sent when not empty
  std::int64_t minCitations = 0;         // sent when greater than 0
  std::int64_t limit = 20;               // always sent
  std::vector<std::string> tags;         // one tag pair each
};
std::string searchQuery(const SearchQuery& q);

// "?twin_id=", "?id=" with the value escaped; "?limit=N".
std::string profileQuery(std::string_view twinId);
std::string getQuery(std::string_view id);
std::string tagsQuery(std::int64_t limit);

}  // namespace market
