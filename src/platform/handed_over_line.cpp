// The line the BBS handed over: an inherited socket, or standard input/output (nearly always a
// pty). Neither is ever left changed: the socket keeps its flags (each call says "don't wait"),
// standard input/output are reopened non-blocking, and a terminal's modes come back at release.
// A TCP connection sends each write at once while the door has it (TCP_NODELAY), its setting
// put back at release too.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lines.h"

namespace zando::platform {
namespace {

// One direction of the line.
struct End {
  int fd = -1;
  bool socket = false;
  bool owned = false;        // the line closes it
  int restore_flags = -1;    // file status flags to put back, when the line had to change them
  int restore_nodelay = -1;  // TCP_NODELAY to put back, when the line turned it on
};

// A TCP connection (the caller's own, or a relay's over the network) holds back a small write
// while an earlier one is unacknowledged (Nagle's algorithm), and a caller's stack delays its
// acknowledgements: the rest of a screen would arrive a delayed ACK late (about 40 ms on
// Linux, a round trip or more on the Internet). The door writes each answer whole, so each
// write goes at once. Pipes, ptys and local sockets have nothing to tune.
void send_at_once(End& e) {
  int protocol = 0, on = 0;
  socklen_t len = sizeof protocol;
  if (getsockopt(e.fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 || protocol != IPPROTO_TCP) {
    return;
  }
  len = sizeof on;
  if (getsockopt(e.fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0 || on) return;
  const int one = 1;
  if (setsockopt(e.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0) e.restore_nodelay = 0;
}

void put_back_nodelay(const End& e) {
  if (e.restore_nodelay < 0) return;
  setsockopt(e.fd, IPPROTO_TCP, TCP_NODELAY, &e.restore_nodelay, sizeof e.restore_nodelay);
}

// A terminal whose modes the line changed.
struct SavedModes {
  int fd = -1;
  termios modes{};
};

class StreamLine final : public LineDevice {
 public:
  // `one_file`: both ends are the same socket or terminal, whose hang-up either end's poll shows.
  StreamLine(End in, End out, bool shut_down_on_hangup, bool one_file)
      : in_(in), out_(out), shut_down_(shut_down_on_hangup), one_file_(one_file) {
    if (out_.socket) send_at_once(out_);
  }
  ~StreamLine() override {
    release();
    if (in_.owned) close(in_.fd);
    if (out_.owned && out_.fd != in_.fd) close(out_.fd);
  }

  void keep_modes(int fd, const termios& modes) {
    for (SavedModes& s : saved_) {
      if (s.fd < 0) {
        s = {fd, modes};
        return;
      }
    }
  }

  long read_some(uint8_t* buf, std::size_t n) override {
    if (hung_) return -1;
    ssize_t r = in_.socket ? recv(in_.fd, buf, n, MSG_DONTWAIT) : read(in_.fd, buf, n);
    if (r > 0) return static_cast<long>(r);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    hung_ = true;  // end of file, EIO from a pty whose other side closed, a reset
    return -1;
  }

  long write_some(const uint8_t* buf, std::size_t n) override {
    if (hung_) return -1;
    ssize_t r =
        out_.socket ? send(out_.fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_.fd, buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    hung_ = true;  // EPIPE, EIO, ECONNRESET
    return -1;
  }

  bool carrier() override {
    if (hung_) return false;
    pollfd p[2] = {{in_.fd, POLLIN | POLLRDHUP, 0}, {out_.fd, 0, 0}};
    int n = out_.fd == in_.fd ? 1 : 2;
    if (poll(p, static_cast<nfds_t>(n), 0) > 0) {
      for (int i = 0; i < n; ++i) {
        if (p[i].revents & kHungUp) hung_ = true;
      }
    }
    return !hung_;
  }

  bool poll_tells_all() const override { return one_file_; }

  bool carrier_seen(int events) override {
    if (!one_file_) return carrier();
    if (events & kHungUp) hung_ = true;
    return !hung_;
  }

  void drop_dtr() override {
    // Only the caller's own telnet socket can be hung up from here; on a pty, a pipe or a
    // BBS's relay the door can only end the call.
    if (shut_down_ && in_.socket) shutdown(in_.fd, SHUT_RDWR);
  }

  int poll_fd() const override { return in_.fd; }

  int window_rows() const override {
    // The BBS (or the pty layer in front of it) sets a pty's size from the caller's window.
    for (int fd : {in_.fd, out_.fd}) {
      winsize ws{};
      if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
        return ws.ws_row;
      }
    }
    return 0;
  }

  void release() override {
    if (released_) return;
    released_ = true;
    for (const SavedModes& s : saved_) {
      if (s.fd >= 0) tcsetattr(s.fd, TCSANOW, &s.modes);
    }
    if (in_.restore_flags >= 0) fcntl(in_.fd, F_SETFL, in_.restore_flags);
    if (out_.restore_flags >= 0 && out_.fd != in_.fd) fcntl(out_.fd, F_SETFL, out_.restore_flags);
    put_back_nodelay(out_);
  }

 private:
  static constexpr int kHungUp = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

  End in_, out_;
  bool shut_down_;
  bool one_file_;
  SavedModes saved_[2];
  bool hung_ = false;
  bool released_ = false;
};

bool is_dev_null(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

// A descriptor that can carry a caller: a terminal, a pipe or a socket, open for `need`
// (O_RDONLY for input, O_WRONLY for output).
bool usable_end(int fd, int need, struct stat& st) {
  if (fd < 0 || fstat(fd, &st) != 0 || is_dev_null(st)) return false;
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return false;
  int mode = fl & O_ACCMODE;
  if (mode != O_RDWR && mode != need) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd);
}

// A non-blocking descriptor of the same file. A fresh open of /proc/self/fd/N leaves the BBS's
// own open file untouched; where that is refused, the flag is set here and put back at release.
End nonblocking_end(int fd, int mode, bool socket) {
  End e;
  e.socket = socket;
  if (socket) {  // every call passes MSG_DONTWAIT
    e.fd = fd;
    return e;
  }
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int again = open(path, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (again >= 0) {
    e.fd = again;
    e.owned = true;
    return e;
  }
  e.fd = fd;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && !(fl & O_NONBLOCK) && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0) {
    e.restore_flags = fl;
  }
  return e;
}

// Raw mode on a terminal, as a door needs it: every key as typed, no echo, no signals from
// Ctrl-C, no Ctrl-S freeze, output bytes unchanged.
bool make_raw(int fd, termios& found) {
  if (tcgetattr(fd, &found) != 0) return false;
  termios raw = found;
  cfmakeraw(&raw);
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

std::string terminal_kind(int fd) {
  char name[64];
  if (ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0) {
    return "pty";
  }
  return "terminal";
}

}  // namespace

bool line_fd_is_socket(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::unique_ptr<LineDevice> open_socket_line(int fd, bool raw_telnet) {
  if (!line_fd_is_socket(fd)) return nullptr;
  End e{fd, true, true, -1};
  End out{fd, true, false, -1};
  return std::make_unique<StreamLine>(e, out, raw_telnet, true);
}

std::unique_ptr<LineDevice> open_stdio_line(int in_fd, int out_fd, bool raw_telnet,
                                            std::string* kind) {
  struct stat si, so;
  if (!usable_end(in_fd, O_RDONLY, si) || !usable_end(out_fd, O_WRONLY, so)) return nullptr;
  bool in_tty = isatty(in_fd), out_tty = isatty(out_fd);
  End in = nonblocking_end(in_fd, O_RDONLY, S_ISSOCK(si.st_mode));
  End out = nonblocking_end(out_fd, O_WRONLY, S_ISSOCK(so.st_mode));
  // A terminal or a socket as both standard input and output is one file; two pipes are not.
  const bool one_file = !S_ISFIFO(si.st_mode) && si.st_dev == so.st_dev && si.st_ino == so.st_ino;
  auto line = std::make_unique<StreamLine>(in, out, raw_telnet, one_file);
  termios found;
  if (in_tty && make_raw(in_fd, found)) line->keep_modes(in_fd, found);
  bool same_tty = in_tty && out_tty && si.st_rdev == so.st_rdev;
  if (out_tty && !same_tty && make_raw(out_fd, found)) line->keep_modes(out_fd, found);
  if (kind) {
    if (in_tty) {
      *kind = terminal_kind(in_fd);
    } else if (S_ISSOCK(si.st_mode)) {
      *kind = "socket";
    } else {
      *kind = "pipe";
    }
  }
  return line;
}

void let_go_of_socket(int fd, int in_fd, int out_fd) {
  if (fd <= 2 || !line_fd_is_socket(fd) || same_open_file(fd, in_fd) ||
      same_open_file(fd, out_fd)) {
    return;
  }
  close(fd);
}

std::string stdio_line_gone(int in_fd, int out_fd) {
  const struct {
    int fd;
    const char* name;
  } ends[] = {{in_fd, "standard input"}, {out_fd, "standard output"}};
  for (const auto& e : ends) {
    struct stat st;
    if (e.fd < 0 || fstat(e.fd, &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    // A terminal that has been hung up answers every terminal request with EIO; a device that
    // never was a terminal answers ENOTTY.
    termios t;
    if (tcgetattr(e.fd, &t) != 0 && errno == EIO) {
      return std::string(e.name) + " is a terminal whose caller has hung up (EIO)";
    }
  }
  return "";
}

bool stdin_is_terminal() {
  return isatty(0) == 1;
}

}  // namespace zando::platform
