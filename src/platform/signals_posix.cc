#include "platform/signals.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstring>

namespace platform {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int waitForStopSignal() {
  sigset_t set = stopSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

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
