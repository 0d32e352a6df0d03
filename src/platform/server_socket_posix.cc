#include "platform/server_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
  if (port < 0 || port > 65535 || inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(&addr);
  return std::vector<unsigned char>(p, p + sizeof addr);
}

void shutdownSocket(int fd) { (void)::shutdown(fd, SHUT_RDWR); }

}  // namespace platform
