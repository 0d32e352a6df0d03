/*
 * Keeps a bounded log of interface requests that several threads share, and renders it as JSON.
 * record builds a Record from the request and what the board served, clipping each text to
 * kMaxText and hiding unlisted query values. Under mutex_ it then stamps the record with the next
 * sequence number and drops the oldest past kMonitorSize. since walks the log newest first under
 * the same mutex and reports last_, which a poller can pass back as its next seq.
 */
#include "board/view/monitor.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "authn/verify.h"
#include "board/rules/query.h"
#include "json/json.h"
#include "market/endpoints.h"

namespace board {
namespace {

constexpr std::size_t kMaxText = 300;

// Cuts to kMaxText bytes, then repairs any multi-byte character split by the cut before adding the
// ellipsis, so a clipped text can run a few bytes past kMaxText. For example, a 301-byte path
// becomes its first 300 bytes plus the three-byte "…".
std::string clipped(std::string s) {
  if (s.size() <= kMaxText) return s;
  s.resize(kMaxText);
  return json::toValidUTF8(s) + "…";
}

// The twin an assertion header names, read without checking it (a refused
// assertion shows whom it claimed to be), when the board did not read it.
std::string claimedTwin(const HttpRequest& request, const Served& served) {
  // Prefers the twin the board already read; only otherwise is the header parsed, and an absent or
  // unparsable header gives "".
  if (served.twin) return clipped(*served.twin);
  auto h = request.headers.find("x-oktu-assertion");
  if (h == request.headers.end()) return "";
  auto parsed = authn::parseAssertion(h->second);
  return parsed ? clipped(parsed->claims.TwinID) : std::string();
}

}  // namespace

std::string shownPath(const HttpRequest& request) {
  return shownPath(request, parseQuery(request.query));
}

std::string shownPath(const HttpRequest& request, const Query& query) {
  // The path is clipped here and the whole result again at the end, so a long query cannot push
  // the text past kMaxText plus the ellipsis.
  std::string out = clipped(request.path);
  if (request.query.empty()) return out;
  // The values of the parameters the endpoints read: none of them carries a
  // secret.
  const std::span<const std::string_view> read = market::queryParameters();
  char sep = '?';
  // Pairs keep their parsed order; the separator is '?' before the first pair and '&' after it.
  for (const auto& [key, value] : query.pairs) {
    bool shown = std::find(read.begin(), read.end(), key) != read.end();
    out += sep;
    out += key;
    out += '=';
    // For example, "?limit=5&token=abc" with only limit listed shows as "?limit=5&token=…".
    out += shown ? value : "…";
    sep = '&';
  }
  return clipped(std::move(out));
}

void Monitor::record(const HttpRequest& request, const Served& served, std::int64_t nanos,
                     std::int64_t micros) {
  Record r;
  r.nanos = nanos;
  r.micros = micros;
  r.status = served.response.status;
  r.method = clipped(request.method);
  // Reuses the query the board parsed when there is one; otherwise parses request.query here.
  r.path = served.query ? shownPath(request, *served.query) : shownPath(request);
  r.twin = claimedTwin(request, served);
  // Error text and check are kept only for statuses of 400 and above; since leaves out the empty
  // ones.
  if (r.status >= 400) {
    // As the answer shows it: bytes that are not UTF-8 as U+FFFD.
    r.error = clipped(json::toValidUTF8(served.error));
    r.check = served.check;
  }
  // The record is built without shared state; only stamping and the deque change are serialised,
  // so seq order follows deque order.
  std::lock_guard<std::mutex> lock(mutex_);
  r.seq = ++last_;
  records_.push_back(std::move(r));
  if (records_.size() > kMonitorSize) records_.pop_front();
}

json::Value Monitor::since(std::int64_t seq, std::size_t limit) const {
  json::Array rows;
  std::lock_guard<std::mutex> lock(mutex_);
  // Walking from the back gives newest first, and since seq rises along the deque, the first
  // record at or below seq ends the walk; with seq 0 every kept record qualifies, up to limit.
  for (auto it = records_.rbegin(); it != records_.rend() && it->seq > seq && rows.size() < limit;
       ++it) {
    json::Value v;
    v.set("seq", it->seq);
    // Nanoseconds to whole milliseconds, truncated.
    v.set("at_ms", it->nanos / 1'000'000);
    v.set("method", it->method);
    v.set("path", it->path);
    v.set("twin_id", it->twin);
    v.set("status", static_cast<std::int64_t>(it->status));
    v.set("micros", it->micros);
    if (!it->check.empty()) v.set("check", it->check);
    if (!it->error.empty()) v.set("error", it->error);
    rows.push_back(std::move(v));
  }
  json::Value out;
  out.set("requests", std::move(rows));
  // last_ is the newest seq assigned, whatever limit cut or eviction removed.
  out.set("last", last_);
  return out;
}

}  // namespace board
