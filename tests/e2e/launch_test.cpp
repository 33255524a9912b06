// The door started the ways a sysop or a BBS may start it on Linux: installed deep in a long
// path, on a terminal that goes away without a signal, with a command line it refuses while the
// caller is on its standard input/output, with no line the BBS handed over and no serial device
// asked for, with a hang-up that came before it was running, and with the operator's Ctrl-Backslash
// typed while it exits. Each must end with the door's own exit code, keep its files where the
// sysop put them and send the caller nothing that is not the game.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

namespace fs = std::filesystem;

// Curses needs to know the terminal the door is started on.
void use_xterm() {
  setenv("TERM", "xterm", 1);
}

// Every regular file below `root`, as paths.
std::vector<std::string> files_below(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec)) out.push_back(it->path().string());
  }
  return out;
}

// CPU seconds (user and system) of the children reaped so far.
double children_cpu() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A door installed in a directory whose path is longer than 120 characters keeps every file it
// makes inside that directory, reads the settings file beside it, and plays a whole game that
// enters the hall of fame.
TEST(Launch, DoorInstalledInALongPathKeepsItsFilesThere) {
  TempDir root;
  std::string dir = root.path() + "/home/sysop/bbs/xtrn/card-games/five-card-draw-poker";
  while (dir.size() <= 130) dir += "/zando-door-1.9a";
  ASSERT_TRUE(fs::create_directories(dir));
  DoorProcess::Options o = door_options(DoorLine::kPty, true);
  o.game_dir = dir;
  DoorProcess door(o);
  door.write_game_file("ZANDO.CFG", "turns_per_day = 3\n");
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  ASSERT_TRUE(door.start({"/S" + door.node_dir()})) << door.error();

  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  EXPECT_EQ(door.status().turns_left, 3) << "ZANDO.CFG beside the door is read\n" << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  ASSERT_NO_FATAL_FAILURE(door.deal());
  ASSERT_NO_FATAL_FAILURE(door.draw());
  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_TRUE(door.wait_for("Press your favorite key to see the Hall of Fame.")) << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Press your favorite key to return to")) << door.dump();
  EXPECT_EQ(door.row(3).find("JOHN SMITH    1"), 30u) << "the game entered the hall of fame\n"
                                                      << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Returning to")) << door.dump();
  ASSERT_EQ(door.wait_exit(), 0) << door.dump();

  for (const char* name : {"zandohi.DAT", "zandohi.TXT", "zandohi.DAT.lock"}) {
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + name)) << name;
  }
  for (const char* name : {"players.dat", "players.dat.lock"}) {
    EXPECT_TRUE(door.node_file_exists(name)) << name;
  }
  EXPECT_EQ(fs::file_size(dir + "/zandohi.DAT"), 714u);
  for (const std::string& f : files_below(root.path())) {
    EXPECT_EQ(f.rfind(dir + "/", 0), 0u) << "made outside the door's directory: " << f;
  }
}

// Local play whose terminal goes away without a signal (a pty that is not the door's
// controlling terminal, closed): the door ends the orderly way at once, keeps the deal made so
// far, and does not spin meanwhile.
TEST(Launch, LocalPlayEndsWhenItsTerminalGoesAway) {
  use_xterm();
  DoorProcess::Options o = door_options(DoorLine::kPty);
  o.controlling_terminal = false;
  DoorProcess door(o);
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH", 60, 24, "\n", "COM0:"));
  double cpu_before = children_cpu();
  ASSERT_TRUE(door.start({"/S" + door.node_dir()})) << door.error();

  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  door.type("d");
  ASSERT_TRUE(door.wait_for("Toggle HOLD or Throw (1-5) 'D' to Continue")) << door.dump();
  door.type("d");
  ASSERT_TRUE(door.wait_for("Turns Left: 9")) << door.dump();
  door.hang_up();
  EXPECT_EQ(door.wait_exit(Millis(5000)), 0);
  EXPECT_LE(door.hang_up_to_exit().count(), hang_up_limit().count());
  // The whole run, start-up and a deal included, is a fraction of a second of CPU; a door that
  // spins after the hang-up burns all of it until it is killed.
  EXPECT_LT(children_cpu() - cpu_before, 3.0);

  auto players = testing::decode_player_file(door.read_node_file("players.dat"));
  const testing::PlayerRecord* p = testing::find_player(players, "JOHN SMITH");
  ASSERT_NE(p, nullptr) << "the deal made before the hang-up is kept";
  EXPECT_EQ(p->turns, 1);
}

// A start-up error while the caller is on standard input/output (a pty that is also the
// controlling terminal, as under a BBS): the report goes only to the error log, whichever
// argument comes first, and nothing at all reaches the caller.
TEST(Launch, StartUpErrorNeverReachesTheCallersLine) {
  use_xterm();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : {Case{{"/X:0", "/S"}, "ERROR 12"}, Case{{"/Q", "/Q", "/S"}, "ERROR 7"},
                        Case{{"/S", "/X:0"}, "ERROR 12"}, Case{{"/3", "/S"}, "ERROR 3"}}) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    DoorProcess door(door_options(DoorLine::kPty));
    door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "/S") a += door.node_dir();
    }
    ASSERT_TRUE(door.start(args)) << door.error();
    EXPECT_EQ(door.wait_exit(Millis(10000)), 255);
    door.pump(Millis(100));
    EXPECT_EQ(door.received(), "") << door.dump();
    EXPECT_NE(door.read_node_file("zandodor.ERR").find(c.error), std::string::npos);
  }
}

// With no operator's terminal and standard error apart from the caller's line, a sysop trying
// the door from a shell or a script learns why it ended: one line on standard error.
TEST(Launch, UnshownStartUpErrorIsOneLineOnStandardError) {
  for (bool names_call : {false, true}) {
    SCOPED_TRACE(names_call ? "with a drop file" : "local");
    DoorProcess door(door_options(DoorLine::kSocket));
    door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
    std::vector<std::string> args = {"/X:0"};
    if (names_call) args.push_back("/S" + door.node_dir());
    ASSERT_TRUE(door.start(args)) << door.error();
    EXPECT_EQ(door.wait_exit(Millis(10000)), 255);
    std::string err = door.door_stderr();
    EXPECT_EQ(err,
              "Zando Door: ERROR 12: Hall of Fame limit out of range, must be in 1-19.  Error "
              "saved in zandodor.ERR.\n");
    EXPECT_NE(door.read_node_file("zandodor.ERR").find("ERROR 12"), std::string::npos);
    EXPECT_EQ(door.door_stdout(), "");
  }
}

// A call that names a port but has no usable line handed over (standard input is /dev/null, no
// socket) and no serial device asked for: error 31, and no serial device is opened; the first
// one is often the system console.
TEST(Launch, NoSerialDeviceUnlessAsked) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no strace that can trace here";
  }
  DoorProcess::Options o = door_options(DoorLine::kSocket);
  TempDir scratch;
  const std::string trace = scratch.file("trace");
  o.wrapper = testing::under_strace({"-f", "-qq", "-e", "trace=open,openat", "-o", trace});
  DoorProcess door(o);
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  ASSERT_TRUE(door.start({"/S" + door.node_dir()})) << door.error();
  EXPECT_EQ(door.wait_exit(Millis(15000)), 255);
  EXPECT_NE(door.read_node_file("zandodor.ERR").find("ERROR 31"), std::string::npos);
  std::string opened = testing::read_file(trace);
  EXPECT_NE(opened.find("DOOR.SYS"), std::string::npos) << "the trace saw the door's opens";
  EXPECT_EQ(opened.find("/dev/ttyS"), std::string::npos) << opened;
}

// A BBS that hung up before the door was running (the signal pending at its start) gets the
// door's own orderly exit code, not the signal's.
TEST(Launch, HangUpBeforeTheDoorRunsEndsItTheOrderlyWay) {
  DoorProcess::Options o = door_options(DoorLine::kPty);
  o.hung_up_before_start = true;
  DoorProcess door(o);
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  ASSERT_TRUE(door.start({"/S" + door.node_dir()})) << door.error();
  EXPECT_EQ(door.wait_exit(Millis(5000)), 0) << door.dump();
}

// Ctrl-Backslash (and Ctrl-C, Ctrl-Z) typed on the operator's terminal while the door gives it back
// and exits must not end or stop it: the BBS gets exit code 0.
TEST(Launch, KeyboardSignalsWhileExitingKeepTheExitCode) {
  use_xterm();
  DoorProcess door(door_options(DoorLine::kPty));
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH", 60, 24, "\n", "COM0:"));
  ASSERT_TRUE(door.start({"/S" + door.node_dir()})) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_TRUE(door.wait_for("Press your favorite key to see the Hall of Fame.")) << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Press your favorite key to return to")) << door.dump();
  // From the last key on, Ctrl-\ Ctrl-C Ctrl-Z keep coming until the door has ended.
  auto until = std::chrono::steady_clock::now() + Millis(10000);
  while (door.running() && door.wait_exit(Millis(3)) < 0 &&
         std::chrono::steady_clock::now() < until) {
    door.type("\x1c\x03\x1a");
  }
  EXPECT_EQ(door.wait_exit(Millis(5000)), 0) << door.dump();
}

}  // namespace
}  // namespace zando::e2e
