/*
 * Packs an IPv4 address and port into the bytes of a sockaddr_in, and wraps shutdown,
 * TCP_DEFER_ACCEPT and a peeking recv; errors from these calls are ignored.
 */
#include "platform/server_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace platform {

std::vector<unsigned char> ipv4SocketAddress(std::string_view host, int port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string text(host);
  // A port outside 0–65535, or a host inet_pton rejects (such as "localhost"), yields an empty
  // result.
  if (port < 0 || port > 65535 || inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(&addr);
  return std::vector<unsigned char>(p, p + sizeof addr);
}

void shutdownSocket(int fd) { (void)::shutdown(fd, SHUT_RDWR); }

void acceptOnData(int fd) {
#ifdef TCP_DEFER_ACCEPT
  int seconds = 5;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
#else
  (void)fd;
#endif
}

bool socketHasInput(int fd) {
  char c;
  // MSG_PEEK leaves the byte queued, and MSG_DONTWAIT keeps the call from blocking. End of stream
  // returns 0 and so counts as false.
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

}  // namespace platform
