// The one fatal exit of the program.
#pragma once

#include <string_view>

namespace platform {

// Flushes standard output, writes "✗ " + message + newline to standard
// error, and ends the process with status 1.
[[noreturn]] void die(std::string_view message);

// Ends the process with status once standard output and standard error are
// flushed, without running atexit handlers or destructors of static
// objects: the program leaves them nothing to do (it writes its files whole
// before it ends), and the libraries a request loads take as long to free
// their state as a short command takes to run. Builds with AddressSanitizer
// end normally, so that their leak check runs.
[[noreturn]] void exitNow(int status);

}  // namespace platform
