// The sockets of a server: the address it listens on, as the bytes its
// listening library takes, and ending one of its connections from another
// thread, and whether one has bytes waiting. POSIX only: the local board is
// their one user.
#pragma once

#include <string_view>
#include <vector>

namespace platform {

// The bytes of a struct sockaddr_in for an IPv4 address in dotted form and
// a port; empty when host is not such an address.
std::vector<unsigned char> ipv4SocketAddress(std::string_view host, int port);

// Shuts both directions of the connected socket fd, so that whoever waits
// on it sees its end; the descriptor stays open for its owner to close.
void shutdownSocket(int fd);

// Has the listening socket fd hand over a connection only once its first
// bytes have come (or a few seconds have passed), where the system can.
void acceptOnData(int fd);

// Whether bytes have arrived on the connected socket fd that nobody has
// read yet (they stay there); false on any error.
bool socketHasInput(int fd);

}  // namespace platform
