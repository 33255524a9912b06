// The door on standard input/output, as Synchronet, Mystic, ENiGMA and Talisman run native
// doors on Linux: a pty is the caller's line and the door's controlling terminal, the drop file
// lies in the node directory. The caller plays a deal and quits; the pty is left as it was.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <ostream>
#include <string>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

// The settings a caller's session depends on, compared field by field for a clear message.
void expect_same_modes(const termios& before, const termios& after) {
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(cfgetispeed(&before), cfgetispeed(&after));
  EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
  EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
}

TEST(StdioLine, PlaysADealOverAPtyAndLeavesItsModesAsFound) {
  DoorProcess door(door_options(DoorLine::kPty));
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  termios before{};
  ASSERT_TRUE(door.pty_modes(before));
  // A BBS's pty is in the usual cooked mode: echo, line editing, Ctrl-C and Ctrl-S.
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_lflag & ISIG);
  ASSERT_TRUE(door.start({"/S" + door.node_dir() + "/"})) << door.error();

  ASSERT_TRUE(door.wait_for(testing::kModeMenu)) << door.dump();
  EXPECT_TRUE(door.wait_for("\"1\" ANSI Color")) << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  // ANSI colour was chosen: the door's name shows in bright yellow.
  int col = door.find(1, "Zando Door");
  ASSERT_GT(col, 0) << door.dump();
  EXPECT_EQ(door.fg(col, 1), 14) << door.dump();
  door.leave_title();
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
  EXPECT_EQ(door.row(1), "5 Card Draw!");
  EXPECT_EQ(door.row(18), "5 Card Draw! [I]nfo   [B]et   [D]eal   [*]Double Bet   [Q]uit");
  EXPECT_EQ(door.status().turns_left, 10);
  EXPECT_EQ(door.status().money, 100);

  // Raw mode: Ctrl-C neither stops the door nor is lost for it, Ctrl-S does not freeze the
  // output, and Enter arrives as the CR the caller typed.
  door.type("\x03\x13");
  ASSERT_TRUE(door.settle());
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  ASSERT_NO_FATAL_FAILURE(door.deal());
  EXPECT_EQ(door.row(9).find("THROW"), 10u) << door.dump();
  // Five card pictures side by side, drawn with the PC's box characters.
  for (int x : {10, 20, 30, 40, 50}) {
    EXPECT_EQ(door.text_at(x, 3, 7), "┌─────┐") << x << "\n" << door.dump();
    EXPECT_EQ(door.text_at(x, 7, 7), "└─────┘") << x << "\n" << door.dump();
  }
  std::size_t from = door.mark();
  door.type("1");
  ASSERT_TRUE(door.wait_for_bytes("HOLD", from)) << door.dump();
  EXPECT_EQ(door.find(9, "HOLD"), 11) << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.draw());
  EXPECT_EQ(door.status().turns_left, 9) << door.dump();
  int money = door.status().money;
  ASSERT_GE(money, 90) << door.dump();

  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_NO_FATAL_FAILURE(door.leave_after_quit());
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();

  termios after{};
  ASSERT_TRUE(door.pty_modes(after));
  expect_same_modes(before, after);

  auto records = testing::decode_player_file(door.read_node_file("players.dat"));
  const testing::PlayerRecord* me = testing::find_player(records, "JOHN SMITH");
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->money, money);
  EXPECT_EQ(me->turns, 1);
}

// Each host writes its drop file its own way; on a pty every one of them must give a remote
// call on standard I/O under the caller's name. A DOOR32.SYS handle that is not a socket of
// the door (-1, or a number of the BBS's own) must not be taken for the line.
struct HostCase {
  const char* host;
  const char* file;
  std::string bytes;
  std::vector<std::string> args;
  const char* name;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.host;
}

class StdioHosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(StdioHosts, DropFileGivesARemoteCallOnTheTerminal) {
  const HostCase& c = GetParam();
  DoorProcess door(door_options(DoorLine::kPty));
  door.write_node_file(c.file, c.bytes);
  ASSERT_TRUE(door.start(c.args)) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_NO_FATAL_FAILURE(door.leave_after_quit());
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  auto records = testing::decode_player_file(door.read_node_file("players.dat"));
  EXPECT_NE(testing::find_player(records, c.name), nullptr) << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, StdioHosts,
    ::testing::Values(
        HostCase{"Talisman", "DOOR.SYS", door_sys("Jane Doe", 45, 25, "\r\n"), {"/S"}, "Jane Doe"},
        HostCase{"SynchronetDoor32",
                 "DOOR32.SYS",
                 door32_sys(0, "-1", "Synchronet BBS 3.19c", "JOHN SMITH", "JOHNNY", 60, "\n"),
                 {"--door32"},
                 "JOHNNY"},
        HostCase{"Enigma",
                 "DOOR32.SYS",
                 door32_sys(2, "-1", "ENiGMA-BBS", "Ann Example", "annex", 546),
                 {"--door32"},
                 "annex"},
        // Talisman's own socket number means nothing in the door's process.
        HostCase{"TalismanDoor32",
                 "door32.sys",
                 door32_sys(0, "7", "Talisman", "Bob Jones", "bobj", 30),
                 {"--door32=."},
                 "bobj"}),
    [](const ::testing::TestParamInfo<HostCase>& i) { return std::string(i.param.host); });

}  // namespace
}  // namespace zando::e2e
