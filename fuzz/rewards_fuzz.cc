// The text splitters: the rewards parser under each face's rules, comma
// lists and board ids. Whatever the input, a parsed reward has a positive
// amount and trimmed parts, no piece of a list is empty or keeps its
// surrounding space, and the two rule sets differ only where they say so:
// the amount message, and what a text without an entry becomes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_bodies.h"
#include "json/value.h"
#include "market/bodies.h"
#include "mcp/args.h"
#include "mcp/tools.h"
#include "util/text.h"

namespace {

void checkEntries(const json::Value& list) {
  if (!list.isArray() || list.asArray().empty()) std::abort();
  for (const json::Value& e : list.asArray()) {
    const json::Value* twin = e.find("twin_id");
    const json::Value* amount = e.find("amount");
    if (twin == nullptr || !twin->isString() || amount == nullptr) std::abort();
    if (amount->type() != json::Value::Type::Int || amount->asInt() < 1) std::abort();
    if (util::trimSpace(twin->asString()) != twin->asString()) std::abort();
    if (twin->asString().find(',') != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cli = market::parseRewards(text, cli::kRewardsRules);
  auto tool = market::parseRewards(text, mcp::kRewardsRules);
  if (cli.ok() != tool.ok()) std::abort();
  if (!cli) {
    const std::string& a = cli.error();
    const std::string& b = tool.error();
    const bool format = a == "rewards 格式应为 twin_id=amount,twin_id=amount";
    if (format != (a == b)) std::abort();
    if (!format && (!a.starts_with(cli::kRewardsRules.amountMessage) ||
                    !b.starts_with(mcp::kRewardsRules.amountMessage) ||
                    a.substr(cli::kRewardsRules.amountMessage.size()) !=
                        b.substr(mcp::kRewardsRules.amountMessage.size()))) {
      std::abort();
    }
  } else if (!*cli) {
    // No entry: left out on the command line; null from a tool unless blank.
    const bool blank = util::trimSpace(text).empty();
    if (blank ? tool->has_value() : !(*tool && (*tool)->isNull())) std::abort();
  } else {
    checkEntries(**cli);
    if (!*tool || !(**tool == **cli)) std::abort();
  }

  std::vector<std::string> pieces = util::splitTrimmed(text);
  for (const std::string& piece : pieces) {
    if (piece.empty() || util::trimSpace(piece) != piece) std::abort();
  }
  json::Object args{{"k", json::Value(std::string(text))}};
  if (mcp::listArg(args, "k") != pieces) std::abort();

  for (const std::string& id : cli::splitCSV(text)) {
    if (id.empty() || id.find_first_of(", ") != std::string::npos) std::abort();
  }
  return 0;
}
