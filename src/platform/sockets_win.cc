#include <winsock2.h>

#include "platform/sockets.h"

namespace platform {

int waitSockets(std::vector<SocketWait>& sockets, int ms) {
  // select rather than WSAPoll: older WSAPoll reports no event for a
  // connection that was refused, and the wait would run to its time-out.
  fd_set readSet, writeSet, errorSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&errorSet);
  for (const SocketWait& s : sockets) {
    const auto sock = static_cast<SOCKET>(s.fd);
    if (s.in) FD_SET(sock, &readSet);
    if (s.out) FD_SET(sock, &writeSet);
    FD_SET(sock, &errorSet);
  }
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  if (sockets.empty()) {
    Sleep(static_cast<DWORD>(ms));
    return 0;
  }
  const int n = select(0, &readSet, &writeSet, &errorSet, ms < 0 ? nullptr : &tv);
  if (n == SOCKET_ERROR) return -1;
  int ready = 0;
  for (SocketWait& s : sockets) {
    const auto sock = static_cast<SOCKET>(s.fd);
    s.readable = FD_ISSET(sock, &readSet) != 0;
    s.writable = FD_ISSET(sock, &writeSet) != 0;
    s.failed = FD_ISSET(sock, &errorSet) != 0;
    if (s.readable || s.writable || s.failed) ++ready;
  }
  return ready;
}

}  // namespace platform
