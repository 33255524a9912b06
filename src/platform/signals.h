// Hang-up and termination signals. SIGHUP, SIGTERM and SIGINT only raise a flag (and wake the
// idle wait through a pipe); the next wait or send turns the flag into a carrier loss, so every
// end of the program goes the same way. SIGPIPE is ignored: a write to a closed line fails with
// EPIPE instead.
#pragma once

namespace zando::platform {

// Installs the handlers and unblocks the signals they handle (a BBS may start the door with
// them blocked), so that a hang-up that came before is taken now. The program's first act.
void install_signal_handlers();
// From the moment the program's exit begins: the keyboard's interrupt, quit and stop signals
// are ignored, so that the terminal given back in its usual modes cannot end or stop the door
// before the BBS gets its exit code.
void ignore_keyboard_signals();
bool hangup_signalled();
// For tests: raise or clear the flag as a signal would.
void set_hangup_signalled(bool on);
// Read end of the wake-up pipe, or -1 before install_signal_handlers.
int signal_wake_fd();
// Empty the wake-up pipe after a wake.
void drain_signal_wake();

}  // namespace zando::platform
