// The caller's line as the serial driver sees it: a byte channel that never blocks, with the
// carrier and clear-to-send lines and a way to hang up. Real lines are a serial device, the
// standard input/output the BBS handed over, or an inherited socket; tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zando::platform {

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // Bytes waiting, without blocking: the count read, 0 when none waits, -1 when the line is
  // gone (end of file, EIO, hang-up).
  virtual long read_some(uint8_t* buf, std::size_t n) = 0;
  // Writes without blocking: the count taken (0 when the line cannot take more now), -1 when
  // the line is gone (EPIPE, EIO, reset).
  virtual long write_some(const uint8_t* buf, std::size_t n) = 0;
  // Carrier detect; a line without modem lines reports true until it is seen to hang up.
  virtual bool carrier() = 0;
  // Clear to send, checked before each byte on a serial device.
  virtual bool clear_to_send() { return true; }
  // Hang up (drop DTR, shut a socket down); the door calls it once.
  virtual void drop_dtr() {}
  // Descriptor that becomes readable when input (or a hang-up) arrives, or -1.
  virtual int poll_fd() const { return -1; }
  // True when a poll of poll_fd() for POLLIN | POLLRDHUP shows all that carrier() looks at: the
  // line is one file (a socket, a terminal), so a wait on it ends at once on a hang-up.
  virtual bool poll_tells_all() const { return false; }
  // The carrier from the events such a poll has just returned, when it shows all; else the line
  // is looked at again.
  virtual bool carrier_seen(int events) {
    (void)events;
    return carrier();
  }
  // The height of the caller's window when the line is a terminal that knows it, else 0.
  virtual int window_rows() const { return 0; }
  // Put the line back as it was found (terminal modes) at the end of the program.
  virtual void release() {}
};

}  // namespace zando::platform
