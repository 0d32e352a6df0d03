// The text splitters of both faces: the command line's -rewards, comma
// lists and board ids, and the tool server's rewards and list arguments.
// Whatever the input, a parsed reward has a positive amount and trimmed
// parts, no piece of a list is empty or keeps its surrounding space, and the
// two faces agree: the same pieces, the same rewards taken or refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/entry.h"
#include "json/value.h"
#include "mcp/args.h"
#include "util/text.h"

namespace {

// The tool server's rewards against the command line's entries.
void compareRewards(std::string_view text, const std::vector<cli::RewardEntry>& entries) {
  auto parsed = mcp::parseRewards(text);
  if (!parsed) std::abort();
  if (!*parsed) {
    if (!entries.empty() || !util::trimSpace(text).empty()) std::abort();
    return;
  }
  const json::Value& v = **parsed;
  if (v.isNull()) {
    if (!entries.empty()) std::abort();
    return;
  }
  if (!v.isArray() || v.asArray().size() != entries.size() || entries.empty()) std::abort();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json::Value& e = v.asArray()[i];
    const json::Value* twin = e.find("twin_id");
    const json::Value* amount = e.find("amount");
    if (twin == nullptr || !twin->isString() || twin->asString() != entries[i].twinId) std::abort();
    if (amount == nullptr || amount->type() != json::Value::Type::Int ||
        amount->asInt() != entries[i].amount) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rewards = cli::parseRewards(text);
  if (rewards) {
    for (const cli::RewardEntry& r : *rewards) {
      if (r.amount < 1 || util::trimSpace(r.twinId) != r.twinId) std::abort();
      if (r.twinId.find(',') != std::string::npos) std::abort();
    }
    compareRewards(text, *rewards);
  } else if (rewards.error().empty() || mcp::parseRewards(text)) {
    std::abort();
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
