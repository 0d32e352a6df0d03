// The one HTTP client of the process. An exchange sends one request and
// returns the status and the body bytes, or why it failed. Redirects are
// followed here (at most 10), proxies are chosen here from the environment,
// and the bounds on waiting and on size are applied here; what a status
// means is for the callers to decide.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/result.h"

namespace service {

struct Request {
  std::string method;               // GET, POST, PUT, DELETE
  std::string url;                  // base URL + path with its query
  std::optional<std::string> body;  // serialised body, or none
  bool contentType = false;         // send Content-Type: application/json
  std::string assertion;            // X-Oktu-Assertion when not empty; kept on same-host redirects only
  std::size_t bodyLimit = 0;        // read at most this many body bytes
  bool failOverLimit = false;       // past bodyLimit: fail (true) or stop reading, keeping what came (false)
};

struct Answer {
  long status = 0;
  std::string body;
  bool cut = false;  // body stopped early: the limit was reached, or the transfer broke after the headers
};

struct Failure {
  enum class Kind { Build, Transport };
  Kind kind;
  std::string reason;
};

// Bounds on one exchange. The defaults are the program's; tests shorten them.
struct Limits {
  std::chrono::milliseconds connect{30000};  // to set up a connection
  std::chrono::milliseconds idle{45000};     // with no byte moving either way
};

// The exchange behind both faces; tests and fuzzers put a fake in its place.
class Exchanger {
 public:
  virtual ~Exchanger() = default;
  virtual util::Result<Answer, Failure> exchange(const Request& request) = 0;
};

// The process's real client: one connection cache for the whole run.
Exchanger& defaultExchanger();

// What the real client watches beside the service while it waits on it:
// one more handle, and what to do when that is ready. An exchange that it
// stops ends at once, or does not start, and fails.
class Watcher {
 public:
  virtual ~Watcher() = default;
  // What platform::waitSockets waits on too (readable), or -1 for nothing
  // at the moment.
  virtual std::intptr_t handle() = 0;
  // Called when handle() was ready.
  virtual void ready() = 0;
  // Whether the exchange under way is to end now, and none is to start.
  virtual bool stopped() const = 0;
};

// Sets what the real client watches (nullptr: nothing).
void setWatcher(Watcher* watcher);

// Changes the bounds of the real client (tests only).
void setLimits(Limits limits);

}  // namespace service
