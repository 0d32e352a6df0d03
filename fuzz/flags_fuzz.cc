// The command option set over argument lists: the input is split at NUL
// bytes into arguments, the first one naming the command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "flags/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::string command = args.front();
  args.erase(args.begin());
  cli::Options o;
  flags::FlagSet set = cli::commandSet(command, o);
  flags::FlagSet::Outcome outcome = set.parse(args);
  if (outcome.kind != flags::FlagSet::Outcome::Kind::Ok) (void)set.usage();
  (void)flags::quote(command);
  return 0;
}
