// Finding the operator's own terminal during a remote call. Under a BBS that runs doors on a
// pty, the controlling terminal is the caller's pty: the door must then run headless rather
// than paint the operator's screen into the caller's line.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/lines.h"

namespace zando::platform {
namespace {

// The terminal open on tty_fd is the device of fd.
bool same_terminal(int tty_fd, int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned int dev = 0;
  if (ioctl(tty_fd, TIOCGDEV, &dev) == 0 && static_cast<dev_t>(dev) == st.st_rdev) return true;
  // A terminal whose session is ours is our controlling terminal, whatever its number says.
  if (isatty(fd)) {
    pid_t sid = tcgetsid(fd);
    if (sid >= 0 && sid == getsid(0)) return true;
  }
  return false;
}

}  // namespace

bool same_open_file(int fd_a, int fd_b) {
  struct stat a, b;
  if (fd_a < 0 || fd_b < 0 || fstat(fd_a, &a) != 0 || fstat(fd_b, &b) != 0) return false;
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OperatorTty open_operator_tty(int caller_in, int caller_out) {
  OperatorTty t;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return t;
  if (same_terminal(fd, caller_in) || same_terminal(fd, caller_out)) {
    close(fd);
    return t;
  }
  int out = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (out < 0) {
    close(fd);
    return t;
  }
  t.in = fd;
  t.out = out;
  return t;
}

}  // namespace zando::platform
