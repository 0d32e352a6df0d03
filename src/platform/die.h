// The one fatal exit of the program.
#pragma once

#include <string_view>

namespace platform {

// Flushes standard output, writes "✗ " + message + newline to standard
// error, and ends the process with status 1.
[[noreturn]] void die(std::string_view message);

}  // namespace platform
