#include "platform/sockets.h"

#include <poll.h>

#include <cerrno>

namespace platform {

// Turns each SocketWait into a pollfd, polls, and copies the returned events back. A hang-up
// counts as readable, so a closed peer wakes a reader.
int waitSockets(std::vector<SocketWait>& sockets, int ms) {
  std::vector<pollfd> fds(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = sockets[i].fd;
    fds[i].events = static_cast<short>((sockets[i].in ? POLLIN : 0) | (sockets[i].out ? POLLOUT : 0));
  }
  const int n = ::poll(fds.data(), fds.size(), ms);
  // A signal that interrupts poll is reported as 0, as if the time ran out.
  if (n < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const short r = fds[i].revents;
    sockets[i].readable = (r & (POLLIN | POLLHUP)) != 0;
    sockets[i].writable = (r & POLLOUT) != 0;
    sockets[i].failed = (r & (POLLERR | POLLNVAL)) != 0;
  }
  return n;
}

}  // namespace platform
