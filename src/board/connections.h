// The board's connections as the HTTP server sees them, apart from the
// HTTP library: how many there are, how long each has waited for its
// current request, and the bytes of bodies being received by all of them.
// It decides whom to drop: past the connection cap, the stalled
// connection that has waited longest (not the newcomer); past a request's
// deadline, the connection waiting for it. Dropping is the caller's drop
// function (it shuts the socket), called under this object's lock, so a
// connection is never dropped after closed() returned. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace board {

struct HttpLimits {
  std::size_t connections = 512;             // open at once before the longest waiting goes
  std::size_t bodiesInFlight = 32u << 20;    // bytes of bodies being received, all together
  std::chrono::milliseconds request{30'000};  // header and body, from the opening or last answer
  std::size_t queryArguments = 256;          // &-separated parts of a query
};

class Connections {
 public:
  using Clock = std::chrono::steady_clock;
  struct Conn;

  Connections(const HttpLimits& limits, std::function<void(int fd)> drop);

  // A new connection on socket fd: past the cap, the connection (other
  // than this one) that has waited longest for its request is dropped.
  Conn* opened(int fd, Clock::time_point now);
  void closed(Conn* c);
  // The connection's request is complete (an answer is on its way): it
  // waits for nothing until answered() starts its next request's wait.
  void answering(Conn* c);
  void answered(Conn* c, Clock::time_point now);
  // Drops every connection whose request is past its deadline at now.
  void sweep(Clock::time_point now);

  // Takes bytes from the bodies-in-flight budget; false (nothing taken)
  // when they do not fit. give() returns them.
  bool take(std::size_t bytes);
  void give(std::size_t bytes);

  std::size_t open() const;
  std::size_t bodies() const;

 private:
  void drop(Conn& c);
  const HttpLimits limits_;
  std::function<void(int)> drop_;
  mutable std::mutex mutex_;
  std::list<Conn> conns_;
  std::size_t bodies_ = 0;
};

struct Connections::Conn {
  int fd;
  Connections::Clock::time_point since;  // waiting for a request since
  bool waiting = true;                   // false while an answer is on its way
  bool dropped = false;
  std::list<Conn>::iterator self;
};

}  // namespace board
