// The operator's side of a remote call, end to end: the real door with a caller on a line of its
// own (a second pty on standard input/output, or a socket handed over as a BBS relay hands it)
// while the tmux pane is the operator's terminal. The operator sees the two status rows and
// works the function keys; the caller's bytes are collected and must never carry the status
// line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "kit/caller.h"
#include "kit/caller_screen.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "kit/tmux_session.h"

namespace zando {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TmuxSession;

// The second row of the status line, fixed whatever the call.
const char kKeysRow[] =
    " [F7] Less Time   [F8] More Time                     [F9] Hang Up   [F10] Exit";

// The first status row up to the minutes text: a blank and the name from column 1, " Remote
// Video: ANSI" (19 characters) from column 40 - 19 / 2 = 31, " Time: " from column 65.
std::string name_row_prefix(const std::string& name) {
  std::string row = " " + name;
  row.resize(30, ' ');
  row += " Remote Video: ANSI";
  row.resize(64, ' ');
  return row + " Time: ";
}

// The minutes text of the first status row (columns 72 to 77), or NaN when the row does not
// hold one.
double minutes_shown(const std::string& row) {
  if (row.size() < 77 || row.compare(64, 7, " Time: ") != 0) return NAN;
  std::string text = row.substr(71, 6);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() ? v : NAN;
}

// CPU time (user and system) the process has used so far, in seconds; NaN when it is gone.
double cpu_seconds(int pid) {
  std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return NAN;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string f;
  long ticks = 0;
  for (int n = 3; n <= 15 && fields >> f; ++n) {
    if (n >= 14) ticks += std::stol(f);  // fields 14 and 15: utime and stime
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

enum class LineKind { kPty, kSocket };

// The caller's end of the line: bytes the door sends are collected by a reader thread and shown
// on the caller's screen, keys are written back. Every descriptor is close-on-exec so the tmux
// server never holds one.
class CallerLine : public testing::Caller {
 public:
  CallerLine(LineKind kind, const TempDir& dir) : kind_(kind) {
    if (kind == LineKind::kPty) {
      master_ = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
      slave_path_ = ptsname(master_);
      // Held open so the master never reads EIO before the door opens its side.
      slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      start_reader(master_);
    } else {
      socket_path_ = dir.file("caller.sock");
      listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
      if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          listen(listen_, 1) != 0) {
        close(listen_);
        listen_ = -1;
      }
    }
  }

  ~CallerLine() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    for (int fd : {master_, slave_, listen_, conn_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool ready() const { return kind_ == LineKind::kPty ? slave_ >= 0 : listen_ >= 0; }

  // The part of the pane command that gives the door this line.
  std::string door_command(const std::string& args) const {
    if (kind_ == LineKind::kPty) {
      return "./zando " + args + " <" + slave_path_ + " >" + slave_path_;
    }
    // socat connects and then becomes the door, the connection on descriptor 3.
    return "socat UNIX-CONNECT:" + socket_path_ + " EXEC:\"./zando " + args +
           "\",nofork,fdin=3,fdout=3";
  }

  // Socket lines: waits for the door's connection.
  bool accept_door() {
    if (kind_ == LineKind::kPty) return true;
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_ < 0) return false;
    start_reader(conn_);
    return true;
  }

  void send(const std::string& bytes) {
    int fd = kind_ == LineKind::kPty ? master_ : conn_;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  std::string received() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

  void type(std::string_view keys) override { send(std::string(keys)); }
  testing::Rows screen() const override {
    const std::string all = received();
    screen_.feed(std::string_view(all).substr(fed_));
    fed_ = all.size();
    return screen_.text();
  }
  std::string dump() const override {
    std::string out = "--- caller's screen ---\n";
    for (const std::string& r : screen()) out += r + "\n";
    return out + "--- bytes received ---\n" + testing::show(received()) + "\n";
  }

  // Waits until the bytes received so far hold `text`.
  bool wait_for_bytes(const std::string& text, std::chrono::milliseconds timeout = 5000ms) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
      if (received().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

 private:
  void start_reader(int fd) {
    reader_ = std::thread([this, fd] {
      char buf[4096];
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
          if (kind_ == LineKind::kSocket) return;  // the door closed its end
          std::this_thread::sleep_for(20ms);
          continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        received_.append(buf, static_cast<size_t>(n));
      }
    });
  }

  bool poll_until(const std::function<bool(const testing::Rows&)>& ready,
                  std::chrono::milliseconds timeout) override {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
      if (ready(screen())) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  LineKind kind_;
  int master_ = -1, slave_ = -1, listen_ = -1, conn_ = -1;
  std::string slave_path_, socket_path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::string received_;
  mutable testing::CallerScreen screen_{25, 80};
  mutable std::size_t fed_ = 0;  // bytes of received_ already on the screen
};

bool have_socat() {
  return !testing::run_command("command -v socat").empty();
}

// DOOR32.SYS as Synchronet writes it: standard I/O gives comm type 0 and handle -1, socket I/O
// comm type 2 and the socket's descriptor. 30 minutes left make an allowance of 28.
std::string door32(LineKind kind) {
  std::string head = kind == LineKind::kPty ? "0\r\n-1\r\n" : "2\r\n3\r\n";
  return head + "38400\r\nTest BBS\r\n7\r\nJohn Smith\r\nJoe\r\n100\r\n30\r\n1\r\n1\r\n";
}

// One remote call: the game directory, the caller's line and the operator's pane.
class RemoteCall {
 public:
  RemoteCall(LineKind kind, const std::string& args, bool with_door32 = true) : line_(kind, dir_) {
    std::filesystem::copy_file(ZANDO_BINARY, dir_.file("zando"));
    if (with_door32) testing::write_file(dir_.file("DOOR32.SYS"), door32(kind));
    if (!line_.ready()) return;
    pane_ = std::make_unique<TmuxSession>(dir_.path(), line_.door_command(args));
    started_ = line_.accept_door();
  }

  bool started() const { return started_; }
  CallerLine& caller() { return line_; }
  TmuxSession& op() { return *pane_; }
  std::string row(int n) {
    auto rows = pane_->screen();
    return n <= static_cast<int>(rows.size()) ? rows[n - 1] : std::string();
  }

  // Waits until screen row n satisfies pred.
  template <typename Pred>
  bool wait_row(int n, Pred pred, std::chrono::milliseconds timeout = 5000ms) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
      if (pred(row(n))) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The caller picks ANSI colour at the display-mode menu and waits at the title screen.
  void to_title_screen() {
    ASSERT_NO_FATAL_FAILURE(line_.pick_mode());
    ASSERT_TRUE(pane_->wait_for("almost any other key to begin")) << pane_->dump();
  }

 private:
  TempDir dir_;
  CallerLine line_;
  std::unique_ptr<TmuxSession> pane_;
  bool started_ = false;
};

const char kF10Bytes[] =
    "\x1b[1;1H\x1b[2J\x1b[H"
    "The SysOp has terminated this program.\r\n"
    "Please standby as control returns to the BBS.";

class OperatorConsole : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    if (GetParam() == LineKind::kSocket && !have_socat()) GTEST_SKIP() << "socat is not installed";
  }
};

// The status rows stand on rows 24 and 25 of the operator's terminal in yellow on blue; the
// operator's keys send the caller nothing; F10 sends the caller its two lines and ends the
// door with exit code 0.
TEST_P(OperatorConsole, StatusRowsStayOnTheOperatorsTerminalAndF10EndsTheCall) {
  RemoteCall call(GetParam(), "--door32");
  ASSERT_TRUE(call.started());
  call.to_title_screen();
  call.caller().leave_title();
  ASSERT_TRUE(call.op().wait_for("Enter your move")) << call.op().dump();
  ASSERT_TRUE(call.caller().wait_for_bytes("Enter your move"));

  EXPECT_EQ(call.row(25), kKeysRow);
  std::string name_row = call.row(24);
  EXPECT_EQ(name_row.substr(0, 71), name_row_prefix("John Smith")) << call.op().dump();
  double minutes = minutes_shown(name_row);
  EXPECT_GT(minutes, 27.0) << name_row;
  EXPECT_LE(minutes, 28.0) << name_row;
  // Yellow (bright 33) on blue (44), on the status rows only.
  auto coloured = call.op().screen_with_colours();
  ASSERT_GE(coloured.size(), 25u);
  for (int r : {23, 24}) {
    EXPECT_NE(coloured[r].find("\x1b[93m"), std::string::npos) << coloured[r];
    EXPECT_NE(coloured[r].find("\x1b[44m"), std::string::npos) << coloured[r];
  }
  EXPECT_EQ(coloured[22].find("\x1b[44m"), std::string::npos) << coloured[22];

  // Waiting for the caller costs nothing: the door blocks until a key or its next deadline.
  int pid = call.op().pane_pid();
  double cpu_before = cpu_seconds(pid);
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds(pid) - cpu_before, 0.2) << "the door spins while it waits";

  std::size_t mark = call.caller().received().size();
  call.op().send({"F2", "F7", "F2", "F8", "F2", "F2", "F10"});
  EXPECT_EQ(call.op().wait_exit(), 0) << call.op().dump();
  ASSERT_TRUE(call.caller().wait_for_bytes("control returns to the BBS."));
  std::string all = call.caller().received();
  EXPECT_EQ(all.substr(mark), kF10Bytes);
  for (const char* text : {"[F2] toggle", "[F7] Less Time", "Time:", "Remote Video", "F10"}) {
    EXPECT_EQ(all.find(text), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, OperatorConsole,
                         ::testing::Values(LineKind::kPty, LineKind::kSocket),
                         [](const auto& info) {
                           return info.param == LineKind::kPty ? "SecondPty" : "Socket";
                         });

// F7 and F8 take and give a minute only when the call has an allowance; every status key
// redraws the rows, so F2 brings back the name row that the title screen's prompt covered.
struct MinutesCase {
  const char* name;
  const char* args;
  bool door32;
  const char* shown_name;
  double lo, hi;  // the minutes shown at the start
  double f7_change;
};

class OperatorMinutes : public ::testing::TestWithParam<MinutesCase> {};

TEST_P(OperatorMinutes, F7AndF8MoveTheMinutesShown) {
  const MinutesCase& c = GetParam();
  RemoteCall call(LineKind::kPty, c.args, c.door32);
  ASSERT_TRUE(call.started());
  call.to_title_screen();
  // Neither call says how long the caller's screen is, nor does the caller's pty: the prompt on
  // the caller's 24th row covers the start of the name row.
  std::string row = call.row(24);
  ASSERT_EQ(row.rfind("Press \"I\" for instructions", 0), 0u) << call.op().dump();
  double start = minutes_shown(row);
  ASSERT_GT(start, c.lo) << row;
  ASSERT_LE(start, c.hi) << row;

  auto name_row = [&](const std::string& r) {
    return r.rfind(" " + std::string(c.shown_name), 0) == 0;
  };
  std::size_t mark = call.caller().received().size();
  call.op().send({"F7"});
  if (c.f7_change != 0) {
    ASSERT_TRUE(call.wait_row(24, name_row)) << call.op().dump();
    EXPECT_NEAR(minutes_shown(call.row(24)), start + c.f7_change, 0.15) << call.row(24);
  }
  call.op().send({"F8", "F8", "F2"});
  ASSERT_TRUE(call.wait_row(24, [&](const std::string& r) {
    return name_row(r) && std::fabs(minutes_shown(r) - (start - c.f7_change)) <= 0.15;
  })) << call.op().dump();
  EXPECT_EQ(call.row(24).substr(0, 71), name_row_prefix(c.shown_name));
  EXPECT_EQ(call.row(25), kKeysRow);

  call.op().send({"F10"});
  EXPECT_EQ(call.op().wait_exit(), 0) << call.op().dump();
  ASSERT_TRUE(call.caller().wait_for_bytes("control returns to the BBS."));
  EXPECT_EQ(call.caller().received().substr(mark), kF10Bytes);
}

INSTANTIATE_TEST_SUITE_P(Calls, OperatorMinutes,
                         ::testing::Values(
                             // DOOR32.SYS with 30 minutes left: an allowance of 28 minutes.
                             MinutesCase{"Allowance", "--door32", true, "John Smith", 27.0, 28.0,
                                         -1.0},
                             // No drop file and no /Z: no allowance; the count runs from 24 hours.
                             MinutesCase{"NoAllowance", "/9 /N:Joe_Caller /C1", false, "Joe Caller",
                                         1439.0, 1440.0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// F9 hangs up on the caller: a burst of 8 to 22 random characters (codes 33 to 254), a bell,
// and the end of the door with exit code 0.
TEST(OperatorHangUp, F9SendsNoiseAndABellAndEndsTheDoor) {
  RemoteCall call(LineKind::kPty, "--door32");
  ASSERT_TRUE(call.started());
  call.to_title_screen();
  std::size_t mark = call.caller().received().size();
  call.op().send({"F9"});
  EXPECT_EQ(call.op().wait_exit(), 0) << call.op().dump();
  ASSERT_TRUE(call.caller().wait_for_bytes("\x07"));
  std::string tail = call.caller().received().substr(mark);
  ASSERT_GE(tail.size(), 9u) << tail;
  ASSERT_LE(tail.size(), 23u) << tail;
  EXPECT_EQ(tail.back(), '\x07');
  for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
    auto b = static_cast<unsigned char>(tail[i]);
    EXPECT_GE(b, 33) << i;
    EXPECT_LE(b, 254) << i;
  }
}

// A caller who stays silent hears a bell after one minute and is ended one minute later with a
// bell and a line end; the door then exits with 0. Takes two minutes of real time, so it runs
// only on request (--gtest_also_run_disabled_tests).
TEST(OperatorTimeOut, DISABLED_SilentCallerIsEndedAfterTwoMinutes) {
  RemoteCall call(LineKind::kPty, "--door32");
  ASSERT_TRUE(call.started());
  ASSERT_TRUE(call.caller().wait_for_bytes("ANSI Monochrome\r\n\r\n"));
  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::size_t mark = call.caller().received().size();
  ASSERT_TRUE(call.caller().wait_for_bytes("\x07", 70s));
  double bell = seconds();
  EXPECT_NEAR(bell, 60.0, 1.0);
  EXPECT_EQ(call.caller().received().substr(mark), "\x07");
  ASSERT_EQ(call.op().wait_exit(70s), 0) << call.op().dump();
  double end = seconds();
  EXPECT_NEAR(end, 120.0, 1.5);
  EXPECT_EQ(call.caller().received().substr(mark), "\x07\x07\r\n");
  std::printf("bell after %.2f s, end after %.2f s\n", bell, end);
}

}  // namespace
}  // namespace zando
