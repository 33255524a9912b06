// Signal flag and self-pipe behind platform/signals.h.
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zando::platform {
namespace {
std::atomic<bool> g_hangup{false};
int g_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
  // write may change errno, and the interrupted code may be about to test its own.
  int saved = errno;
  g_hangup.store(true);
  if (g_pipe[1] >= 0) {
    char b = 1;
    // If the pipe is full this fails without blocking, and the unread bytes still wake the poll.
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
  }
  errno = saved;
}
}  // namespace

void install_signal_handlers() {
  // A repeated call keeps the first pipe. Without a pipe the flag still works, but nothing wakes
  // the poll.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked poll or write returns with EINTR
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGHUP);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGINT);
  // Unblocking comes last because a pending signal is delivered here, so the pipe and handler must
  // be ready.
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

// This replaces on_signal for SIGINT; SIGHUP and SIGTERM still raise the flag.
void ignore_keyboard_signals() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) sigaction(sig, &ign, nullptr);
}

bool hangup_signalled() {
  return g_hangup.load();
}
void set_hangup_signalled(bool on) {
  g_hangup.store(on);
}
int signal_wake_fd() {
  return g_pipe[0];
}

void drain_signal_wake() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  // With 100 bytes waiting, reads return 64, then 36, then fail with EAGAIN, ending the loop.
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace zando::platform
