// Where the door meets what is around it when the BBS hands it more than one line, or a line
// whose caller has already gone. WWIV's STDIO mode relays the caller over a pty while the
// caller's own socket stays open and is named on DOOR32.SYS line 2; a caller can hang up in the
// first milliseconds, before the door has read its line. Each door here is started by hand, with
// exactly the descriptors such a BBS leaves it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "kit/files.h"

namespace zando::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The door copied into a scratch game directory, started with `line` as its standard
// input/output and, when extra >= 0, that descriptor at number `extra_at`; no controlling
// terminal, standard error to /dev/null.
class HandStartedDoor {
 public:
  HandStartedDoor() {
    fs::copy_file(ZANDO_BINARY, dir_.file("zando"));
    fs::permissions(dir_.file("zando"), fs::perms::owner_all);
  }
  ~HandStartedDoor() {
    if (pid_ > 0 && exit_code_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const testing::TempDir& dir() const { return dir_; }

  void start(const std::vector<std::string>& args, int line, int extra = -1, int extra_at = -1) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setsid();
      int null_fd = open("/dev/null", O_RDWR);
      dup2(line, 0);
      dup2(line, 1);
      dup2(null_fd, 2);
      if (extra >= 0) {
        dup2(extra, extra_at);
        close_range(3, static_cast<unsigned>(extra_at - 1), 0);
        close_range(static_cast<unsigned>(extra_at + 1), ~0U, 0);
      } else {
        close_range(3, ~0U, 0);
      }
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      std::vector<std::string> all{"./zando"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv("./zando", argv.data());
      _exit(127);
    }
  }

  // The exit code, or -1 while the door still runs after `limit`.
  int wait_exit(Millis limit) {
    if (exit_code_ >= 0) return exit_code_;
    const auto until = Clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      if (Clock::now() >= until) return -1;
      std::this_thread::sleep_for(Millis(5));
    }
  }

 private:
  testing::TempDir dir_;
  pid_t pid_ = -1;
  int exit_code_ = -1;  // not yet reaped
};

// Everything `fd` delivers until `text` is among it or `limit` passes.
std::string read_until(int fd, const std::string& text, Millis limit) {
  std::string got;
  const auto until = Clock::now() + limit;
  while (got.find(text) == std::string::npos && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

constexpr const char* kMenu = "please pick a display mode";

// A BBS relays the caller over a pty and leaves another connection open as a socket that
// DOOR32.SYS names. --stdio keeps the call on standard input/output; without it the socket is
// the caller's line, as it is for every BBS that hands its socket over.
TEST(Seams, StdioKeepsTheCallOnStandardInputOutputWhateverLineTwoSays) {
  struct Case {
    bool stdio;
    bool menu_on_pty;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.stdio ? "--stdio" : "without --stdio");
    HandStartedDoor door;
    testing::write_file(door.dir().file("DOOR32.SYS"),
                        door32_sys(0, "7", "Seams BBS", "Jane Doe", "JANE"));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::vector<std::string> args{"--door32=" + door.dir().path()};
    if (c.stdio) args.push_back("--stdio");
    door.start(args, slave, sv[1], 7);
    close(slave);
    close(sv[1]);
    const int caller = c.menu_on_pty ? master : sv[0];
    const int other = c.menu_on_pty ? sv[0] : master;
    std::string seen = read_until(caller, kMenu, Millis(8000));
    EXPECT_NE(seen.find(kMenu), std::string::npos) << seen;
    EXPECT_EQ(read_until(other, kMenu, Millis(300)).find(kMenu), std::string::npos)
        << "the menu reached the other descriptor too";
    if (c.stdio) {
      // The connection the door does not serve is not held open by it either: once the host
      // lets go of it, the far end sees it close.
      pollfd p{sv[0], POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 2000), 1);
      char b;
      EXPECT_EQ(read(sv[0], &b, 1), 0) << "the door still holds the socket it does not use";
    }
    close(sv[0]);  // the caller hangs up on both
    close(master);
    EXPECT_EQ(door.wait_exit(Millis(5000)), 0);
  }
}

// A caller who hangs up before the door has read its line (a pty whose other side is gone by
// the time the door starts) ends the call as a hang-up does, at once and with exit code 0, and
// the error log says what the door saw, not that a serial driver is missing.
TEST(Seams, LineGoneBeforeTheDoorStartsIsLoggedAsAHangUp) {
  HandStartedDoor door;
  testing::write_file(door.dir().file("DOOR.SYS"), door_sys("JOHN SMITH"));
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  close(master);  // the caller is gone
  door.start({"/S" + door.dir().path()}, slave);
  close(slave);
  EXPECT_EQ(door.wait_exit(Millis(3000)), 0) << "the door waited on a start-up error";
  const std::string log = testing::read_file(door.dir().file("zandodor.ERR"));
  EXPECT_NE(log.find("Caller gone before the door started"), std::string::npos) << log;
  EXPECT_NE(log.find("standard input is a terminal whose caller has hung up"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("ERROR 31"), std::string::npos) << log;
  EXPECT_EQ(log.find("FOSSIL"), std::string::npos) << log;
}

}  // namespace
}  // namespace zando::e2e
