// Hang-up and termination signals. SIGHUP, SIGTERM and SIGINT only raise a flag (and wake the
// idle wait through a pipe); the next wait or send turns the flag into a carrier loss, so every
// end of the program goes the same way. SIGPIPE is ignored: a write to a closed line fails with
// EPIPE instead.
#pragma once

namespace zando::platform {

void install_signal_handlers();
bool hangup_signalled();
// For tests: raise or clear the flag as a signal would.
void set_hangup_signalled(bool on);
// Read end of the wake-up pipe, or -1 before install_signal_handlers.
int signal_wake_fd();
// Empty the wake-up pipe after a wake.
void drain_signal_wake();

}  // namespace zando::platform
