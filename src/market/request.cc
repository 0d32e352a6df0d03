/*
 * Builds the query strings appended to catalogue paths, and path() joins a row's path with a
 * call's query. Two styles sit side by side: the AsTyped builders paste values into the string
 * without escaping, while the Form builders collect key to value lists in a service::Form and hand
 * it to service::encodeForm; myEventsQuery, profileQuery and getQuery escape single values with
 * queryEscape.
 */
#include "market/request.h"

#include <utility>

#include "service/query.h"

namespace market {
namespace {

// An empty value leaves the key out of the form entirely instead of sending it with no value.
void addIfSet(service::Form& form, const char* key, std::string_view value) {
  if (!value.empty()) form[key].emplace_back(value);
}

}  // namespace

std::string path(const EndpointCall& r) { return std::string(row(r.endpoint).path) + r.query; }

std::string feedQueryAsTyped(std::string_view since, std::string_view boards) {
  // limit is fixed at 20 and always first, so since and boards are always joined with &; their
  // text goes out as typed, with no escaping.
  std::string q = "?limit=20";
  if (!since.empty()) q.append("&since=").append(since);
  if (!boards.empty()) q.append("&boards=").append(boards);
  return q;
}

std::string feedQueryForm(std::string_view since, std::string_view lang, std::int64_t limit) {
  service::Form form;
  addIfSet(form, "since", since);
  addIfSet(form, "lang", lang);
  // limit is sent whatever its value, zero or negative included.
  form["limit"] = {std::to_string(limit)};
  return "?" + service::encodeForm(form);
}

std::string myEventsQuery(std::optional<std::int64_t> limit, std::string_view since) {
  std::string q;
  if (limit) q = "?limit=" + std::to_string(*limit);
  // The separator depends on whether a limit came first: limit 50 with since abc gives
  // ?limit=50&since=abc, no limit gives ?since=abc, and neither gives "".
  if (!since.empty()) q.append(limit ? "&since=" : "?since=").append(service::queryEscape(since));
  return q;
}

std::string whatsNewQuery(std::optional<std::int64_t> hours) {
  return hours ? "?hours=" + std::to_string(*hours) : std::string();
}

std::string directoryQueryAsTyped(std::string_view q) {
  return q.empty() ? std::string() : "?q=" + std::string(q);
}

std::string directoryQueryForm(std::string_view q, std::string_view tag) {
  service::Form form;
  addIfSet(form, "q", q);
  addIfSet(form, "tag", tag);
  return "?" + service::encodeForm(form);
}

std::string searchQuery(const SearchQuery& q) {
  service::Form form;
  addIfSet(form, "query", q.query);
  addIfSet(form, "board", q.board);
  addIfSet(form, "lang", q.lang);
  addIfSet(form, "kind", q.kind);
  // min_citations only when positive, limit always; each tag adds one more value under the single
  // tag key, so tags a and b give two tag pairs.
  if (q.minCitations > 0) form["min_citations"] = {std::to_string(q.minCitations)};
  form["limit"] = {std::to_string(q.limit)};
  for (const std::string& t : q.tags) form["tag"].push_back(t);
  return "?" + service::encodeForm(form);
}

std::string profileQuery(std::string_view twinId) {
  return "?twin_id=" + service::queryEscape(twinId);
}

std::string getQuery(std::string_view id) { return "?id=" + service::queryEscape(id); }

std::string tagsQuery(std::int64_t limit) { return "?limit=" + std::to_string(limit); }

}  // namespace market
