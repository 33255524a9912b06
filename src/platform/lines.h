// The real lines to the caller, each a LineDevice that never blocks: a serial device through
// termios, and the line the BBS handed over (an inherited socket, or standard input/output).
// Also the checks main needs to find the operator's own terminal beside the caller's line.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"

namespace zando::platform {

// A serial device (a COM port) for the door: opened non-blocking and never as the controlling
// terminal, input raw (no echo, no line editing, no signal or flow-control characters), speed
// and format left as the BBS set them. Carrier is DCD and clear-to-send is CTS; a device
// without modem lines (a pty) has both until it hangs up. Hanging up clears DTR and RTS. At
// release the settings found are put back, without hang-up-on-close, so the caller stays
// connected for the BBS. Null when the device cannot be opened or is not a terminal; *error
// then holds the errno.
std::unique_ptr<LineDevice> open_serial_device(const std::string& path, int* error = nullptr);

// True when fd is open in this process and is a socket.
bool line_fd_is_socket(int fd);

// An inherited socket as the caller's line; the line owns fd from now on and closes it when
// destroyed. raw_telnet: the socket is the caller's own telnet connection, so hanging up
// shuts it down (on a BBS's relay socket the door can only end the call).
std::unique_ptr<LineDevice> open_socket_line(int fd, bool raw_telnet);

// Standard input/output (or the given pair) as the caller's line. Null when they are not a
// usable line: either is closed, /dev/null, a regular file or a directory, or not open for
// the right direction. A terminal is put in raw mode until release(); the descriptors are
// reopened non-blocking so the BBS's own open files keep their flags. *kind names what was
// found: "pty", "terminal", "pipe", "socket" or "device". When standard input is a socket
// and raw_telnet is set, hanging up shuts that socket down.
std::unique_ptr<LineDevice> open_stdio_line(int in_fd, int out_fd, bool raw_telnet,
                                            std::string* kind = nullptr);

// Closes an inherited socket that is not the caller's line (a host that relays the caller over
// standard input/output may leave the caller's own connection open in the door): the door then
// holds no connection it does not serve. A descriptor that is also standard input/output, or
// no socket at all, is left alone.
void let_go_of_socket(int fd, int in_fd, int out_fd);

// What the door sees of standard input/output (or the given pair) when they were the caller's
// line but the caller has already gone: a terminal whose other side hung up, before the door read
// a byte of it. Empty when neither is such a line.
std::string stdio_line_gone(int in_fd, int out_fd);

// fd_a and fd_b are open on the same file or terminal.
bool same_open_file(int fd_a, int fd_b);

// Standard input is a terminal.
bool stdin_is_terminal();

// The operator's terminal during a remote call: the controlling terminal (/dev/tty), opened
// afresh, when there is one and it is not the same device as caller_in or caller_out (pass -1
// for a descriptor that is not the caller's). in and out are separate descriptors the caller
// of this function owns; both -1 when there is no such terminal.
struct OperatorTty {
  int in = -1;
  int out = -1;
};
OperatorTty open_operator_tty(int caller_in = 0, int caller_out = 1);

}  // namespace zando::platform
