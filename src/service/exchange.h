// The one HTTP client of the process. An exchange sends one request and
// returns the status and the body bytes, or why it failed. Redirects are
// followed here (at most 10), proxies are chosen here from the environment,
// and the bounds on waiting and on size are applied here; what a status
// means is for the callers to decide.
#pragma once

#include <chrono>
#include <cstddef>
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

// Changes the bounds of the real client (tests only).
void setLimits(Limits limits);

}  // namespace service
