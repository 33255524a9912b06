// The real door on a real line, driven from the caller's side (see door_process.h).
#include "kit/door_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kit/caller_screen.h"

namespace zando::testing {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, because poll takes a negative timeout as "wait forever". The cast truncates, so
// 0.9 ms left already counts as expired.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void set_nonblocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Columns before byte offset `at` of a UTF-8 row.
int columns_before(const std::string& row, std::size_t at) {
  int n = 0;
  for (std::size_t i = 0; i < at && i < row.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so a character counts once, at
    // its lead byte.
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Bytes made readable in a failure message.
std::string escaped(std::string_view bytes) {
  std::string out;
  // Read as unsigned, so that bytes of 128 and more fall into the \xNN branch instead of turning
  // negative.
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c >= 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Gives -1 where the system has no pidfds or the call fails; the waits below then fall back to
// short sleeps between checks.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Waits for a child for at most `timeout`; true once it was reaped into *status.
bool reap_within(pid_t pid, int pidfd, Millis timeout, int* status) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Asked before the deadline is looked at, so even a zero timeout reaps a child that has
    // already ended.
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    int left = ms_left(deadline);
    if (left == 0) return false;
    // A pidfd becomes readable when the process ends, so one sleep may cover all the time left.
    // Without it the child is checked about every 5 ms.
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, left);
    } else {
      poll(nullptr, 0, std::min(left, 5));
    }
  }
}

}  // namespace

const char* line_name(DoorLine line) {
  switch (line) {
    case DoorLine::kPty:
      return "Pty";
    case DoorLine::kSocket:
      return "Socket";
    case DoorLine::kSerial:
      return "Serial";
  }
  return "?";
}

void PrintTo(DoorLine line, std::ostream* os) {
  *os << line_name(line);
}

// Prepares the directories and the line but starts nothing; start() does that, once per object. A
// failure throws nothing here: it leaves its text in error_, and start() then refuses to run.
DoorProcess::DoorProcess(Options options)
    : options_(std::move(options)),
      screen_(
          std::make_unique<CallerScreen>(options_.rows, options_.cols, options_.home_on_erase)) {
  if (options_.game_dir.empty()) {
    own_game_dir_ = std::make_unique<TempDir>();
    game_dir_ = own_game_dir_->path();
  } else {
    game_dir_ = options_.game_dir;
  }
  // By default the node's directory lies inside the game directory under the node's name, so
  // several nodes can share one game directory.
  node_dir_ = options_.node_dir.empty() ? game_dir_ + "/" + options_.node_name : options_.node_dir;
  std::error_code ec;
  fs::create_directories(node_dir_, ec);
  const std::string program = game_dir_ + "/zando";
  // Nodes sharing a game directory share its one copy of the binary.
  if (options_.binary.empty() ||
      (!fs::exists(program, ec) && !fs::copy_file(options_.binary, program, ec))) {
    error_ = "cannot copy the door's binary from '" + options_.binary + "'";
    return;
  }
  if (!options_.instructions.empty() &&
      !fs::copy_file(options_.instructions, node_dir_ + "/zando.INS", ec)) {
    error_ = "cannot copy the instructions from '" + options_.instructions + "'";
    return;
  }
  open_line();
}

DoorProcess::~DoorProcess() {
  // Once reaped, the number may belong to another process, so only an unreaped door is killed. The
  // kill comes before the line is closed.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    reap_within(pid_, pidfd_, Millis(5000), &status_);
  }
  if (socat_pid_ > 0) {
    kill(socat_pid_, SIGTERM);
    int st;
    if (!reap_within(socat_pid_, -1, Millis(2000), &st)) {
      kill(socat_pid_, SIGKILL);
      reap_within(socat_pid_, -1, Millis(2000), &st);
    }
  }
  for (int fd : {caller_fd_, door_side_fd_, pidfd_, socat_log_fd_, tcp_listen_fd_}) {
    if (fd >= 0) close(fd);
  }
  // On a pty or socketpair both members hold the same descriptor, which the loop above has closed;
  // a second close could hit a descriptor opened since.
  if (child_fd_ >= 0 && child_fd_ != door_side_fd_) close(child_fd_);
}

// Sets caller_fd_ to the test's end and child_fd_ to the end the door inherits. TCP gets its
// caller's end only after the start, in connect_tcp(), and on a serial line the door opens
// serial_device_ itself, so child_fd_ stays unset.
bool DoorProcess::open_line() {
  switch (options_.line) {
    case DoorLine::kPty: {
      winsize ws{};
      ws.ws_row = static_cast<unsigned short>(options_.rows);
      ws.ws_col = static_cast<unsigned short>(options_.cols);
      int master = -1, slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
      }
      // Close-on-exec keeps other programs started by the test from inheriting either end, which
      // would hold the line open after a hang-up. The copies that dup2 makes in the door's process
      // do not carry the flag.
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      // A full line must give EAGAIN instead of blocking, since type() then reads the door's
      // output and tries again.
      set_nonblocking(master);
      caller_fd_ = master;
      // The slave stays open here too: its settings are read before and after the run, and
      // its input queue tells when the door has read what was typed.
      child_fd_ = door_side_fd_ = slave;
      return true;
    }
    case DoorLine::kSocket: {
      if (options_.tcp) return open_tcp();
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error_ = std::string("socketpair: ") + std::strerror(errno);
        return false;
      }
      if (options_.socket_send_buffer > 0) {
        int size = options_.socket_send_buffer;
        // Set on the door's end, so it bounds how much the door can send while the caller is not
        // reading.
        setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      }
      set_nonblocking(sv[0]);
      caller_fd_ = sv[0];
      child_fd_ = door_side_fd_ = sv[1];
      return true;
    }
    case DoorLine::kSerial:
      return start_socat();
  }
  return false;
}

// The test's listening socket on a free loopback port (unless the start command listens).
bool DoorProcess::open_tcp() {
  if (options_.tcp_connect_port > 0) {
    tcp_port_ = options_.tcp_connect_port;
    return true;
  }
  // sin_port stays 0, which lets the kernel choose a free port; getsockname reads the chosen
  // number back for tcp_port_.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error_ = std::string("tcp listen: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  tcp_listen_fd_ = fd;
  tcp_port_ = ntohs(a.sin_port);
  return true;
}

// After the start: the caller's end of the connection, accepted from the start command or made
// to its port (retried while it is not listening yet).
bool DoorProcess::connect_tcp() {
  // Runs only after the fork, because the start command is the other end. Ten seconds cover both
  // directions: accepting in steps of 50 ms, or connecting with a 50 ms pause after each refusal.
  auto deadline = Clock::now() + Millis(10000);
  while (caller_fd_ < 0 && ms_left(deadline) > 0) {
    if (tcp_listen_fd_ >= 0) {
      pollfd p{tcp_listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) caller_fd_ = accept4(tcp_listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } else {
      // Each attempt takes a new socket, because the state of a socket after a failed connect is
      // not something to rely on.
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(tcp_port_));
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        caller_fd_ = fd;
      } else {
        close(fd);
        poll(nullptr, 0, 50);
      }
    }
  }
  // One connection is all a run uses, so listening ends here, whether or not a caller's end was
  // obtained.
  if (tcp_listen_fd_ >= 0) close(tcp_listen_fd_);
  tcp_listen_fd_ = -1;
  if (caller_fd_ < 0) {
    error_ = "no TCP connection from or to the start command on port " + std::to_string(tcp_port_);
    return false;
  }
  set_nonblocking(caller_fd_);
  return true;
}

// A null-modem cable: socat joins two ptys; the door opens the first as its COM port and the
// test holds the second. socat names them on its log, which is read here.
bool DoorProcess::start_socat() {
  int logpipe[2];
  if (pipe2(logpipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // A session of its own keeps keyboard signals from the test's terminal, such as Ctrl-C, away
    // from socat.
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(logpipe[1], 2);
    // Drops every descriptor but the standard three; a copy of another door's line held by socat
    // would keep that line from closing.
    close_range(3, ~0U, 0);
    execlp("socat", "socat", "-d", "-d", "PTY,rawer", "PTY,rawer", static_cast<char*>(nullptr));
    _exit(127);
  }
  socat_pid_ = pid;
  // With the parent's write end closed, the read below sees end of file as soon as socat exits,
  // for instance when it is not installed, instead of waiting out the 5 s.
  close(logpipe[1]);
  // The read end stays open until the end: socat logs its exit there too.
  socat_log_fd_ = logpipe[0];
  std::string log;
  std::vector<std::string> ptys;
  auto deadline = Clock::now() + Millis(5000);
  while (ptys.size() < 2 && ms_left(deadline) > 0) {
    pollfd p{socat_log_fd_, POLLIN, 0};
    if (poll(&p, 1, ms_left(deadline)) <= 0) break;
    char buf[512];
    ssize_t n = read(socat_log_fd_, buf, sizeof buf);
    if (n <= 0) break;
    log.append(buf, static_cast<std::size_t>(n));
    // The whole log is scanned again after each read, because a line may arrive in pieces. Only a
    // line with its newline counts: "PTY is /dev/pts/7\n" gives "/dev/pts/7", the part after the 7
    // characters of "PTY is ".
    ptys.clear();
    for (std::size_t at = log.find("PTY is "); at != std::string::npos;
         at = log.find("PTY is ", at + 1)) {
      std::size_t end = log.find('\n', at);
      if (end == std::string::npos) break;
      ptys.push_back(log.substr(at + 7, end - at - 7));
    }
  }
  if (ptys.size() < 2) {
    error_ = "socat did not make its two ptys (is socat installed?): " + log;
    return false;
  }
  serial_device_ = ptys[0];
  caller_fd_ = open(ptys[1].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (caller_fd_ < 0) {
    error_ = "cannot open " + ptys[1] + ": " + std::strerror(errno);
    return false;
  }
  termios t;
  if (tcgetattr(caller_fd_, &t) == 0) {
    // Raw mode keeps the terminal layer from echoing the door's bytes back to it and from
    // translating carriage returns and line feeds.
    cfmakeraw(&t);
    tcsetattr(caller_fd_, TCSANOW, &t);
  }
  return true;
}

void DoorProcess::write_node_file(const std::string& name, const std::string& bytes) const {
  write_file(node_dir_ + "/" + name, bytes);
}
void DoorProcess::write_game_file(const std::string& name, const std::string& bytes) const {
  write_file(game_dir_ + "/" + name, bytes);
}
std::string DoorProcess::read_node_file(const std::string& name) const {
  return read_file(node_dir_ + "/" + name);
}
std::string DoorProcess::read_game_file(const std::string& name) const {
  return read_file(game_dir_ + "/" + name);
}
bool DoorProcess::node_file_exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(node_dir_ + "/" + name, ec);
}

bool DoorProcess::start(const std::vector<std::string>& args) {
  const bool tcp = options_.line == DoorLine::kSocket && options_.tcp;
  // On TCP a missing caller's end is normal at this point, as the connection is made after the
  // fork; on the other lines it means that open_line() did not succeed.
  if (!error_.empty() || (caller_fd_ < 0 && !tcp)) {
    if (error_.empty()) error_ = "no line";
    return false;
  }
  if (pid_ > 0) {
    error_ = "started twice";
    return false;
  }
  // Descriptors 0 to 2 are given to /dev/null and the output files in the child, so a socket
  // placed there would collide with them.
  if (options_.line == DoorLine::kSocket && options_.socket_fd < 3) {
    error_ = "the socket's descriptor number must be 3 or more";
    return false;
  }
  // Everything the child needs is made before the fork.
  const std::string program = game_dir_ + "/" + options_.program;
  const std::string work = work_dir();
  const bool on_stdio = options_.socket_on_stdio;
  const bool wrapped = !options_.wrapper.empty();
  // The wrapper's words come first, then the program, then its arguments: {"strace", "-f"} runs
  // "strace -f <program> <args>".
  std::vector<std::string> argv_text = options_.wrapper;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change from here until the exec.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = output_path("stdout");
  const std::string err_path = output_path("stderr");
  const DoorLine line = options_.line;
  const int target = options_.socket_fd;
  const int child_fd = child_fd_;
  const bool controlling = options_.controlling_terminal;
  const bool hung_up_early = options_.hung_up_before_start;

  // Taken before the fork, so start_to_first_byte() includes the time to fork and load the
  // program.
  started_ = Clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Blocked and ignored signals survive an exec, so the door would otherwise inherit whatever
    // the test process has set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A blocked signal stays pending, and both the block and the pending signal survive the exec.
    // The door thus begins with a SIGHUP waiting, delivered once it unblocks the signal.
    if (hung_up_early) {
      sigset_t hup;
      sigemptyset(&hup);
      sigaddset(&hup, SIGHUP);
      sigprocmask(SIG_BLOCK, &hup, nullptr);
      kill(getpid(), SIGHUP);
    }
    if (line == DoorLine::kPty && controlling) {
      // The pty becomes standard input/output/error and the controlling terminal.
      if (login_tty(child_fd) != 0) _exit(126);
      close_range(3, ~0U, 0);
    } else if (line == DoorLine::kPty) {
      // Standard input/output/error only: a new session without a controlling terminal.
      setsid();
      for (int fd = 0; fd <= 2; ++fd) {
        if (dup2(child_fd, fd) < 0) _exit(126);
      }
      close_range(3, ~0U, 0);
    } else {
      // No controlling terminal: the door must never find the test's own terminal.
      setsid();
      int in = open("/dev/null", O_RDONLY);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (tcp) {
        close_range(3, ~0U, 0);
      } else if (line == DoorLine::kSocket && on_stdio) {
        dup2(child_fd, 0);
        dup2(child_fd, 1);
        close_range(3, ~0U, 0);
      } else if (line == DoorLine::kSocket) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand. In the other case the copy comes without it.
        if (child_fd == target) {
          fcntl(target, F_SETFD, 0);
        } else if (dup2(child_fd, target) < 0) {
          _exit(126);
        }
        // Closes everything around the target: with 5, these are 3 to 4 and 6 upwards. With 3, the
        // first range would be 3 to 2, which the kernel rejects without closing anything.
        close_range(3, static_cast<unsigned>(target - 1), 0);
        close_range(static_cast<unsigned>(target + 1), ~0U, 0);
      } else {
        close_range(3, ~0U, 0);
      }
    }
    // The child's own failures show up in exit_code(): 125 for the directory, 126 for the
    // descriptors, 127 for the exec. _exit skips the test process's exit handlers and buffered
    // output, of which the child holds copies.
    if (chdir(work.c_str()) != 0) _exit(125);
    unsetenv("ZEBLOG");
    if (wrapped) {
      // Searches PATH, since a wrapper is usually a bare name such as "env"; the door itself is
      // run by its exact path.
      execvp(argv[0], argv.data());
    } else {
      execv(program.c_str(), argv.data());
    }
    _exit(127);
  }
  pid_ = pid;
  pidfd_ = open_pidfd(pid);
  if (tcp) return connect_tcp();
  return true;
}

void DoorProcess::type(std::string_view bytes) {
  if (caller_fd_ < 0) {
    ADD_FAILURE() << "typed after the line was hung up";
    return;
  }
  // The 5 s cover the whole text, not each write. A write may take only part of it, so the
  // accepted bytes are cut off the front and the rest is offered again.
  auto deadline = Clock::now() + Millis(5000);
  while (!bytes.empty()) {
    ssize_t n = write(caller_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "the line refused the caller's bytes: " << std::strerror(errno);
      return;
    }
    if (ms_left(deadline) == 0) {
      ADD_FAILURE() << "the door did not take the caller's bytes for 5 s";
      return;
    }
    // Keep reading so that a door waiting to send can go on and read.
    pump(Millis(5));
  }
}

// Waits between pieces so that the door meets them in separate reads, as when a key's escape
// sequence is torn apart on the line. There is no wait after the last piece. On serial and TCP
// lines the wait is only a 50 ms pause.
void DoorProcess::type_split(const std::vector<std::string>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      EXPECT_TRUE(wait_taken()) << "the door did not read piece " << i;
    }
    type(pieces[i]);
  }
}

// Asks the test's own copy of the door's descriptor, which shares the door's input queue. Gives -1
// where the test holds no such copy, as on serial and TCP lines.
int DoorProcess::unread_for_door() const {
  int n = 0;
  if (door_side_fd_ < 0 || ioctl(door_side_fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

// True means an empty queue on a pty or socketpair; on serial and TCP it only means that 50 ms
// went by. An empty queue shows that the door has read the bytes, not that it has acted on them,
// hence settle().
bool DoorProcess::wait_taken(Millis timeout) {
  if (options_.line == DoorLine::kSerial || options_.tcp) {
    // Bytes pass through socat (or the kernel's TCP queues) first: no queue here tells what
    // the door has read.
    pump(Millis(50));
    return true;
  }
  auto deadline = Clock::now() + timeout;
  // A pty moves written bytes to the slave's queue a moment later; let them get there.
  if (options_.line == DoorLine::kPty) pump(Millis(5));
  for (;;) {
    int n = unread_for_door();
    if (n == 0) return true;
    if (n < 0 || ms_left(deadline) == 0) return false;
    // Reads the caller's side while waiting, or a door stuck sending into a full line would never
    // get to its input.
    pump(Millis(2));
  }
}

// The extra moment passes even when the bytes were not taken; the result tells only whether they
// were.
bool DoorProcess::settle(Millis moment) {
  bool taken = wait_taken();
  pump(moment);
  return taken;
}

// Every received byte goes both into the raw record, which wait_for_bytes() searches, and into the
// screen model, so the two stay in step.
void DoorProcess::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!have_first_byte_) {
    have_first_byte_ = true;
    first_byte_ = Clock::now();
  }
  received_.append(bytes);
  screen_->feed(bytes);
}

// Lasts the full `wait` even when data comes early, and goes on past it while more is ready to
// read. pump(Millis(0)) therefore takes in what has already arrived without sleeping.
void DoorProcess::pump(Millis wait) {
  auto deadline = Clock::now() + wait;
  for (;;) {
    if (caller_fd_ < 0 || caller_gone_) {
      // Sleeps out the time on a dead line too; otherwise the loops that call this would spin.
      int left = ms_left(deadline);
      if (left > 0) poll(nullptr, 0, left);
      return;
    }
    pollfd p{caller_fd_, POLLIN, 0};
    int r = poll(&p, 1, ms_left(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    // Data goes before the hang-up: poll can report both at once, and the door's last output must
    // be read before the line is given up.
    if (p.revents & POLLIN) {
      char buf[65536];
      ssize_t n = read(caller_fd_, buf, sizeof buf);
      if (n > 0) {
        feed(std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    }
    // End of file, EIO or a hang-up without data: nothing more will come on this line.
    caller_gone_ = true;
  }
}

// Checks `ready` against freshly read output at least once, even with a zero timeout.
bool DoorProcess::wait_until(const std::function<bool()>& ready, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pump(Millis(0));
    if (ready()) return true;
    if (ms_left(deadline) == 0) return false;
    // An ended door sends nothing more, so waiting out the timeout is pointless. 20 ms are allowed
    // for bytes still on their way, and then the last look decides.
    if (!running()) {
      pump(Millis(20));
      return ready();
    }
    // Slices of at most 50 ms let poll_exit() notice the door's end soon after it happens.
    pump(Millis(std::min(ms_left(deadline), 50)));
    if (ready()) return true;
    poll_exit();
  }
}

bool DoorProcess::poll_until(const std::function<bool(const Rows&)>& ready, Millis timeout) {
  return wait_until([&] { return ready(screen()); }, timeout);
}

// `from` is an offset into everything received so far, so a caller can ignore earlier matches by
// passing the size noted before it typed. The bound check matters because substr throws for an
// offset beyond the end.
bool DoorProcess::wait_for_bytes(std::string_view bytes, std::size_t from, Millis timeout) {
  return wait_until(
      [&] {
        return from <= received_.size() &&
               std::string_view(received_).substr(from).find(bytes) != std::string_view::npos;
      },
      timeout);
}

// Needs one whole pause without a byte. The deadline is looked at only between pauses, so with a
// pause of 100 ms and a timeout of 1000 ms the answer may take about 1100 ms.
bool DoorProcess::wait_quiet(Millis quiet, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t before = received_.size();
    pump(quiet);
    if (received_.size() == before) return true;
    if (ms_left(deadline) == 0) return false;
  }
}

Rows DoorProcess::screen() const {
  return screen_->text();
}

std::string DoorProcess::row(int y) const {
  return rtrim(screen_->row(y));
}

int DoorProcess::fg(int x, int y) const {
  return screen_->fg(x, y);
}

// Columns count from 1, and 0 means not found. The byte offset is turned into a column: in "│ Bet"
// the frame takes 3 bytes, so "Bet" starts at byte 4 but in column 3.
int DoorProcess::find(int y, std::string_view text) const {
  std::string r = screen_->row(y);
  std::size_t at = r.find(text);
  return at == std::string::npos ? 0 : columns_before(r, at) + 1;
}

std::string DoorProcess::text_at(int x, int y, int len) const {
  std::string r = screen_->row(y), out;
  int col = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    // The column moves on only at lead bytes, so a character's remaining bytes share its column
    // and are copied with it. With x 3 and len 2, columns 3 and 4 are kept and the loop stops at
    // 5.
    if ((static_cast<unsigned char>(r[i]) & 0xC0) != 0x80) ++col;
    if (col >= x + len) break;
    if (col >= x) out += r[i];
  }
  return out;
}

std::string DoorProcess::dump() const {
  std::string out = "--- caller's screen (" + std::string(line_name(options_.line)) + ") ---\n";
  int y = 1;
  for (const std::string& r : screen()) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", y++);
    out += num + r + "\n";
  }
  std::size_t from = received_.size() > 400 ? received_.size() - 400 : 0;
  out += "--- last bytes received ---\n" + escaped(std::string_view(received_).substr(from)) + "\n";
  // On a pty the door's standard error is the line itself and is already part of the output above;
  // only the other lines write it to a file.
  if (options_.line != DoorLine::kPty) {
    std::string err = door_stderr();
    if (!err.empty()) out += "--- door's standard error ---\n" + err + "\n";
  }
  return out;
}

int DoorProcess::unread_for_caller() const {
  int n = 0;
  if (caller_fd_ < 0 || ioctl(caller_fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

void DoorProcess::close_caller() {
  if (caller_fd_ >= 0) close(caller_fd_);
  // The -1 makes a later type() fail the test, makes pump() merely sleep, and keeps the destructor
  // from closing the number again.
  caller_fd_ = -1;
}

void DoorProcess::hang_up() {
  // Noted before the line is closed, so that the time up to the door's exit includes the closing
  // itself.
  hung_up_ = Clock::now();
  have_hang_up_ = true;
  close_caller();
  if (options_.line == DoorLine::kSerial && socat_pid_ > 0) {
    // socat closes the door's side of the cable as it ends: the device hangs up.
    kill(socat_pid_, SIGTERM);
    int st;
    // If socat has not ended within 2 s its number is kept, and the destructor finishes the job.
    if (reap_within(socat_pid_, -1, Millis(2000), &st)) socat_pid_ = -1;
  }
}

// Sets the same mark as hang_up(), so hang_up_to_exit() measures from whichever of the two came
// last.
void DoorProcess::send_signal(int sig) {
  hung_up_ = Clock::now();
  have_hang_up_ = true;
  if (running()) kill(pid_, sig);
}

// Once reaped_ is set, the process number is no longer waited for or killed. ended_ is the moment
// the test noticed the end, which can be a polling step later than the end itself.
void DoorProcess::note_end() {
  reaped_ = true;
  if (!have_end_) {
    have_end_ = true;
    ended_ = Clock::now();
  }
}

void DoorProcess::poll_exit() {
  if (pid_ <= 0 || reaped_) return;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) note_end();
}

// A door killed by a signal gives 128 plus its number, as shells do: SIGHUP (1) gives 129. Before
// the door is reaped the answer is -1, so wait_exit() returns -1 on a timeout.
int DoorProcess::exit_code() const {
  if (!reaped_) return -1;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

int DoorProcess::wait_exit(Millis timeout) {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      poll_exit();
      if (reaped_ || ms_left(deadline) == 0) break;
      if (pidfd_ >= 0) {
        // Keep reading the caller's side meanwhile, so a door that is still sending can go on;
        // the pidfd wakes this at once when the door ends.
        pollfd p[2] = {{pidfd_, POLLIN, 0}, {caller_gone_ ? -1 : caller_fd_, POLLIN, 0}};
        // poll ignores a negative descriptor and leaves its revents at 0, so a line that is gone
        // cannot wake this loop over and over.
        poll(p, 2, std::min(ms_left(deadline), 50));
        if (p[1].revents) pump(Millis(0));
      } else {
        pump(Millis(std::min(ms_left(deadline), 5)));
      }
    }
  }
  return exit_code();
}

Millis DoorProcess::hang_up_to_exit() const {
  if (!have_hang_up_ || !have_end_) return Millis(-1);
  return std::chrono::duration_cast<Millis>(ended_ - hung_up_);
}

Millis DoorProcess::start_to_first_byte() const {
  if (!have_first_byte_) return Millis(-1);
  return std::chrono::duration_cast<Millis>(first_byte_ - started_);
}

// Works after the door has ended too, because the test keeps the slave side open; the settings the
// door left behind can then be compared with those before the start.
bool DoorProcess::pty_modes(termios& out) const {
  return options_.line == DoorLine::kPty && door_side_fd_ >= 0 &&
         tcgetattr(door_side_fd_, &out) == 0;
}

// Hidden files of this node in the game directory, so that nodes sharing it keep theirs apart.
std::string DoorProcess::output_path(const char* stream) const {
  return game_dir_ + "/." + options_.node_name + "-" + stream;
}

std::string DoorProcess::door_stdout() const {
  return read_file(output_path("stdout"));
}
std::string DoorProcess::door_stderr() const {
  return read_file(output_path("stderr"));
}

std::vector<std::string> under_strace(const std::vector<std::string>& strace_options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // LeakSanitizer cannot work in a traced process, so leak checks are turned off. The option goes
  // last because a later setting overrides an earlier one, while the test's other options stay in
  // force.
  std::vector<std::string> w = {
      "env", "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0", "strace"};
  w.insert(w.end(), strace_options.begin(), strace_options.end());
  return w;
}

// GCC announces the address sanitizer by a macro, Clang through __has_feature, so both ways are
// asked. The nested #if keeps __has_feature(...) away from preprocessors that do not know it.
bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace zando::testing
