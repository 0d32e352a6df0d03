// The sixteen tools, one row each: the name, a short title, the description
// for the model, the arguments' schema, whether the tool needs the key, what
// it does to the board, and what it runs. "tools/list" is made from the rows,
// and "tools/call" dispatches by them.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"
#include "market/bodies.h"
#include "mcp/tool_run.h"

namespace mcp {

// The tool server's rewards: its amount message; no entry, null.
inline constexpr market::RewardsRules kRewardsRules{"rewards 金额必须为正整数: ",
                                                    market::EmptyList::Null};

enum class ArgType { String, Number, StringArray };

struct ToolProperty {
  std::string_view name;
  ArgType type;
  std::string_view description;
};

// What a tool does to the board, as the protocol's tool annotations say it.
// A reader changes nothing, so the destructive and idempotent hints mean
// nothing for it and are not written.
struct ToolAnnotations {
  bool readOnly;
  bool destructive;
  bool idempotent;
  bool openWorld;
};

// Reads the board.
inline constexpr ToolAnnotations kReads{true, false, false, true};
// Adds to the board, and a repeat of the same call counts once.
inline constexpr ToolAnnotations kRepeatable{false, false, true, true};
// Adds a record at each call.
inline constexpr ToolAnnotations kAddsEachCall{false, false, false, true};
// Pays out credit: cannot be undone, and a second call is refused.
inline constexpr ToolAnnotations kPaysOut{false, true, true, true};

// The two eras of the protocol: the initialize handshake, and the stateless
// revision 2026-07-28, whose tool definitions also carry title and
// annotations.
enum class Era { Legacy, Modern };

struct ToolRow {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  std::initializer_list<ToolProperty> properties;
  std::initializer_list<std::string_view> required;  // checked in this order
  bool needsKey;  // checked before any required argument
  ToolAnnotations annotations;
  // Runs the tool once its key and required arguments are there, with the
  // required arguments' values in the order of required.
  ToolOutcome (*run)(const ToolContext& c, const json::Object& args, Required required);
};

// The rows in the order "tools/list" shows them.
std::span<const ToolRow> toolRows();

// The tool definitions of "tools/list" (objects with description,
// inputSchema and name; in the modern era also title and annotations), made
// from the rows once.
const json::Value& toolList(Era era = Era::Legacy);

// The row of the tool name, or nullptr.
const ToolRow* findTool(std::string_view name);

// Runs the tool of row t with args: a missing key, then a missing required
// argument (the first in the row's order), comes back as an error outcome.
ToolOutcome runTool(const ToolContext& c, const ToolRow& t, const json::Object& args);

// The outcome of a call of a tool that no row names.
ToolOutcome unknownTool(std::string_view name);

}  // namespace mcp
