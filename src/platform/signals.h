// Stopping a server cleanly on a stop signal. POSIX only: the local board is
// its one user.
#pragma once

namespace platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and the threads
// it starts afterwards (call it first thing in main), and ignores SIGPIPE.
void blockStopSignals();

// Waits until one of the blocked stop signals arrives; returns its number.
int waitForStopSignal();

}  // namespace platform
