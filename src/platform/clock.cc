/*
 * Reads the realtime clock as nanoseconds since 1970, and an environment variable as text, empty
 * when unset.
 */
#include "platform/clock.h"

#include <cstdlib>
#include <ctime>

namespace platform {

std::int64_t nowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace platform
