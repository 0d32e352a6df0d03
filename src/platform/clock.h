// The wall clock.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds since 1970-01-01 UTC.
std::int64_t nowNanos();

}  // namespace platform
