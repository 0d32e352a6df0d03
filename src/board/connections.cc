#include "board/connections.h"

namespace board {

Connections::Connections(const HttpLimits& limits, std::function<void(int fd)> drop)
    : limits_(limits), drop_(std::move(drop)) {}

void Connections::drop(Conn& c) {
  if (c.dropped) return;
  c.dropped = true;
  drop_(c.fd);
}

Connections::Conn* Connections::opened(int fd, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  conns_.push_back(Conn{fd, now, true, false, {}});
  Conn& added = conns_.back();
  added.self = std::prev(conns_.end());
  std::size_t live = 0;
  Conn* longest = nullptr;
  for (Conn& c : conns_) {
    if (c.dropped) continue;
    ++live;
    if (&c != &added && c.waiting && (!longest || c.since < longest->since)) longest = &c;
  }
  if (live > limits_.connections && longest) drop(*longest);
  return &added;
}

void Connections::closed(Conn* c) {
  std::lock_guard<std::mutex> lock(mutex_);
  conns_.erase(c->self);
}

void Connections::answering(Conn* c) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->waiting = false;
}

void Connections::answered(Conn* c, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  c->waiting = true;
  c->since = now;
}

void Connections::sweep(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Conn& c : conns_)
    if (c.waiting && now - c.since > limits_.request) drop(c);
}

bool Connections::take(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > limits_.bodiesInFlight - bodies_) return false;
  bodies_ += bytes;
  return true;
}

void Connections::give(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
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
