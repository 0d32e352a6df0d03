// Waiting on sockets, for the HTTP client's own event loop.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct SocketWait {
  std::intptr_t fd = -1;  // a socket descriptor (Windows: a SOCKET handle)
  bool in = false;   // wait until readable
  bool out = false;  // wait until writable
  // Set by waitSockets:
  bool readable = false;  // also at end of stream or on a hang-up
  bool writable = false;
  bool failed = false;
};

// Waits at most ms milliseconds for any of the sockets. Returns how many are
// ready (0 when the time ran out; a signal counts as time running out), or -1
// when waiting itself failed.
int waitSockets(std::vector<SocketWait>& sockets, int ms);

}  // namespace platform
