// Stopping a server cleanly, the socket address it listens on, and
// ending one of its connections from another thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and the threads
// it starts afterwards (call it first thing in main), and ignores SIGPIPE.
void blockStopSignals();

// Waits until one of the blocked stop signals arrives; returns its number.
int waitForStopSignal();

// The bytes of a struct sockaddr_in for an IPv4 address in dotted form and
// a port; empty when host is not such an address.
std::vector<unsigned char> ipv4SocketAddress(std::string_view host, int port);

// Shuts both directions of the connected socket fd, so that whoever waits
// on it sees its end; the descriptor stays open for its owner to close.
void shutdownSocket(int fd);

}  // namespace platform
