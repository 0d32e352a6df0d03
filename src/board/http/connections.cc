/*
 * Tracks each open socket's stage in its current request and enforces the caps and paces of
 * HttpLimits. The caller reports a connection's life in order: opened, then for each request
 * begun, headed, any number of received, complete and answered, and finally closed; sweep is run
 * against the deadlines, and take and give share one byte budget for bodies. Every public method
 * takes the one mutex, and drop marks a Conn so the caller's callback runs at most once for it.
 * Conns live in a std::list, so the pointers handed out stay valid until closed erases them.
 */
#include "board/http/connections.h"

#include <algorithm>
#include <vector>

namespace board {

Connections::Connections(const HttpLimits& limits, std::function<void(int fd)> drop,
                         std::function<bool(int fd)> hasInput)
    : limits_(limits), drop_(std::move(drop)), hasInput_(std::move(hasInput)) {}

void Connections::drop(Conn& c) {
  // Marking first makes a later drop from opened or sweep a no-op, so the callback sees each
  // connection once.
  if (c.dropped) return;
  c.dropped = true;
  drop_(c.fd);
}

Connections::Conn* Connections::opened(int fd, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Conn& added = conns_.emplace_back();
  added.fd = fd;
  added.since = now;
  // Kept so closed() can erase in constant time; list iterators survive other insertions and
  // erasures.
  added.self = std::prev(conns_.end());
  // Counts every undropped connection including the newcomer, so with connections = 512 the 513th
  // live one forces an eviction.
  std::size_t live = 0;
  Conn* stalled = nullptr;   // the request without a byte for longest
  Conn* halfHead = nullptr;  // the head incomplete longest
  std::vector<Conn*> idle;
  for (Conn& c : conns_) {
    if (c.dropped) continue;
    ++live;
    if (&c == &added) continue;
    // With the defaults, a head silent for 150 ms counts as stalled, while a body silent for 500
    // ms does not; Answering connections fall in no group and are never picked here.
    bool headStalled = c.stage == Conn::Stage::Headers && now - c.last >= limits_.headStall;
    bool bodyStalled = c.stage == Conn::Stage::Body && now - c.last >= limits_.stall;
    if (headStalled || bodyStalled) {
      if (!stalled || c.last < stalled->last) stalled = &c;
    } else if (c.stage == Conn::Stage::Headers) {
      if (!halfHead || c.last < halfHead->last) halfHead = &c;
    } else if (c.stage == Conn::Stage::Idle) {
      idle.push_back(&c);
    }
  }
  if (live <= limits_.connections) return &added;
  if (stalled) {
    drop(*stalled);
    return &added;
  }
  // The idle by age; one whose request has come but is not read yet is
  // arriving (a new connection is idle too, but the youngest).
  auto older = [](const Conn* a, const Conn* b) { return a->since < b->since; };
  // The oldest idle connection goes at once when its socket holds no bytes, without sorting.
  auto oldest = std::min_element(idle.begin(), idle.end(), older);
  if (oldest != idle.end() && !hasInput_((*oldest)->fd)) {
    drop(**oldest);
    return &added;
  }
  // Otherwise the rest are tried oldest first, skipping any whose next request already waits in
  // the socket.
  std::sort(idle.begin(), idle.end(), older);
  for (Conn* c : idle) {
    if (!hasInput_(c->fd)) {
      drop(*c);
      return &added;
    }
  }
  // The newcomer may be the one dropped; it is still returned and stays listed until closed().
  drop(halfHead ? *halfHead : added);
  return &added;
}

// c must not be used after this returns.
void Connections::closed(Conn* c) {
  std::lock_guard<std::mutex> lock(mutex_);
  conns_.erase(c->self);
}

void Connections::begun(Conn* c, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->stage = Conn::Stage::Headers;
  c->window = c->last = now;
}

void Connections::headed(Conn* c, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->stage = Conn::Stage::Body;
  c->window = c->last = now;
  c->windowBytes = 0;
}

void Connections::received(Conn* c, std::size_t bytes, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->windowBytes += bytes;
  // Also restarts the stall clock that opened() compares against.
  c->last = now;
}

void Connections::complete(Conn* c) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->stage = Conn::Stage::Answering;
}

void Connections::answered(Conn* c, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->stage = Conn::Stage::Idle;
  // Restarts the request deadline and makes the connection an eviction candidate.
  c->since = now;
}

void Connections::sweep(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Conn& c : conns_) {
    if (c.stage == Conn::Stage::Answering) continue;
    // since is set by opened or answered, so this bounds the whole wait for header and body.
    if (now - c.since > limits_.request) {
      drop(c);
    } else if (c.stage == Conn::Stage::Headers && now - c.window > limits_.pace) {
      drop(c);
    } else if (c.stage == Conn::Stage::Body && now - c.window > limits_.pace) {
      // With pace 3 s and paceBytes 4096, a window of 1000 bytes drops the connection, while one
      // of 5000 bytes starts a fresh window at now.
      if (c.windowBytes < limits_.paceBytes) drop(c);
      c.window = now;
      c.windowBytes = 0;
    }
  }
}

bool Connections::take(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Written as a subtraction from the limit so that large byte counts cannot overflow; it cannot
  // wrap, since this check keeps bodies_ at or below bodiesInFlight.
  if (bytes > limits_.bodiesInFlight - bodies_) return false;
  bodies_ += bytes;
  return true;
}

void Connections::give(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clamped, so giving back more than is held leaves zero rather than wrapping.
  bodies_ -= bytes < bodies_ ? bytes : bodies_;
}

std::size_t Connections::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conns_.size();
}

std::size_t Connections::bodies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bodies_;
}

}  // namespace board
