/*
 * The realtime clock as nanoseconds: seconds times a billion, plus the nanosecond part.
 */
#include <ctime>

#include "platform/clock.h"

namespace platform {

std::int64_t nowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace platform
