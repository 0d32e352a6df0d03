#include <windows.h>

#include <cstdint>

#include "platform/clock.h"

namespace platform {

std::int64_t nowNanos() {
  // 100 ns units since 1601-01-01: fine enough that two assertions made one
  // after the other never share a jti.
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;  // 1601 to 1970
  return static_cast<std::int64_t>(t.QuadPart - kEpochDifference) * 100;
}

}  // namespace platform
