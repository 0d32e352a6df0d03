// The tool catalogue: the sixteen tool definitions that "tools/list"
// returns, each with its name, its description for the model and the JSON
// Schema of its arguments. Built once, on first use, and never changed.
#pragma once

#include "json/value.h"

namespace mcp {

// The tool definitions in their fixed order (an array of objects with
// description, inputSchema and name). Safe to call from any thread.
const json::Value& toolList();

}  // namespace mcp
