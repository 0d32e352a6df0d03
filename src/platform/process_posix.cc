/*
 * exitNow flushes the C standard streams and then ends the process. startProcess does nothing
 * here, and arguments copies argv unchanged.
 */
#include "platform/die.h"
#include "platform/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MIRKEL_EXIT_NORMALLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRKEL_EXIT_NORMALLY 1
#endif
#endif

namespace platform {

void exitNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef MIRKEL_EXIT_NORMALLY
  // Under AddressSanitizer the normal exit runs, with its exit handlers; _exit skips them.
  std::exit(status);
#else
  _exit(status);
#endif
}

}  // namespace platform

namespace platform {

void startProcess() {}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
