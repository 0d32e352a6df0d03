#include "platform/die.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

void die(std::string_view message) {
  std::fflush(stdout);
  std::string line = "✗ ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace platform
