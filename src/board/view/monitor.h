// The request monitor: the last kMonitorSize requests to the market's
// interface, kept in memory for the board's view. A record holds when the
// request came, its method and path, the twin its assertion names, the
// status, how long the board took and, for a refusal, the check that
// refused it and the error text. It never holds the assertion header, a
// request body or any value of the query but those of the interface's own
// reading parameters (an unknown parameter's value could be a secret).
// Safe to use from several threads at once.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "board/http/handler.h"
#include "json/value.h"

namespace board {

inline constexpr std::size_t kMonitorSize = 1000;

class Monitor {
 public:
  // Records request and the answer it got after micros microseconds, at
  // wall time nanos, from what the board read of it on the way (reading
  // only what the board did not).
  void record(const HttpRequest& request, const Served& served, std::int64_t nanos,
              std::int64_t micros);

  // The records after seq (0: all kept), newest first, at most limit, as
  // {"requests": [...], "last": seq of the newest}.
  json::Value since(std::int64_t seq, std::size_t limit) const;

 private:
  struct Record {
    std::int64_t seq = 0, nanos = 0, micros = 0;
    int status = 0;
    std::string method, path, twin, check, error;
  };
  mutable std::mutex mutex_;
  std::deque<Record> records_;
  std::int64_t last_ = 0;
};

// The path of request as the monitor shows it: the path, and the query with
// the values of the interface's reading parameters; any other parameter
// shows its name only ("name=…"). The second form takes the query as the
// board parsed it.
std::string shownPath(const HttpRequest& request);
std::string shownPath(const HttpRequest& request, const Query& query);

}  // namespace board
