// The tool server's handleLine with a fixed, usable key and a fake service.
// The input is request lines, then a line "%%", then the answers the fake
// gives in turn, one a line: "STATUS BODY" (STATUS decimal digits, BODY the
// rest after one space; a leading "~" marks the body cut), "!REASON" for a
// transport failure, "#REASON" for a build failure. Past the last answer
// the fake answers 200 {"ok":true}. Lines of both protocol eras are fed.
// Every handled line must give at most one response line, itself a JSON
// object (a modern result complete and naming the server), and no output may
// hold the private
// key's seed (unless the input does) or an assertion that was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/key_file.h"
#include "json/json.h"
#include "mcp/server.h"
#include "mcp/tools.h"
#include "mcp_fake_exchanger.h"
#include "service/exchange.h"

namespace {

constexpr std::string_view kBase = "http://svc";

constexpr std::string_view kKeyFile = R"({
  "priv_hex": "030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dc755c4cb9256ca7cdc4acfdc6cfeeda849017e5b9f9514e99191bd67e0b0d4276",
  "pub_b64": "dVxMuSVsp83ErP3Gz+7ahJAX5bn5UU6ZGRvWfgsNQnY=",
  "twin_id": "twin fz/1",
  "owner_id": "owner-1",
  "issuer": "oktu"
})";

const identity::keyFile& fixedKey() {
  static const identity::keyFile key = [] {
    auto k = identity::decodeKeyFile(kKeyFile);
    if (!k) std::abort();
    return *k;
  }();
  return key;
}

using Outcome = mcptest::FakeExchanger::Outcome;

// Answers from the fuzzer's bytes and checks what the tools send.
class BytesExchanger : public mcptest::FakeExchanger {
 public:
  explicit BytesExchanger(std::string_view answers) {
    while (!answers.empty()) {
      std::size_t nl = answers.find('\n');
      push(parse(answers.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      answers.remove_prefix(nl + 1);
    }
  }

  Outcome exchange(const service::Request& request) override {
    if (request.url.compare(0, kBase.size(), kBase) != 0) std::abort();
    if (request.bodyLimit != mcp::kAnswerLimit || request.failOverLimit) std::abort();
    if (request.body) {
      if (!request.contentType || request.method != "POST") std::abort();
      if (!json::decode(*request.body)) std::abort();
    }
    return FakeExchanger::exchange(request);
  }

 private:
  static Outcome parse(std::string_view line) {
    if (!line.empty() && (line[0] == '!' || line[0] == '#')) {
      auto kind = line[0] == '!' ? service::Failure::Kind::Transport : service::Failure::Kind::Build;
      return util::fail(service::Failure{kind, std::string(line.substr(1))});
    }
    service::Answer a;
    if (!line.empty() && line[0] == '~') {
      a.cut = true;
      line.remove_prefix(1);
    }
    std::size_t i = 0;
    while (i < line.size() && i < 4 && line[i] >= '0' && line[i] <= '9') {
      a.status = a.status * 10 + (line[i] - '0');
      ++i;
    }
    if (i < line.size() && line[i] == ' ') ++i;
    a.body = std::string(line.substr(i));
    return a;
  }
};

// Whether a request line declares a protocol version in params._meta, so
// that it is served by the modern revision (initialize never is).
bool declaresVersion(std::string_view request) {
  auto v = json::decode(request);
  if (!v) return false;
  const json::Value* method = v->find("method");
  if (method != nullptr && method->isString() && method->asString() == "initialize") return false;
  const json::Value* params = v->find("params");
  const json::Value* meta = params != nullptr ? params->find("_meta") : nullptr;
  return meta != nullptr && meta->find("io.modelcontextprotocol/protocolVersion") != nullptr;
}

// One response line: ends with its only newline and is a JSON-RPC object;
// a modern result says it is complete and names the server.
void checkLine(std::string_view line, bool modern) {
  if (line.empty() || line.back() != '\n') std::abort();
  line.remove_suffix(1);
  if (line.find('\n') != std::string_view::npos) std::abort();
  auto v = json::decode(line);
  if (!v || !v->isObject()) std::abort();
  const json::Value* version = v->find("jsonrpc");
  if (version == nullptr || !version->isString() || version->asString() != "2.0") std::abort();
  if (const json::Value* result = v->find("result"); modern && result != nullptr) {
    const json::Value* type = result->find("resultType");
    if (type == nullptr || !type->isString() || type->asString() != "complete") std::abort();
    const json::Value* meta = result->find("_meta");
    if (meta == nullptr || meta->find("io.modelcontextprotocol/serverInfo") == nullptr) std::abort();
  }
  if (const json::Value* error = v->find("error"); error != nullptr) {
    const json::Value* code = error->find("code");
    if (code == nullptr || !code->isNumber()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSplit = "\n%%\n";
  std::string_view requests = input;
  std::string_view answers;
  if (std::size_t at = input.find(kSplit); at != std::string_view::npos) {
    requests = input.substr(0, at + 1);
    answers = input.substr(at + kSplit.size());
  }

  BytesExchanger fake(answers);
  std::string out;
  mcp::mcpServer server(fixedKey(), std::string(kBase), &out, fake);
  // Lines as the server's reading loop passes them: each with its newline,
  // the last one without when the input does not end with one.
  while (!requests.empty()) {
    std::size_t nl = requests.find('\n');
    std::string_view line = requests.substr(0, nl == std::string_view::npos ? nl : nl + 1);
    std::size_t before = out.size();
    server.handleLine(line);
    if (out.size() != before) checkLine(std::string_view(out).substr(before), declaresVersion(line));
    if (nl == std::string_view::npos) break;
    requests.remove_prefix(nl + 1);
  }

  // The seed half of priv_hex is the secret; the output may only repeat it
  // when the input holds it already.
  std::string_view seed = std::string_view(fixedKey().PrivHex).substr(0, 64);
  if (out.find(seed) != std::string::npos && input.find(seed) == std::string_view::npos) {
    std::abort();
  }
  for (const service::Request& r : fake.requests) {
    if (!r.assertion.empty() && out.find(r.assertion) != std::string::npos) std::abort();
  }
  return 0;
}
