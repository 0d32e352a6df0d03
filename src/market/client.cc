/*
 * Sends catalogue calls through a service::Exchanger and turns answer bodies into JSON values or
 * text under one face's AnswerRules. Client::send builds a service::Request from the endpoint row,
 * the call's query and body, and the rules' limits, then caps the answer body at bodyLimit. The
 * readers share one rule: an empty body becomes {} when emptyIsObject, a body that parses as an
 * object or null is kept, and anything else is wrapped as {rawKey: body}. The text renderers try
 * indented output under a byte limit and fall back to compact.
 */
#include "market/client.h"

#include <utility>

namespace market {
namespace {

// Writes the wrapper by hand, so the body is escaped once as a JSON string and never parsed: for
// key k and body abc the text is {, a newline, two spaces, "k": "abc", a newline and }.
std::string rawText(std::string_view key, std::string_view body) {
  std::string out = "{\n  ";
  json::writeString(out, key);
  out += ": ";
  json::writeString(out, body);
  out += "\n}";
  return out;
}

// Indented under limit first; if that fails, compact with no limit. False means neither style
// accepted the text, and the callers then use the raw wrapper.
bool render(std::string& out, std::string_view text, json::Accept accept, std::size_t limit) {
  return json::transcode(out, text, json::Style::Indented, accept, limit) ||
         json::transcode(out, text, json::Style::Compact, accept);
}

}  // namespace

Client::Client(service::Exchanger& exchanger, std::string base, const AnswerRules& rules)
    : exchanger_(exchanger), base_(std::move(base)), rules_(rules) {}

util::Result<service::Answer, SendFailure> Client::send(const EndpointCall& r,
                                                        std::string_view assertion) const {
  // p is kept apart from the URL so a failure reports the path with its query but without base_.
  const EndpointRow& endpoint = row(r.endpoint);
  service::Request request;
  request.method = std::string(endpoint.method);
  std::string p = path(r);
  request.url = base_ + p;
  if (r.body) request.body = json::write(*r.body, json::Style::Compact);
  request.contentType = rules_.contentTypeAlways || r.body.has_value();
  request.assertion = std::string(assertion);
  request.bodyLimit = rules_.bodyLimit;
  request.failOverLimit = rules_.failOverLimit;

  auto got = exchanger_.exchange(request);
  if (!got) return util::fail(SendFailure{request.method, std::move(p), got.error()});
  // The exchange stops reading at the limit; a longer body is cut here too.
  if (got->body.size() > rules_.bodyLimit) got->body.resize(rules_.bodyLimit);
  return std::move(*got);
}

json::Value decodeAnswer(std::string body, const AnswerRules& rules) {
  // The empty check comes before decoding; with emptyIsObject false an empty body falls through to
  // {rawKey: ""}.
  if (body.empty() && rules.emptyIsObject) return json::Object{};
  auto decoded = json::decode(body);
  // Arrays, strings and numbers decode too but are still wrapped, so the result is an object or
  // null.
  if (decoded && (decoded->isObject() || decoded->isNull())) return std::move(*decoded);
  return json::Object{{std::string(rules.rawKey), std::move(body)}};
}

void renderAnswer(std::string_view body, const AnswerRules& rules, const json::Sink& sink) {
  if (body.empty() && rules.emptyIsObject) {
    sink("{}");
    return;
  }
  if (!json::transcode(body, json::Style::Indented, json::Accept::ObjectOrNull, sink)) {
    sink(rawText(rules.rawKey, body));
  }
}

std::string renderAnswer(std::string_view body, const AnswerRules& rules,
                         std::size_t indentedLimit) {
  // The string form adds the indented limit that the sink form does not take.
  if (body.empty() && rules.emptyIsObject) return "{}";
  std::string out;
  if (render(out, body, json::Accept::ObjectOrNull, indentedLimit)) return out;
  return rawText(rules.rawKey, body);
}

void renderAnswerEscaped(std::string& out, std::string_view body, const AnswerRules& rules,
                         std::size_t indentedLimit) {
  if (body.empty() && rules.emptyIsObject) {
    out += "{}";
    return;
  }
  if (json::transcodeQuoted(out, body, json::Style::Indented, json::Accept::ObjectOrNull,
                            indentedLimit) ||
      json::transcodeQuoted(out, body, json::Style::Compact, json::Accept::ObjectOrNull)) {
    return;
  }
  // The whole wrapper is escaped as one JSON string and its two quotes dropped (from index 1, size
  // minus 2 bytes), so out gets only what sits between them.
  std::string quoted;
  json::writeString(quoted, rawText(rules.rawKey, body));
  out.append(quoted, 1, quoted.size() - 2);
}

std::string renderValue(const json::Value& v, std::size_t indentedLimit) {
  // Written compact first, then re-rendered through the same path with Accept::Any, so arrays and
  // scalars also come out indented.
  const std::string compact = json::write(v, json::Style::Compact);
  std::string out;
  render(out, compact, json::Accept::Any, indentedLimit);
  return out;
}

}  // namespace market
