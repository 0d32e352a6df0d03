#include "mcp/http_call.h"

#include <string>
#include <utility>

#include "json/json.h"

namespace mcp {

httpAnswer httpCall(service::Exchanger& exchanger, std::string_view base,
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
  request.failOverLimit = false;

  auto got = exchanger.exchange(request);
  httpAnswer out;
  if (!got) {
    out.error = got.error().reason;
    return out;
  }
  out.status = got->status;

  // The exchange stops reading at the limit; a longer body is cut here too.
  std::string_view bytes = got->body;
  if (bytes.size() > kAnswerLimit) bytes = bytes.substr(0, kAnswerLimit);
  out.answer = json::Object{};
  if (!bytes.empty()) {
    auto decoded = json::decode(bytes);
    if (decoded && (decoded->isObject() || decoded->isNull())) {
      out.answer = std::move(*decoded);
    } else {
      out.answer = json::Object{{"raw", bytes}};
    }
  }
  return out;
}

}  // namespace mcp
