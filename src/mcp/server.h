// The tool server: JSON-RPC 2.0 lines on standard input and output.
#pragma once

#include <string>

namespace mcp {

// Runs the tool server until standard input ends; returns the exit status.
int runMCP(const std::string& keyPath, const std::string& url);

}  // namespace mcp
