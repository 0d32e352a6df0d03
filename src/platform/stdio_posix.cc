#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/stdio.h"

namespace platform {

std::intptr_t stdinHandle() { return STDIN_FILENO; }

// poll() watches the descriptor itself, and a read once it is ready does not
// block: one plain read serves both ways.
util::Result<StdinRead> readStdin(char* buf, std::size_t size, bool) {
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buf, size);
    if (n > 0) return StdinRead{static_cast<std::size_t>(n), false};
    if (n == 0) return StdinRead{0, true};
    if (errno != EINTR) return util::fail(std::string("read standard input: ") + std::strerror(errno));
  }
}

}  // namespace platform
