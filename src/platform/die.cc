// The fatal exit, the same on every system: exitNow is each system's.
#include "platform/die.h"

#include <cstdio>
#include <string>

namespace platform {

void die(std::string_view message) {
  std::fflush(stdout);
  std::string line = "✗ ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  exitNow(1);
}

}  // namespace platform
