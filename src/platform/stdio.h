// Standard input as raw bytes, for the tool server's line loop.
#pragma once

#include <cstddef>

#include "util/result.h"

namespace platform {

// Reads at most size bytes of standard input into buf, waiting until some
// are there: how many were read, 0 at the end of the input. A read cut short
// by a signal is tried again; the error is the system's reason.
util::Result<std::size_t> readStdin(char* buf, std::size_t size);

}  // namespace platform
