/*
 * An environment variable's value; when it is unset, the result is an empty string.
 */
#include "platform/env.h"

#include <cstdlib>

namespace platform {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace platform
