#include "cli/commands.h"

namespace cli {
int runMain(int, char**) { return 0; }
}  // namespace cli
