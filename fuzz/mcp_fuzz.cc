// The tool server's handleLine with a fixed, usable key and a fake service.
// The input is request lines, then a line "%%", then the answers the fake
// gives in turn, one a line: "STATUS BODY" (STATUS decimal digits, BODY the
// rest after one space; a leading "~" marks the body cut), "!REASON" for a
// transport failure, "#REASON" for a build failure. Past the last answer
// the fake answers 200 {"ok":true}. Lines of both protocol eras are fed.
// Every handled line must give at most one response line, itself a JSON
// object (a modern result complete and naming the server). A modern line
// without an id gets nothing and sends nothing; a modern answer carries the
// request's id, except the -32600 of an id the revision does not allow.
// No output may hold an assertion that was sent, nor depend on the private
// key at all: the same input served with a second key of another seed must
// give the same output byte for byte and send the same requests. (A search
// for the seed's text in the output would alarm where the input spells it,
// for example through the escapes the server writes.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/key_file.h"
#include "identity/sign.h"
#include "json/json.h"
#include "json/raw.h"
#include "mcp/server.h"
#include "mcp/tools.h"
#include "service/exchange.h"
#include "support/fake_exchanger.h"

namespace {

constexpr std::string_view kBase = "http://svc";

// Two keys alike but for their secret half.
constexpr std::string_view kKeyFiles[] = {R"({
  "priv_hex": "030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dc755c4cb9256ca7cdc4acfdc6cfeeda849017e5b9f9514e99191bd67e0b0d4276",
  "pub_b64": "dVxMuSVsp83ErP3Gz+7ahJAX5bn5UU6ZGRvWfgsNQnY=",
  "twin_id": "twin fz/1",
  "owner_id": "owner-1",
  "issuer": "oktu"
})",
                                          R"({
  "priv_hex": "f1e2d3c4b5a697887968574a3b2c1d0e0f1e2d3c4b5a69788796a5b4c3d2e1f0755c4cb9256ca7cdc4acfdc6cfeeda849017e5b9f9514e99191bd67e0b0d4276",
  "pub_b64": "dVxMuSVsp83ErP3Gz+7ahJAX5bn5UU6ZGRvWfgsNQnY=",
  "twin_id": "twin fz/1",
  "owner_id": "owner-1",
  "issuer": "oktu"
})"};

identity::keyFile decodedKey(std::string_view text) {
  auto k = identity::decodeKeyFile(text);
  if (!k || !identity::holdsPrivateKey(k->PrivHex)) std::abort();
  return *k;
}

const identity::keyFile& fixedKey(int which) {
  static const identity::keyFile keys[2] = {decodedKey(kKeyFiles[0]), decodedKey(kKeyFiles[1])};
  return keys[which];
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

// What the fuzzer knows of a request line: whether it declares a protocol
// version in params._meta, so that it is served by the modern revision
// (initialize never is), and the raw text of its id (empty when none).
struct LineFacts {
  bool modern = false;
  std::string id;
};

LineFacts factsOf(std::string_view request) {
  LineFacts f;
  const std::string text = json::toValidUTF8(request);
  auto v = json::decode(text);
  if (!v) return f;
  const json::Value* method = v->find("method");
  if (method != nullptr && method->isString() && method->asString() == "initialize") return f;
  const json::Value* params = v->find("params");
  const json::Value* meta = params != nullptr ? params->find("_meta") : nullptr;
  f.modern = meta != nullptr && meta->find("io.modelcontextprotocol/protocolVersion") != nullptr;
  if (auto raw = json::rawMembers(text); raw) {
    if (auto it = raw->find("id"); it != raw->end()) f.id = json::compactRaw(it->second);
  }
  return f;
}

// One response line: ends with its only newline and is a JSON-RPC object;
// a modern result says it is complete and names the server, and a modern
// answer carries the request's id unless the id was refused.
void checkLine(std::string_view line, const LineFacts& request) {
  if (line.empty() || line.back() != '\n') std::abort();
  line.remove_suffix(1);
  if (line.find('\n') != std::string_view::npos) std::abort();
  auto v = json::decode(line);
  if (!v || !v->isObject()) std::abort();
  const json::Value* version = v->find("jsonrpc");
  if (version == nullptr || !version->isString() || version->asString() != "2.0") std::abort();
  const json::Value* result = v->find("result");
  const json::Value* error = v->find("error");
  if ((result == nullptr) == (error == nullptr)) std::abort();
  if (request.modern && result != nullptr) {
    const json::Value* type = result->find("resultType");
    if (type == nullptr || !type->isString() || type->asString() != "complete") std::abort();
    const json::Value* meta = result->find("_meta");
    if (meta == nullptr || meta->find("io.modelcontextprotocol/serverInfo") == nullptr) std::abort();
  }
  if (error != nullptr) {
    const json::Value* code = error->find("code");
    if (code == nullptr || !code->isNumber()) std::abort();
  }
  if (request.modern) {
    auto members = json::rawMembers(line);
    if (!members) std::abort();
    auto id = members->find("id");
    if (id == members->end()) {
      if (error == nullptr || error->find("code")->number() != -32600) std::abort();
    } else if (id->second != request.id) {
      std::abort();
    }
  }
}

// Serves the request lines with key `which` against answers; the output
// and what was sent, checked line by line when check is set (a second run
// of the same lines is only compared with the first).
struct Served {
  std::string out;
  std::vector<service::Request> requests;
};

Served serve(std::string_view requests, std::string_view answers, int which, bool check) {
  BytesExchanger fake(answers);
  Served s;
  mcp::mcpServer server(fixedKey(which), std::string(kBase), &s.out, fake);
  // Lines as the server's reading loop passes them: each with its newline,
  // the last one without when the input does not end with one.
  while (!requests.empty()) {
    std::size_t nl = requests.find('\n');
    std::string_view line = requests.substr(0, nl == std::string_view::npos ? nl : nl + 1);
    if (!check) {
      server.handleLine(line);
      if (nl == std::string_view::npos) break;
      requests.remove_prefix(nl + 1);
      continue;
    }
    const LineFacts facts = factsOf(line);
    const std::size_t before = s.out.size();
    const std::size_t sent = fake.requests.size();
    server.handleLine(line);
    if (facts.modern && facts.id.empty() && (s.out.size() != before || fake.requests.size() != sent)) {
      std::abort();
    }
    if (s.out.size() != before) checkLine(std::string_view(s.out).substr(before), facts);
    if (nl == std::string_view::npos) break;
    requests.remove_prefix(nl + 1);
  }
  s.requests = std::move(fake.requests);
  return s;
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

  const Served first = serve(requests, answers, 0, true);
  for (const service::Request& r : first.requests) {
    if (!r.assertion.empty() && first.out.find(r.assertion) != std::string::npos) std::abort();
  }
  // Nothing of what is written or sent may depend on the private key.
  const Served second = serve(requests, answers, 1, false);
  if (second.out != first.out || second.requests.size() != first.requests.size()) std::abort();
  for (std::size_t i = 0; i < first.requests.size(); ++i) {
    const service::Request& a = first.requests[i];
    const service::Request& b = second.requests[i];
    if (a.method != b.method || a.url != b.url || a.body != b.body || a.assertion.empty() != b.assertion.empty()) {
      std::abort();
    }
  }
  return 0;
}
