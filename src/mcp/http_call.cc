/*
 * Sends one request to the service and hands back any failure as text instead of ending the
 * process. httpSend gives the status and at most kAnswerLimit bytes, and httpCall decodes those
 * bytes into an object, null, or a {"raw": bytes} wrapper. renderAnswer and renderValue write the
 * same shapes as indented JSON, or compact JSON past kRenderLimit.
 */
#include "mcp/http_call.h"

#include <string>
#include <utility>

#include "json/json.h"

namespace mcp {

httpBytes httpSend(service::Exchanger& exchanger, std::string_view base,
                   std::string_view method, std::string_view path,
                   std::string_view assertion, const json::Value* body) {
  service::Request request;
  request.method = std::string(method);
  request.url = std::string(base) + std::string(path);
  if (body != nullptr) {
    request.body = json::write(*body, json::Style::Compact);
    request.contentType = true;
  }
  request.assertion = std::string(assertion);
  request.bodyLimit = kAnswerLimit;
  // A body past the limit is cut rather than failing the exchange.
  request.failOverLimit = false;

  auto got = exchanger.exchange(request);
  httpBytes out;
  if (!got) {
    out.error = got.error().reason;
    return out;
  }
  out.status = got->status;
  out.bytes = std::move(got->body);
  // The exchange stops reading at the limit; a longer body is cut here too.
  if (out.bytes.size() > kAnswerLimit) out.bytes.resize(kAnswerLimit);
  return out;
}

httpAnswer httpCall(service::Exchanger& exchanger, std::string_view base,
                    std::string_view method, std::string_view path,
                    std::string_view assertion, const json::Value* body) {
  httpBytes got = httpSend(exchanger, base, method, path, assertion, body);
  httpAnswer out;
  if (got.error) {
    out.error = std::move(got.error);
    return out;
  }
  out.status = got.status;
  out.answer = json::Object{};
  if (!got.bytes.empty()) {
    auto decoded = json::decode(got.bytes);
    // Arrays, numbers, strings and undecodable bytes all become {"raw": ...}; for example, the
    // body [1] gives {"raw":"[1]"}.
    if (decoded && (decoded->isObject() || decoded->isNull())) {
      out.answer = std::move(*decoded);
    } else {
      out.answer = json::Object{{"raw", std::move(got.bytes)}};
    }
  }
  return out;
}

namespace {

// Tries indented output capped at kRenderLimit, then uncapped compact output; false only when both
// fail.
bool render(std::string& out, std::string_view text, json::Accept accept) {
  return json::transcode(out, text, json::Style::Indented, accept, kRenderLimit) ||
         json::transcode(out, text, json::Style::Compact, accept);
}

}  // namespace

std::string renderValue(const json::Value& v) {
  const std::string compact = json::write(v, json::Style::Compact);
  std::string out;
  render(out, compact, json::Accept::Any);
  return out;
}

std::string renderAnswer(std::string_view bytes) {
  // Matches httpCall, which answers {} for an empty body.
  if (bytes.empty()) return "{}";
  std::string out;
  if (render(out, bytes, json::Accept::ObjectOrNull)) return out;
  // Builds the same {"raw": ...} wrapper by hand, with the bytes written as a JSON string.
  out = "{\n  \"raw\": ";
  json::writeString(out, bytes);
  out += "\n}";
  return out;
}

}  // namespace mcp
