#include "cli/call.h"

#include "cli/output.h"
#include "json/json.h"
#include "platform/die.h"
#include "service/exchange.h"

namespace cli {
namespace {

// The command line reads whole answers, but not without end: past this the
// exchange fails rather than exhausting memory.
constexpr std::size_t kAnswerLimit = std::size_t{256} << 20;

service::Answer send(const Options& o, std::string_view method, std::string_view path,
                     const std::string& assertion, const std::optional<json::Value>& body) {
  service::Request request;
  request.method = std::string(method);
  request.url = o.base + std::string(path);
  if (body) request.body = json::write(*body, json::Style::Compact);
  request.contentType = true;
  request.assertion = assertion;
  request.bodyLimit = kAnswerLimit;
  request.failOverLimit = true;

  auto result = service::defaultExchanger().exchange(request);
  if (!result) {
    const service::Failure& f = result.error();
    if (f.kind == service::Failure::Kind::Build) platform::die("构造请求失败: " + f.reason);
    platform::die("请求 " + request.method + " " + std::string(path) + " 失败: " + f.reason);
  }
  return std::move(*result);
}

}  // namespace

Answer call(const Options& o, std::string_view method, std::string_view path,
            const std::string& assertion, const std::optional<json::Value>& body) {
  service::Answer result = send(o, method, path, assertion, body);
  Answer answer;
  answer.status = result.status;
  auto decoded = json::decode(result.body);
  if (decoded && (decoded->isObject() || decoded->isNull())) {
    answer.value = std::move(*decoded);
  } else {
    json::Object raw;
    raw.emplace("_raw", json::Value(std::move(result.body)));
    answer.value = json::Value(std::move(raw));
  }
  return answer;
}

void callAndPrint(const Options& o, std::string_view method, std::string_view path,
                  const std::string& assertion, const std::optional<json::Value>& body) {
  service::Answer result = send(o, method, path, assertion, body);
  printAnswer(result.status, result.body);
}

}  // namespace cli
