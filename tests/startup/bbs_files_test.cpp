// Drop files as today's BBSes on Linux write them (fixtures/), and DOOR32.SYS: its names, its
// minutes, the call always remote unless /L says local, and the socket handle taken only when
// it really is a socket of this process.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "startup/startup_fixture.h"

namespace zando::testing {
namespace {

// The path starts at the source directory because the tests use the working directory for drop
// files of their own.
const fs::path kFixtures = fs::path(ZANDO_SOURCE_DIR) / "tests" / "startup" / "fixtures";

// An empty real means no separate real name is expected, so ZEB_USEREAL must be false. minutes is
// the allowance after the door's deductions and limits, not the number in the file: with /Z:20 it
// is 18.
struct BbsCase {
  std::string label;
  std::vector<std::string> args;
  std::string name, real;
  int minutes, page;
  bool local;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside BbsCase.
void PrintTo(const BbsCase& c, std::ostream* os) {
  *os << c.label;
}

class BbsFile : public StartupTest, public ::testing::WithParamInterface<BbsCase> {};

TEST_P(BbsFile, IsReadAsTheBbsMeantIt) {
  const BbsCase& c = GetParam();
  Outcome o = run(c.args);
  // An exit of -1 means the arguments were accepted. After a refusal the state is only half filled
  // in, so the test stops here.
  ASSERT_EQ(o.exit, -1) << o.message;
  const DoorState& d = door();
  EXPECT_EQ(d.ZEB_USERNAME.str(), c.name);
  EXPECT_TRUE(d.ZEB_USENAME);
  EXPECT_EQ(d.ZEB_USEREAL, !c.real.empty());
  if (!c.real.empty()) {
    EXPECT_EQ(d.ZEB_REALNAME.str(), c.real);
  }
  EXPECT_EQ(d.ZEB_GAMETIME, c.minutes);
  EXPECT_EQ(d.ZEB_PAGELENGTH, c.page);
  EXPECT_EQ(d.ZEB_LOCAL, c.local);
  EXPECT_EQ(d.ZEB_PORTNUM, 0);
  EXPECT_EQ(d.ZEB_SOCKETFD, -1) << "no handle of these files is a socket of this process";
}

const std::string kSbbs = (kFixtures / "synchronet").string();
const std::string kMystic = (kFixtures / "mystic").string();
const std::string kEnigma = (kFixtures / "enigma").string();

INSTANTIATE_TEST_SUITE_P(
    Hosts, BbsFile,
    ::testing::Values(
        // 52-line GAP file, LF ends, COM1: for a caller on standard I/O, 24 lines.
        BbsCase{"SynchronetDoorSys", {"/S:" + kSbbs}, "JOHN SMITH", "", 58, 23, false},
        // 0 and -1 on lines 1 and 2: still a remote call.
        BbsCase{"SynchronetDoor32", {"--door32=" + kSbbs}, "JOHNNY", "JOHN SMITH", 58, 24, false},
        // Lower-case file and names, CR LF, comm type 2; named as a file.
        BbsCase{
            "MysticDoor32", {"--door32=" + kMystic + "/door32.sys"}, "jane doe", "", 43, 24, false},
        // A fixed 546 minutes: the door's own limit applies.
        BbsCase{
            "EnigmaDoor32", {"--door32=" + kEnigma + "/"}, "annex", "Ann Example", 90, 24, false},
        BbsCase{"LocalDoor32", {"/L", "--door32=" + kEnigma}, "annex", "Ann Example", 90, 24, true},
        BbsCase{
            "CappedDoor32", {"--door32=" + kSbbs, "/Z:20"}, "JOHNNY", "JOHN SMITH", 18, 24, false}),
    [](const ::testing::TestParamInfo<BbsCase>& i) { return i.param.label; });

std::string door32(const std::string& handle, const std::string& real, const std::string& alias,
                   const std::string& minutes) {
  return lines({"2", handle, "38400", "Test BBS", "1", real, alias, "10", minutes, "1", "1"}, "\n");
}

TEST_F(StartupTest, Door32FindsTheFileInAnyCaseInTheWorkingDirectory) {
  file("Door32.Sys", door32("-1", "A B", "", "60"));
  ASSERT_EQ(run({"--door32"}).exit, -1);
  EXPECT_EQ(door().ZEB_USERNAME.str(), "A B") << "no alias: the real name is the name";
  EXPECT_FALSE(door().ZEB_USEREAL);
  EXPECT_FALSE(door().ZEB_LOCAL);
}

TEST_F(StartupTest, Door32MinutesAreHeldToTheirRange) {
  // Two minutes come off and the fraction is dropped: 45.9 gives 45 - 2 = 43. A negative time
  // still leaves 8, and 40000, too big for a signed 16-bit number, must end at the upper limit of
  // 90 and not at the lower one.
  const std::pair<std::string, int> cases[] = {{"-5", 8}, {"40000", 90}, {"45.9", 43}};
  for (const auto& [minutes, allowance] : cases) {
    SCOPED_TRACE(minutes);
    // The door state outlives a run, so each pass needs a fresh one.
    reset_door_state();
    file("door32.sys", door32("-1", "A", "B", minutes));
    ASSERT_EQ(run({"--door32"}).exit, -1);
    EXPECT_EQ(door().ZEB_GAMETIME, allowance);
  }
}

TEST_F(StartupTest, Door32Refusals) {
  file("bad/door32.sys", door32("-1", "A", "B", "soon"));
  Outcome o = run({"--door32=bad"});
  EXPECT_EQ(o.error, 5);
  EXPECT_EQ(o.message, "Error in bad/door32.sys.  Check implementation.");

  reset_door_state();
  // A name without a trailing slash that matches nothing counts as a missing file, error 4;
  // "nowhere/" would be an invalid path, error 9.
  o = run({"--door32=missing.sys"});
  EXPECT_EQ(o.error, 4);
  EXPECT_EQ(o.message, "Unable to find missing.sys.  Check implementation or notify Sysop.");

  reset_door_state();
  file("door32.sys", door32("-1", "A", "B", "60"));
  // Searchlight's /9 brings no file but still counts as the one permitted drop-file choice.
  EXPECT_EQ(run({"--door32", "/9"}).error, 7);
}

// Holds both ends open for the whole test, so the number written into the drop file stays a live
// socket during each run.
class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  ~SocketPair() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(StartupTest, Door32HandleIsTakenOnlyWhenItIsASocket) {
  SocketPair sp;
  file("door32.sys", door32(std::to_string(sp.fd()), "A", "B", "60"));
  ASSERT_EQ(run({"--door32"}).exit, -1);
  EXPECT_EQ(door().ZEB_SOCKETFD, sp.fd());

  // Any open regular file would do; the descriptor stays open through the run so that its number
  // is valid but no socket.
  int plain = open((dir / "door32.sys").c_str(), O_RDONLY);
  ASSERT_GE(plain, 0);
  reset_door_state();
  file("door32.sys", door32(std::to_string(plain), "A", "B", "60"));
  ASSERT_EQ(run({"--door32"}).exit, -1);
  EXPECT_EQ(door().ZEB_SOCKETFD, -1) << "an open file that is no socket";
  close(plain);

  // An explicit --socket wins in either order.
  file("door32.sys", door32(std::to_string(sp.fd()), "A", "B", "60"));
  // The file names a real socket, which would be taken if the option did not win. The 9 is
  // accepted as given, though the test opens no such descriptor.
  for (auto args : {std::vector<std::string>{"--socket=9", "--door32"},
                    std::vector<std::string>{"--door32", "--socket=9"}}) {
    reset_door_state();
    ASSERT_EQ(run(args).exit, -1);
    EXPECT_EQ(door().ZEB_SOCKETFD, 9);
  }
}

}  // namespace
}  // namespace zando::testing
