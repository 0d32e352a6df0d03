// The board's connections as the HTTP server sees them, apart from the
// HTTP library: how many there are, where each is in its current request,
// and the bytes of bodies received by all of them and not yet answered.
//
// A request must keep arriving: its headers complete within HttpLimits::pace
// of its first line, and then each pace must bring at least paceBytes of
// its body (or the body's end), or the connection is closed; and all of it
// within HttpLimits::request of the connection's opening or last answer.
// Past the connection cap a newcomer is served by closing another: the
// request that has brought nothing for longest, at least HttpLimits::stall
// for a body and HttpLimits::headStall for a head; else the connection idle longest (a new or kept-alive
// one that has sent nothing: no request begun and, as the caller's
// hasInput function tells, no bytes waiting on its socket); else the
// request whose head has been incomplete longest; else, every other
// request arriving, the newcomer. Dropping is the caller's drop function
// (it shuts the socket), called under this object's lock, so a connection
// is never dropped after closed() returned. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace board {

struct HttpLimits {
  std::size_t connections = 512;             // open at once before one is closed for a newcomer
  std::size_t bodiesInFlight = 32u << 20;    // bytes of bodies received, all together
  std::chrono::milliseconds request{30'000};  // header and body, from the opening or last answer
  std::chrono::milliseconds pace{3'000};     // the headers' time, and the body's window
  std::size_t paceBytes = 4096;              // body bytes each window must bring
  std::chrono::milliseconds stall{1'000};    // a body without a byte: stalled, past the cap
  std::chrono::milliseconds headStall{100};  // and a head (one not held back comes whole)
  std::size_t queryArguments = 256;          // &-separated parts of a query
};

class Connections {
 public:
  using Clock = std::chrono::steady_clock;
  struct Conn;

  Connections(const HttpLimits& limits, std::function<void(int fd)> drop,
              std::function<bool(int fd)> hasInput);

  // A new connection on socket fd; past the cap, another or this one is
  // dropped as above.
  Conn* opened(int fd, Clock::time_point now);
  void closed(Conn* c);
  // The connection's request: its first line has come, its headers are
  // complete, bytes of its body came, it is complete (an answer is being
  // made and sent: nothing is waited for until answered() starts the next
  // request's wait).
  void begun(Conn* c, Clock::time_point now);
  void headed(Conn* c, Clock::time_point now);
  void received(Conn* c, std::size_t bytes, Clock::time_point now);
  void complete(Conn* c);
  void answered(Conn* c, Clock::time_point now);
  // Drops every connection past its request's deadline or pace at now.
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
  std::function<bool(int)> hasInput_;
  mutable std::mutex mutex_;
  std::list<Conn> conns_;
  std::size_t bodies_ = 0;
};

struct Connections::Conn {
  enum class Stage { Idle, Headers, Body, Answering };
  int fd = -1;
  Connections::Clock::time_point since{};  // waiting for a request since
  Stage stage = Stage::Idle;
  Connections::Clock::time_point window{};  // the current pace window's start
  std::size_t windowBytes = 0;              // body bytes in it
  Connections::Clock::time_point last{};    // the request's latest bytes
  bool dropped = false;
  std::list<Conn>::iterator self{};
};

}  // namespace board
