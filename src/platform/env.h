// The process environment: the one reader of environment variables.
#pragma once

#include <string>

namespace platform {

// The value of the environment variable name, "" when it is unset or empty.
std::string env(const char* name);

}  // namespace platform
