// Standard input as raw bytes, for the tool server's line loop, which also
// reads it while it waits on the service: waitSockets can wait on
// stdinHandle() beside the HTTP client's sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/result.h"

namespace platform {

// What one read of standard input gave: n bytes, or none and whether the
// input has ended (none and not ended: nothing was there yet).
struct StdinRead {
  std::size_t n = 0;
  bool ended = false;
};

// What waitSockets waits on (readable) to learn that standard input has
// bytes or has ended: on POSIX the descriptor itself, on Windows a socket
// that a reader thread wakes, as select() cannot watch a pipe or a console
// there. The first call starts the watching. -1 when it cannot be watched.
std::intptr_t stdinHandle();

// Reads at most size bytes of standard input into buf. With wait, waits
// until some are there or the input ends; without, only takes what is there
// once stdinHandle() was ready. A read cut short by a signal is tried again;
// the error is the system's reason.
util::Result<StdinRead> readStdin(char* buf, std::size_t size, bool wait);

}  // namespace platform
