// Reading one request line of either era. The text is checked and indexed
// once; then only the members the server uses are taken from it: the id as
// raw text, to be echoed as it came; jsonrpc and method as sent; the
// params' members; and of a modern line's params._meta, the protocol
// version and the client's capabilities. Only a line that is not a JSON
// object is decoded whole, for the decoder's description of the fault.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/tools.h"
#include "util/result.h"

namespace mcp {

// The keys of a modern request's _meta that the server reads.
inline constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// One request line, read.
struct rpcReq {
  // Modern when params._meta is an object that names a protocol version
  // and the method is not initialize, which always opens the handshake era.
  Era era = Era::Legacy;
  std::string ID;      // the id's raw text, compacted; empty when absent
  json::Value JSONRPC;  // as sent; null when absent
  json::Value Method;   // as sent; null when absent
  // An object of the params' members but _meta; empty when params is
  // absent or is not an object.
  json::Value Params = json::Object{};
  // Of a modern line's _meta, as sent; null when absent.
  json::Value Version;
  json::Value Capabilities;
};

// The line read (its newline may be included). The error, in the
// decoder's words, says why it is no request at all: it is not a JSON
// object.
util::Result<rpcReq> readRequest(std::string_view line);

// Why a request read cannot be served at all: in the handshake era, its
// jsonrpc or method is there and not a string.
util::Status servable(const rpcReq& req);

// Whether the id's raw text is one the modern revision allows: a string or
// an integer (1.0 and 5e2 are), never null.
bool usableId(std::string_view raw);

}  // namespace mcp
