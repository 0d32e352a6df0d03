// The wall clock and the environment.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Nanoseconds since 1970-01-01 UTC.
std::int64_t nowNanos();

// The value of the environment variable, empty when unset.
std::string env(const char* name);

}  // namespace platform
