// The tool server: JSON-RPC 2.0 lines on standard input and output in the
// Model Context Protocol. One request a line, handled one at a time in the
// order they came; the input is read on while a request waits on the
// service, so that a cancellation ends it (mcp/input.h). Every response is
// one compact JSON line on the output, flushed at once. Notices for people
// go to standard error only.
//
// Both eras of the protocol are served by one process, line by line: a
// request whose params._meta names a protocol version is served statelessly
// by revision 2026-07-28 (server/discover, tools/list, tools/call); every
// other line, initialize included, by the handshake era (2024-11-05).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "identity/key_file.h"
#include "json/value.h"
#include "market/client.h"
#include "mcp/tools.h"
#include "service/exchange.h"
#include "util/result.h"

namespace mcp {

struct rpcReq;

// Runs the tool server until standard input ends and every request read is
// handled; returns the exit status.
int runMCP(const std::string& keyPath, const std::string& url);

// The server's state for one run: the key (if any), the base URL without
// trailing slashes, where the response lines go, and the exchange it uses.
class mcpServer {
 public:
  mcpServer(std::optional<identity::keyFile> key, std::string base, std::FILE* out,
            service::Exchanger& exchanger = service::defaultExchanger());
  // Response lines are appended to *sink (tests and fuzzers).
  mcpServer(std::optional<identity::keyFile> key, std::string base, std::string* sink,
            service::Exchanger& exchanger = service::defaultExchanger());

  // Handles one request line (its newline may be included), or the line
  // already read (readRequest).
  void handleLine(std::string_view line);
  void handleRequest(const util::Result<rpcReq>& request);

  // One response line; writeResult writes nothing when id is empty (the
  // request had none). id is the raw JSON text of the request's id.
  void writeResult(std::string_view id, const json::Value& result);
  void writeErr(std::string_view id, int code, std::string_view message);
  // An error line with a data member.
  void writeErr(std::string_view id, int code, std::string_view message, json::Value data);

  // A tool result with one text, isError false or true.
  void toolOK(std::string_view id, std::string_view text);
  void toolErr(std::string_view id, std::string_view text);

  // Runs the tool name with the arguments (nullptr: none) and writes its
  // one result in the era's shape.
  void callTool(std::string_view id, std::string_view name, const json::Object* arguments,
                Era era = Era::Legacy);

 private:
  void writeLine(std::string line);
  // writeResult with the result already in compact JSON text.
  void writeResultText(std::string_view id, std::string_view result);
  // escaped: text is already in its form inside a JSON string.
  void toolResult(std::string_view id, std::string_view text, bool isError, Era era = Era::Legacy,
                  bool escaped = false);
  // An error line without an id member (the modern era's answer to an id
  // it cannot use), and the line of either: idText is the id's JSON text,
  // or empty for none.
  void writeErrWithoutId(int code, std::string_view message);
  void writeErrLine(std::string_view idText, int code, std::string_view message, json::Value data);
  // A line that declares a protocol version in its params._meta.
  void handleModern(const rpcReq& req);
  // callTool with the tool's row (nullptr: no row names it).
  void runRow(std::string_view id, const ToolRow* row, std::string_view name, const json::Object* arguments,
              Era era);

  std::optional<identity::keyFile> key_;
  std::FILE* out_ = nullptr;
  std::string* sink_ = nullptr;
  market::Client client_;
  // Written once, as they never change during a run: the tools/list result
  // of each era, the modern results' _meta member, and server/discover's.
  std::string toolsResult_;
  std::string modernToolsResult_;
  std::string modernMeta_;
  std::string discoverResult_;
};

}  // namespace mcp
