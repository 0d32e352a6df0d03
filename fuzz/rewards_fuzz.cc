// The command line's text splitters: -rewards, the comma lists and the board
// ids. Whatever the input, a parsed reward has a positive amount and trimmed
// parts, and no piece of a list is empty or keeps its surrounding space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rewards = cli::parseRewards(text);
  if (rewards) {
    for (const cli::RewardEntry& r : *rewards) {
      if (r.amount < 1 || cli::trimSpace(r.twinId) != r.twinId) std::abort();
      if (r.twinId.find(',') != std::string::npos) std::abort();
    }
  } else if (rewards.error().empty()) {
    std::abort();
  }
  for (const std::string& piece : cli::splitTrimmed(text)) {
    if (piece.empty() || cli::trimSpace(piece) != piece) std::abort();
  }
  for (const std::string& id : cli::splitCSV(text)) {
    if (id.empty() || id.find_first_of(", ") != std::string::npos) std::abort();
  }
  return 0;
}
