// The real lines, on descriptors made here: which line INTINIT chooses for each F option with
// and without a handed-over line, bytes both ways over a socket, pipes and ptys, terminal modes
// and a TCP connection's setting put back at the end, hang-up seen as carrier loss, and finding
// the operator's own terminal.
#include "platform/lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/async.h"
#include "serial/serial_test_support.h"

namespace zando {
namespace {

using testing::B;
using testing::SerialTest;
using testing::show;

struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;
};

class RealLines : public SerialTest {
 protected:
  RealLines() {
    door().ZEB_LOCAL = false;
    signal(SIGPIPE, SIG_IGN);  // as the door's own start does
  }
  ~RealLines() override {
    reset_serial();  // the line lets go of the descriptors before they are closed
    for (int fd : owned_) close(fd);
  }

  int keep(int fd) {
    owned_.push_back(fd);
    return fd;
  }
  void close_now(int fd) {
    owned_.erase(std::remove(owned_.begin(), owned_.end(), fd), owned_.end());
    close(fd);
  }

  Pty pty() {
    Pty p;
    char name[64] = {};
    EXPECT_EQ(openpty(&p.master, &p.slave, name, nullptr, nullptr), 0);
    keep(p.master);
    keep(p.slave);
    p.name = name;
    return p;
  }
  // A socket pair: the door's end (given to INTINIT, which takes it over) and the caller's.
  void socket_pair(int& door_end, int& caller_end) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door_end = sv[0];
    caller_end = keep(sv[1]);
  }
  // Standard input/output that cannot carry a caller.
  void no_standard_io() {
    int n = keep(open("/dev/null", O_RDWR));
    set_standard_io(n, n);
  }
  // A socket pair's door end handed over as the caller's line (standard input/output carrying
  // none), and INTINIT's result for it.
  uint8_t open_socket_line(int& door_end, int& caller_end) {
    socket_pair(door_end, caller_end);
    no_standard_io();
    door().ZEB_SOCKETFD = door_end;
    return INTINIT();
  }
  // Pipes handed over as standard input/output (the caller writes in[1] and reads out[0]), and
  // INTINIT's result for them.
  uint8_t open_pipe_line(int (&in)[2], int (&out)[2]) {
    if (pipe(in) != 0 || pipe(out) != 0) return 255;
    for (int fd : {in[0], in[1], out[0], out[1]}) keep(fd);
    set_standard_io(in[0], out[1]);
    return INTINIT();
  }

  // What fd holds now, waiting up to a second for the first byte (a pty passes bytes on a
  // moment later).
  static std::string read_now(int fd) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    int wait_ms = 1000;
    while (poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      wait_ms = 0;
    }
    return got;
  }

  // The keys have reached the door's side of a pty.
  static void wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 1000);
  }

 private:
  std::vector<int> owned_;
};

// --- Which line INTINIT chooses ---

enum class Handed { kNone, kSocket, kPipes, kNotASocket };

struct InitCase {
  const char* name;
  uint8_t foss_init;
  Handed handed;
  uint8_t result;
  ZEB_COMMODE mode;
  const char* cstr_start;
};

class Choice : public RealLines, public ::testing::WithParamInterface<InitCase> {};

TEST_P(Choice, IntinitOpensTheExpectedLine) {
  const InitCase& c = GetParam();
  Pty device = pty();
  door().ZEB_COMDEVICE[0] = device.name;
  door().FOSS_INIT = c.foss_init;
  int door_end = -1, caller_end = -1;
  switch (c.handed) {
    case Handed::kNone:
      no_standard_io();
      break;
    case Handed::kSocket:
      no_standard_io();
      socket_pair(door_end, caller_end);
      door().ZEB_SOCKETFD = door_end;
      break;
    case Handed::kPipes: {
      int in[2], out[2];
      ASSERT_EQ(pipe(in), 0);
      ASSERT_EQ(pipe(out), 0);
      for (int fd : {in[0], in[1], out[0], out[1]}) keep(fd);
      set_standard_io(in[0], out[1]);
      break;
    }
    case Handed::kNotASocket: {
      no_standard_io();
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      keep(p[0]);
      keep(p[1]);
      door().ZEB_SOCKETFD = p[0];
      break;
    }
  }
  EXPECT_EQ(INTINIT(), c.result);
  EXPECT_EQ(door().ZEB_CMODE, c.mode);
  EXPECT_EQ(door().ZEB_CSTR.str().rfind(c.cstr_start, 0), 0u) << door().ZEB_CSTR.str();
  EXPECT_EQ(exit_chain_size(), c.result == 0 ? 1u : 0u);
  if (door_end >= 0 && door().ZEB_CMODE != COM_FOSSIL) keep(door_end);  // not taken over
}

INSTANTIATE_TEST_SUITE_P(
    Serial, Choice,
    ::testing::Values(
        InitCase{"F0Socket", 0, Handed::kSocket, 0, COM_FOSSIL, " Socket "},
        InitCase{"F0Pipes", 0, Handed::kPipes, 0, COM_FOSSIL, " Standard I/O (pipe)"},
        InitCase{"F0Nothing", 0, Handed::kNone, 0, COM_INTERNAL, " Internal Comm Active"},
        InitCase{"F0NamedDescriptorNotASocket", 0, Handed::kNotASocket, 0, COM_INTERNAL,
                 " Internal Comm Active"},
        InitCase{"F1Socket", 1, Handed::kSocket, 0, COM_INTERNAL, " Internal Comm Active"},
        InitCase{"F1Pipes", 1, Handed::kPipes, 0, COM_INTERNAL, " Internal Comm Active"},
        InitCase{"F2Socket", 2, Handed::kSocket, 0, COM_FOSSIL, " Socket "},
        InitCase{"F2Pipes", 2, Handed::kPipes, 0, COM_FOSSIL, " Standard I/O (pipe)"},
        InitCase{"F2Nothing", 2, Handed::kNone, 31, COM_NONE, " No Comm"},
        InitCase{"F4Socket", 4, Handed::kSocket, 0, COM_FOSSIL, " Socket "},
        InitCase{"F4Nothing", 4, Handed::kNone, 0, COM_INTERNAL, " Internal Comm Active"}),
    [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

// No usable handed-over line and no serial device asked for (no F-, no /I, no device in the
// settings file for the port): error 31, and the default device (often the system console) is
// left alone.
TEST_F(RealLines, NoSerialDeviceUnlessAsked) {
  for (uint16_t port : {0, 1}) {
    reset_serial();
    no_standard_io();
    door().ZEB_PORTNUM = port;
    door().ZEB_COMDEVICE[port ^ 1] = "/dev/null";  // another port's device is no request
    EXPECT_EQ(INTINIT(), 31);
    EXPECT_EQ(door().ZEB_CMODE, COM_NONE);
    EXPECT_EQ(exit_chain_size(), 0u);
    door().ZEB_COMDEVICE = {};
  }
}

TEST_F(RealLines, SerialDeviceThatCannotBeOpenedIsError31) {
  no_standard_io();
  door().ZEB_COMDEVICE[0] = "/nonexistent/ttyS0";
  EXPECT_EQ(INTINIT(), 31);
  EXPECT_EQ(door().ZEB_CMODE, COM_NONE);

  reset_serial();
  no_standard_io();
  door().ZEB_COMDEVICE[0] = "/dev/null";  // not a terminal
  EXPECT_EQ(INTINIT(), 31);
  EXPECT_EQ(exit_chain_size(), 0u);
}

TEST_F(RealLines, PortNumberPicksTheMappedDevice) {
  no_standard_io();
  Pty com3 = pty();
  door().ZEB_PORTNUM = 2;
  door().ZEB_COMDEVICE[0] = "/nonexistent/ttyS0";
  door().ZEB_COMDEVICE[2] = com3.name;
  ASSERT_EQ(INTINIT(), 0);
  send("3");
  FLUSHOUTPUT();
  EXPECT_EQ(read_now(com3.master), "3");
}

// --- A socket ---

TEST_F(RealLines, SocketCarriesKeysBothWaysAndPeerCloseIsCarrierLoss) {
  int door_end, caller;
  ASSERT_EQ(open_socket_line(door_end, caller), 0);
  EXPECT_EQ(door().ZEB_CSTR.str(), " Socket " + std::to_string(door_end));
  const std::string keys = B({0xFF, 0xFB, 0x01}) + "hi\r\n";
  ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  EXPECT_EQ(drain(), "hi\r");
  send(B({'o', 'k', 0xFF}));
  FLUSHOUTPUT();
  EXPECT_EQ(show(read_now(caller)), show(B({'o', 'k', 0xFF})));  // a relay doubles nothing
  EXPECT_TRUE(CARRIER());
  close_now(caller);
  EXPECT_FALSE(CARRIER());
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(RealLines, WriteToAClosedSocketEndsTheProgram) {
  int door_end, caller;
  ASSERT_EQ(open_socket_line(door_end, caller), 0);
  close_now(caller);
  EXPECT_TRUE(times_out([] {
    send(std::string(2000, 'x'));
    FLUSHOUTPUT();  // as before every wait
  }));
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(RealLines, RawTelnetSocketNegotiatesDoublesIacAndHangsUp) {
  int door_end, caller;
  door().ZEB_TELNET = true;
  ASSERT_EQ(open_socket_line(door_end, caller), 0);
  EXPECT_EQ(door().ZEB_CSTR.str(), " Telnet socket " + std::to_string(door_end));
  send(B({'a', 0xFF}));
  FLUSHOUTPUT();
  // WILL ECHO, WILL SUPPRESS-GO-AHEAD, then the text with 0xFF doubled.
  EXPECT_EQ(show(read_now(caller)), show(B({0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03, 'a', 0xFF, 0xFF})));
  DROPCARRIER();
  char b;
  EXPECT_EQ(recv(caller, &b, 1, MSG_DONTWAIT), 0);  // shut down: the caller's end sees the end
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(RealLines, RelaySocketStaysOpenOnDropCarrier) {
  int door_end, caller;
  ASSERT_EQ(open_socket_line(door_end, caller), 0);
  DROPCARRIER();
  char b;
  EXPECT_EQ(recv(caller, &b, 1, MSG_DONTWAIT), -1);  // nothing to read, nothing closed
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(RealLines, TcpConnectionSendsEachWriteAtOnceAndIsPutBackAtTheEnd) {
  // Nagle's algorithm would hold the second write of a screen until the caller acknowledged
  // the first; a BBS that keeps its own descriptor of the connection finds it as it was.
  for (int found : {0, 1}) {
    SCOPED_TRACE(found ? "found on" : "found off");
    reset_serial();
    clear_exit_chain();
    int listener = keep(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int caller = keep(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int door_end = accept(listener, nullptr, nullptr);
    ASSERT_GE(door_end, 0);
    int bbs_copy = keep(dup(door_end));  // the BBS's own descriptor of the connection
    ASSERT_EQ(setsockopt(door_end, IPPROTO_TCP, TCP_NODELAY, &found, sizeof found), 0);
    auto nodelay = [bbs_copy] {
      int on = -1;
      socklen_t n = sizeof on;
      EXPECT_EQ(getsockopt(bbs_copy, IPPROTO_TCP, TCP_NODELAY, &on, &n), 0);
      return on != 0;
    };
    no_standard_io();
    door().ZEB_SOCKETFD = door_end;
    ASSERT_EQ(INTINIT(), 0);
    EXPECT_TRUE(nodelay());
    send("hello");
    FLUSHOUTPUT();
    EXPECT_EQ(read_now(caller), "hello");
    run_exit_chain();
    EXPECT_EQ(nodelay(), found != 0);
  }
}

TEST_F(RealLines, ExitActionSendsWhatIsLeftAndF4LetsGoOfTheLine) {
  for (uint8_t foss : {0, 4}) {
    SCOPED_TRACE(foss);
    reset_serial();
    clear_exit_chain();
    int door_end, caller;
    door().FOSS_INIT = foss;
    ASSERT_EQ(open_socket_line(door_end, caller), 0);
    send("bye");
    run_exit_chain();
    EXPECT_EQ(read_now(caller), "bye");
    send("late");  // after the exit action nothing more goes out
    FLUSHOUTPUT();
    char b;
    // F@: the door's end is closed (the caller's end reads the end); otherwise still open.
    EXPECT_EQ(recv(caller, &b, 1, MSG_DONTWAIT), foss == 4 ? 0 : -1);
  }
}

// --- Pipes and ptys as standard input/output ---

TEST_F(RealLines, PipesCarryKeysAndAClosedWriterIsCarrierLoss) {
  int in[2], out[2];
  ASSERT_EQ(open_pipe_line(in, out), 0);
  ASSERT_EQ(write(in[1], "y\n", 2), 2);
  send("Bet?");
  FLUSHOUTPUT();
  EXPECT_EQ(read_now(out[0]), "Bet?");
  close_now(in[1]);
  EXPECT_EQ(drain(), "y\r");
  EXPECT_FALSE(CARRIER());
}

TEST_F(RealLines, ClosedReaderOfStandardOutputIsCarrierLoss) {
  int in[2], out[2];
  ASSERT_EQ(open_pipe_line(in, out), 0);
  EXPECT_TRUE(CARRIER());
  close_now(out[0]);
  EXPECT_FALSE(CARRIER());
  EXPECT_TRUE(times_out([] {
    send("x");
    FLUSHOUTPUT();
  }));
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

TEST_F(RealLines, PtyAsStandardIoIsRawWhileTheDoorRunsAndPutBackAtTheEnd) {
  Pty p = pty();
  termios before{};
  ASSERT_EQ(tcgetattr(p.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  set_standard_io(p.slave, p.slave);
  ASSERT_EQ(INTINIT(), 0);
  EXPECT_EQ(door().ZEB_CSTR.str(), " Standard I/O (pty)");
  termios during{};
  ASSERT_EQ(tcgetattr(p.slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(during.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(during.c_oflag & OPOST);

  ASSERT_EQ(write(p.master, "d\r", 2), 2);
  wait_readable(p.slave);
  EXPECT_EQ(drain(), "d\r");  // the CR arrives as typed, not turned into LF
  send("a\nb");
  FLUSHOUTPUT();
  EXPECT_EQ(read_now(p.master), "a\nb");  // no CR added on the way out

  run_exit_chain();
  termios after{};
  ASSERT_EQ(tcgetattr(p.slave, &after), 0);
  EXPECT_TRUE(same_modes(before, after));
}

TEST_F(RealLines, ClosedPtyMasterIsCarrierLoss) {
  Pty p = pty();
  set_standard_io(p.slave, p.slave);
  ASSERT_EQ(INTINIT(), 0);
  EXPECT_TRUE(CARRIER());
  close_now(p.master);
  EXPECT_FALSE(CARRIER());
  EXPECT_TRUE(door().ZEB_CDLOST);
}

// --- A wait's poll of the line standing for the carrier check ---

// The events a wait's poll of the line (bytes and hang-ups) returns now.
short wait_poll(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 ? p.revents : 0;
}

TEST_F(RealLines, AWaitsPollOfASocketShowsTheCallersHangUp) {
  int door_end, caller;
  ASSERT_EQ(open_socket_line(door_end, caller), 0);
  platform::LineDevice* line = current_line();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->poll_tells_all());
  EXPECT_TRUE(line->carrier_seen(wait_poll(line->poll_fd())));
  close_now(caller);
  EXPECT_FALSE(line->carrier_seen(wait_poll(line->poll_fd())));
}

TEST_F(RealLines, AWaitsPollOfAPtyAsStandardIoShowsTheHangUp) {
  Pty p = pty();
  set_standard_io(p.slave, p.slave);
  ASSERT_EQ(INTINIT(), 0);
  platform::LineDevice* line = current_line();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->poll_tells_all());
  close_now(p.master);
  EXPECT_FALSE(line->carrier_seen(wait_poll(line->poll_fd())));
}

TEST_F(RealLines, OnPipesTheLineIsLookedAtAfterAWaitsPoll) {
  // The reader of standard output gone shows on no poll of standard input.
  int in[2], out[2];
  ASSERT_EQ(open_pipe_line(in, out), 0);
  platform::LineDevice* line = current_line();
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->poll_tells_all());
  close_now(out[0]);
  const short seen = wait_poll(line->poll_fd());
  EXPECT_EQ(seen, 0);
  EXPECT_FALSE(line->carrier_seen(seen));
}

// --- A pty as the serial device (F-) ---

TEST_F(RealLines, PtyAsSerialDevice) {
  no_standard_io();
  Pty p = pty();
  termios before{};
  ASSERT_EQ(tcgetattr(p.slave, &before), 0);
  door().ZEB_COMDEVICE[0] = p.name;
  door().FOSS_INIT = 1;
  ASSERT_EQ(INTINIT(), 0);
  EXPECT_EQ(door().ZEB_CMODE, COM_INTERNAL);
  EXPECT_TRUE(CARRIER());  // no modem lines: carrier and CTS count as present

  const std::string keys = B({0xFF, 0xFB, 0x01, '\r', '\n'});
  ASSERT_EQ(write(p.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  wait_readable(p.slave);
  EXPECT_EQ(show(drain()), show(keys));  // a serial line passes every byte as it came
  send("hi\n");
  FLUSHOUTPUT();
  EXPECT_EQ(read_now(p.master), "hi\n");

  int64_t t0 = host.clock.ticks;
  DROPCARRIER();
  EXPECT_EQ(host.clock.ticks - t0, 36);

  run_exit_chain();
  termios after{};
  ASSERT_EQ(tcgetattr(p.slave, &after), 0);
  before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);  // closing must not hang the caller up
  EXPECT_TRUE(same_modes(before, after));
}

TEST_F(RealLines, SerialDeviceHangUpIsCarrierLoss) {
  no_standard_io();
  Pty p = pty();
  door().ZEB_COMDEVICE[0] = p.name;
  door().FOSS_INIT = 1;
  ASSERT_EQ(INTINIT(), 0);
  close_now(p.master);
  EXPECT_FALSE(CARRIER());
}

// --- The operator's terminal ---

TEST(OperatorTty, IsTheControllingTerminalOnlyWhenItIsNotTheCallersLine) {
  int caller_m, caller_s, other_m, other_s;
  ASSERT_EQ(openpty(&caller_m, &caller_s, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&other_m, &other_s, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fails = 0;
    setsid();
    if (platform::open_operator_tty(caller_s, caller_s).in != -1) fails |= 1;  // no terminal
    if (ioctl(caller_s, TIOCSCTTY, 0) != 0) _exit(100);
    if (platform::open_operator_tty(caller_s, caller_s).in != -1) fails |= 2;
    if (platform::open_operator_tty(-1, caller_s).in != -1) fails |= 4;
    platform::OperatorTty t = platform::open_operator_tty(other_s, other_s);
    if (t.in < 0 || t.out < 0 || t.in == t.out) fails |= 8;
    _exit(fails);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {caller_m, caller_s, other_m, other_s}) close(fd);
}

}  // namespace
}  // namespace zando
