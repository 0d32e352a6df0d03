/*
 * Blocks the stop signals so that one thread can take them with sigwait instead of through
 * handlers.
 */
#include "platform/signals.h"

#include <signal.h>

namespace platform {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int waitForStopSignal() {
  sigset_t set = stopSignals();
  int sig = 0;
  // sigwait is repeated until it returns a signal.
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

}  // namespace platform
