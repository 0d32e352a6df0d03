#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/stdio.h"

namespace platform {

util::Result<std::size_t> readStdin(char* buf, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return util::fail(std::string("read standard input: ") + std::strerror(errno));
  }
}

}  // namespace platform
