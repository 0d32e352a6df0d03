// The tool server's answers as the tests see them, kept for the check of
// every answer against the protocol's JSON Schema of the revision it answers
// in (tests/interop/check_answers.mjs, which CTest runs after these tests).
// Each test writes its own file in MIRKEL_ANSWER_LOG_DIR, named after the
// test, one JSON line per answer:
//   {"answer":<the line>,"revision":"2024-11-05"|"2026-07-28","type":T}
// where T is the result type the request calls for (InitializeResult,
// EmptyResult, ListToolsResult, CallToolResult, DiscoverResult) or "error".
// Handshake-era answers to a request whose id is neither a string nor an
// integer are left out: they are answered as the server has always answered
// them (id null, an id echoed whatever it is), which that revision's schema
// refuses. Without MIRKEL_ANSWER_LOG_DIR (the Windows build) nothing is kept.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "json/json.h"
#include "mcp/server.h"

namespace mcptest {

namespace answerlog {

// A request is of the modern era when its params._meta names a protocol
// version, and it is not initialize.
inline const char* revisionOf(const json::Value& request) {
  const json::Value* method = request.find("method");
  if (method != nullptr && method->isString() && method->asString() == "initialize") return "2024-11-05";
  const json::Value* params = request.find("params");
  const json::Value* meta = params != nullptr ? params->find("_meta") : nullptr;
  if (meta != nullptr && meta->find("io.modelcontextprotocol/protocolVersion") != nullptr) return "2026-07-28";
  return "2024-11-05";
}

inline const char* resultTypeOf(const json::Value& request) {
  static const std::map<std::string, const char*> kTypes = {
      {"initialize", "InitializeResult"}, {"ping", "EmptyResult"},
      {"tools/list", "ListToolsResult"},  {"tools/call", "CallToolResult"},
      {"server/discover", "DiscoverResult"}};
  const json::Value* method = request.find("method");
  if (method == nullptr || !method->isString()) return "Result";
  auto it = kTypes.find(method->asString());
  return it == kTypes.end() ? "Result" : it->second;
}

inline bool usableId(const json::Value* id) {
  if (id == nullptr) return false;
  if (id->isString()) return true;
  return id->isNumber() && std::isfinite(id->number()) && std::trunc(id->number()) == id->number();
}

inline void write(const std::string& line) {
#ifdef MIRKEL_ANSWER_LOG_DIR
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "none";
  static std::set<std::string> started;
  const bool first = started.insert(name).second;
  std::ofstream file(std::string(MIRKEL_ANSWER_LOG_DIR) + "/" + name + ".jsonl",
                     first ? std::ios::trunc : std::ios::app);
  file << line << '\n';
#else
  (void)line;
#endif
}

}  // namespace answerlog

// Keeps the answer (one line, or nothing) that the request line got.
inline void logAnswer(std::string_view request, std::string_view answer) {
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.remove_suffix(1);
  if (answer.empty()) return;
  auto req = json::decode(request);
  auto ans = json::decode(answer);
  ASSERT_TRUE(ans) << "an answer that is not JSON: " << answer;
  const json::Value none;
  const json::Value& r = req ? *req : none;
  const std::string revision = answerlog::revisionOf(r);
  if (revision == "2024-11-05" && !answerlog::usableId(ans->find("id"))) return;
  const char* type = ans->find("error") != nullptr ? "error" : answerlog::resultTypeOf(r);
  answerlog::write(R"({"answer":)" + std::string(answer) + R"(,"revision":")" + revision +
                   R"(","type":")" + type + "\"}");
}

// Keeps each answer line of output with the request of input that has the
// same id (the ids of input are all different).
inline void logExchange(std::string_view input, std::string_view output) {
  std::map<std::string, std::string> byId;
  auto idText = [](std::string_view line) {
    auto v = json::decode(line);
    const json::Value* id = v ? v->find("id") : nullptr;
    return id != nullptr ? json::write(*id, json::Style::Compact) : std::string();
  };
  for (std::string_view rest = input; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (std::string id = idText(line); !id.empty()) byId[id] = std::string(line);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  for (std::string_view rest = output; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    auto it = byId.find(idText(line));
    logAnswer(it != byId.end() ? std::string_view(it->second) : std::string_view(), line);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
}

// server.handleLine(line), with the answer it appends to out kept.
inline void handleLogged(mcp::mcpServer& server, const std::string& out, std::string_view line) {
  const std::size_t before = out.size();
  server.handleLine(line);
  logAnswer(line, std::string_view(out).substr(before));
}

}  // namespace mcptest
