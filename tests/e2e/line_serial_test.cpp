// The door on a serial device, as on a BBS with a modem or a null-modem cable: a socat pty pair
// is the cable, ZANDO.CFG maps the COM port to the door's end, and F- keeps the door off any
// handed-over line. Keys and screens cross the cable; the far end closing is a carrier loss.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

struct SerialCase {
  const char* how;
  int com;  // the COM port the sysop maps to the cable
  const char* file;
  std::string bytes;
  std::vector<std::string> args;
  const char* name;
};

void PrintTo(const SerialCase& c, std::ostream* os) {
  *os << c.how;
}

class SerialLine : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialLine, KeysAndScreensCrossTheCableAndItsCloseIsACarrierLoss) {
  const SerialCase& c = GetParam();
  DoorProcess door(door_options(DoorLine::kSerial));
  ASSERT_EQ(door.error(), "");
  door.write_game_file("ZANDO.CFG", "turns_per_day = 10\ncom" + std::to_string(c.com) + " = " +
                                        door.serial_device() + "\n");
  door.write_node_file(c.file, c.bytes);
  ASSERT_TRUE(door.start(c.args)) << door.error();

  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  EXPECT_EQ(door.status().money, 100) << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  ASSERT_NO_FATAL_FAILURE(door.deal());
  ASSERT_NO_FATAL_FAILURE(door.draw());
  ASSERT_EQ(door.status().turns_left, 9) << door.dump();
  const int money = door.status().money;

  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_LE(door.hang_up_to_exit(), hang_up_limit());
  EXPECT_EQ(door.door_stdout(), "");
  EXPECT_EQ(door.door_stderr(), "");
  auto records = testing::decode_player_file(door.read_node_file("players.dat"));
  const testing::PlayerRecord* me = testing::find_player(records, c.name);
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->money, money);
  EXPECT_EQ(me->turns, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SerialLine,
    ::testing::Values(
        // DOOR.SYS names COM1; F- says the serial device, not standard I/O.
        SerialCase{
            "DoorSysCom1", 1, "DOOR.SYS", door_sys("JOHN SMITH"), {"F-", "/S"}, "JOHN SMITH"},
        // A DOOR32.SYS for a serial call (comm type 1) with the port given by /C.
        SerialCase{"Door32WithC3",
                   3,
                   "DOOR32.SYS",
                   door32_sys(1, "0", "Example BBS", "Joe Caller", "joec", 60),
                   {"--door32", "/C3", "F-"},
                   "joec"}),
    [](const ::testing::TestParamInfo<SerialCase>& i) { return std::string(i.param.how); });

}  // namespace
}  // namespace zando::e2e
