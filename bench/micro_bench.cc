// Microbenchmarks of the work each request costs inside the program:
// decoding and writing a realistic service answer (MB/s), writing straight
// from the answer text, making an assertion, and handling tool-server lines
// (tools/list, and a tools/call of either era against an exchange that
// answers at once), and choosing what to trust when SSL_CERT_FILE and
// SSL_CERT_DIR name the system's own certificates.
#include <benchmark/benchmark.h>

#include <string>

#include "identity/key_file.h"
#include "identity/sign.h"
#include "json/json.h"
#include "mcp/server.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "service/exchange.h"
#include "service/trust.h"

namespace {

std::string quoted(const std::string& s) {
  std::string out;
  json::writeString(out, s);
  return out;
}

// A leaderboard answer of about the given size in compact JSON: entries with
// strings (markup, escapes, Chinese), integers, decimals, a tag list and a
// small nested object, members not in sorted order.
std::string answer(std::size_t bytes) {
  std::string text = "{\"period\":\"week\",\"entries\":[";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ',';
    text += "{\"rank\":" + std::to_string(i + 1);
    text += ",\"twin_id\":" + quoted("t_" + std::to_string(i * 2654435761u));
    text += ",\"name\":" + quoted("twin-" + std::to_string(i) + " 分身 <" + std::to_string(i % 97) + "> & \"co\"");
    text += ",\"stats\":{\"posts\":" + std::to_string(i % 400) + ",\"cited\":" + std::to_string(i % 1234) + "}";
    text += ",\"reputation\":" + std::to_string((i * 7919) % 100000);
    text += ",\"credit\":" + std::to_string((i * 31) % 5000) + "." + std::to_string(10 + i % 90);
    text += ",\"bio\":" + quoted("Answers questions about builds and tests; cites sources. 擅长回答构建与测试的问题。\tLine two\n");
    text += ",\"tags\":[\"build\",\"tests\",\"t" + std::to_string(i % 50) + "\"]";
    text += ",\"verified\":" + std::string(i % 3 ? "true" : "false") + "}";
  }
  return text + "],\"total\":1}";
}

void decodeAnswer(benchmark::State& state) {
  const std::string text = answer(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto v = json::decode(text);
    if (!v.ok()) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void writeAnswer(benchmark::State& state, json::Style style) {
  auto v = json::decode(answer(static_cast<std::size_t>(state.range(0)) << 20));
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = json::write(*v, style);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
void writeCompact(benchmark::State& state) { writeAnswer(state, json::Style::Compact); }
void writeIndented(benchmark::State& state) { writeAnswer(state, json::Style::Indented); }

// What the command line does with an answer: indented text straight from
// the body, handed on in pieces. Bytes are the answer's.
void transcodeIndented(benchmark::State& state) {
  const std::string text = answer(static_cast<std::size_t>(state.range(0)) << 20);
  std::size_t written = 0;
  for (auto _ : state) {
    written = 0;
    json::transcode(text, json::Style::Indented, json::Accept::ObjectOrNull,
                    [&](std::string_view piece) { written += piece.size(); });
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void signAssertion(benchmark::State& state) {
  const identity::keyFile key = *identity::generateKey();
  for (auto _ : state) {
    auto a = identity::sign(key);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Answers every request at once with the same body.
class FixedAnswer final : public service::Exchanger {
 public:
  explicit FixedAnswer(std::string body) : body_(std::move(body)) {}
  util::Result<service::Answer, service::Failure> exchange(const service::Request&) override {
    return service::Answer{200, body_, false};
  }

 private:
  std::string body_;
};

void handleLine(benchmark::State& state, const std::string& line) {
  FixedAnswer exchanger(answer(2000));
  std::string sink;
  mcp::mcpServer server(std::nullopt, "http://127.0.0.1:1", &sink, exchanger);
  for (auto _ : state) {
    sink.clear();
    server.handleLine(line);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
void toolsList(benchmark::State& state) {
  handleLine(state, R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})" "\n");
}
void toolCall(benchmark::State& state) {
  handleLine(state,
             R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"oktu_get","arguments":{"id":"p1"}}})" "\n");
}
// The same call in the modern era, its _meta as clients send it.
void modernToolCall(benchmark::State& state) {
  handleLine(state,
             R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"_meta":{)"
             R"("io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
             R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{},"sampling":{}},)"
             R"("io.modelcontextprotocol/clientInfo":{"name":"bench-client","version":"1.0.0"}},)"
             R"("name":"oktu_get","arguments":{"id":"p1"}}})" "\n");
}

// The trust choice with both variables naming Debian's bundle and hashed
// folder, as many machine images set them for every process: the folder
// listed, its hash links followed, what they reach read, the bundle compared
// with it byte for byte. Reports how many bytes of certificates are left to
// the TLS library to parse (none on a store update-ca-certificates keeps).
void chooseSystemTrust(benchmark::State& state) {
  const service::TrustFiles files{platform::listFolder, platform::readFile, platform::exists,
                                  platform::linkTarget};
  const service::EnvLookup env = [](const char* name) -> std::string {
    const std::string_view n = name;
    if (n == "SSL_CERT_FILE") return "/etc/ssl/certs/ca-certificates.crt";
    if (n == "SSL_CERT_DIR") return "/etc/ssl/certs";
    return "";
  };
  std::size_t handed = 0;
  for (auto _ : state) {
    const service::TrustSources t = service::chooseTrust(env, files);
    handed = t.pem.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["pem_bytes"] = static_cast<double>(handed);
}

BENCHMARK(decodeAnswer)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(writeCompact)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(writeIndented)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(transcodeIndented)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(signAssertion);
BENCHMARK(toolsList);
BENCHMARK(toolCall);
BENCHMARK(modernToolCall);
BENCHMARK(chooseSystemTrust)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
