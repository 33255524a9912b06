// A serial device as the caller's line: the COM port of a real modem or null-modem cable (or a
// pty standing in for one). Reads and writes never block; the modem lines come from TIOCMGET.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lines.h"

namespace zando::platform {
namespace {

class SerialDevice final : public LineDevice {
 public:
  SerialDevice(int fd, const termios& found) : fd_(fd), found_(found) {}
  ~SerialDevice() override {
    release();
    close(fd_);
  }

  long read_some(uint8_t* buf, std::size_t n) override {
    if (hung_) return -1;
    ssize_t r = read(fd_, buf, n);
    if (r > 0) return static_cast<long>(r);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    hung_ = true;  // end of file or EIO: the device hung up
    return -1;
  }

  long write_some(const uint8_t* buf, std::size_t n) override {
    if (hung_) return -1;
    ssize_t r = write(fd_, buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EAGAIN || errno == EINTR) return 0;
    hung_ = true;
    return -1;
  }

  bool carrier() override {
    if (hung_ || hangup_seen()) return false;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;  // no modem lines: present until hang-up
    return (bits & TIOCM_CD) != 0;
  }

  bool clear_to_send() override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CTS) != 0;
  }

  void drop_dtr() override {
    int bits = TIOCM_DTR | TIOCM_RTS;
    [[maybe_unused]] int r = ioctl(fd_, TIOCMBIC, &bits);
  }

  int poll_fd() const override { return fd_; }

  void release() override {
    if (released_) return;
    released_ = true;
    // Closing must not hang the caller up: the BBS takes the call back.
    termios back = found_;
    back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd_, TCSANOW, &back);
  }

 private:
  bool hangup_seen() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hung_ = true;
    return hung_;
  }

  int fd_;
  termios found_;
  bool hung_ = false;
  bool released_ = false;
};

}  // namespace

std::unique_ptr<LineDevice> open_serial_device(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    if (error) *error = errno;
    close(fd);
    return nullptr;
  }
  // Raw input as the UART delivered it; c_cflag (speed, size, parity, CTS/RTS) stays as found,
  // except that closing no longer hangs up.
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (error) *error = errno;
    close(fd);
    return nullptr;
  }
  if (error) *error = 0;
  return std::make_unique<SerialDevice>(fd, found);
}

}  // namespace zando::platform
