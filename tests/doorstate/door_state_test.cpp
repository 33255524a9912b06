// The door state's load values, its tick counters, the exit chain and the start action.
#include "doorstate/door_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorstate/runtime.h"
#include "kit/fakes.h"

namespace zando {
namespace {

// Checks the state behind door() against a TestHost whose clock is set by hand or moved by
// ZEB_WAIT(), so tick counts can be compared exactly. Each test creates its host before touching
// that state. The tests also run the exit chain and the start action, whose final count of one
// entry needs a chain that was empty beforehand.
TEST(DoorState, LoadValues) {
  testing::TestHost host;
  const DoorState& d = door();
  EXPECT_TRUE(d.ZEB_LOCAL);
  EXPECT_FALSE(d.ZEB_ECHO);
  EXPECT_EQ(d.ZEB_R_GRMODE, GR_ANSI);
  EXPECT_EQ(d.ZEB_L_GRMODE, GR_TPCRT);
  EXPECT_EQ(d.ZEB_TICKS.get(), 1572480);
  EXPECT_EQ(d.ZEB_CSTR.str(), " No Comm");
  EXPECT_EQ(d.ZEB_PORTADD, 0x03F8);
  EXPECT_EQ(d.ZEB_PICMASK, 0xEF);
  EXPECT_EQ(d.ZEB_ANSIARR[1], d.ZEB_ANSIARR[9]);
  EXPECT_EQ(d.IRQVECTOR[9], 0x71);
  EXPECT_EQ(d.IRQMASK[3], 0xF7);
  EXPECT_EQ(d.IRQ2MSK[15], 0x7F);
  EXPECT_FALSE(dos_busy());
}

TEST(DoorState, CountersMoveOneAPerTickInTheirDirections) {
  testing::TestHost host;
  DoorState& d = door();
  d.ZEB_TICKS.set(1);
  d.ZEB_STALL.set(0);
  // The timer is compared with its own starting value, so the test doesn't depend on what that is.
  int32_t timer = d.ZEB_TIMER.get();
  host.clock.ticks += 3;
  EXPECT_EQ(d.ZEB_TICKS.get(), -2);  // goes on below zero
  EXPECT_EQ(d.ZEB_STALL.get(), 3);
  EXPECT_EQ(d.ZEB_TIMER.get(), timer + 3);
  d.ZEB_TICKS.add(1092);
  EXPECT_EQ(d.ZEB_TICKS.get(), 1090);
  // The counter stands at 3, so it reaches 1092 after another 1092 - 3 = 1089 ticks.
  EXPECT_EQ(d.ZEB_STALL.tick_when(1092), host.clock.ticks + 1089);
}

TEST(DoorState, TextsKeepTheirFirstCharacters) {
  testing::TestHost host;
  door().ZEB_REALNAME = std::string(50, 'r');
  EXPECT_EQ(door().ZEB_REALNAME.size(), 39u);
  door().ZEB_USERNAME = std::string(300, 'u');
  EXPECT_EQ(door().ZEB_USERNAME.size(), 255u);
  // 250 characters leave room for five of the nine appended ones within 255.
  EXPECT_EQ(cat255(std::string(250, 'a'), "123456789"), std::string(250, 'a') + "12345");
}

TEST(ExitChain, RunsNewestFirstEachOnceAndKeepsAnIoError) {
  testing::TestHost host;
  std::vector<std::string> ran;
  push_exit_action("first", [&] { ran.push_back("first"); });
  push_exit_action("failing", [&] {
    ran.push_back("failing");
    end_program(101);
  });
  push_exit_action("dead line", [&] {
    ran.push_back("dead line");
    end_program(0);
  });
  // The 0 is reported first, then 101, and the last action reports nothing, so 101 has to survive
  // until the chain is finished.
  EXPECT_EQ(run_exit_chain(), 101);
  EXPECT_EQ(ran, (std::vector<std::string>{"dead line", "failing", "first"}));
  // The first run used up the chain, and its 101 doesn't carry over into this one.
  EXPECT_EQ(run_exit_chain(), 0);
  EXPECT_EQ(ran.size(), 3u);
}

TEST(IdleWait, WaitsUntilTheNamedDeadlineOrOneTick) {
  testing::TestHost host;
  int64_t start = host.clock.ticks;
  door().ZEB_WAIT();
  EXPECT_EQ(host.clock.ticks, start + 1);
  {
    // The deadline applies only inside this block: the wait jumps 499 ticks to reach it, and the
    // wait after the block is back to a single tick.
    ScopedDeadline dl(start + 500);
    door().ZEB_WAIT();
    EXPECT_EQ(host.clock.ticks, start + 500);
  }
  door().ZEB_WAIT();
  EXPECT_EQ(host.clock.ticks, start + 501);
}

TEST(StartAction, RecordsTheCallsDateTimeAndTheProgramsPlace) {
  testing::TestHost host;
  // The first four values land in ZEB_STARTDATE[1] to [4] and the last four in ZEB_STARTTIME[1] to
  // [4]. Their being all different makes a swapped field show up.
  host.clock.time = {1993, 3, 14, 0, 9, 5, 7, 42};
  ZEBDECL_START("ignored");
  const DoorState& d = door();
  EXPECT_EQ(d.ZEB_STARTDATE[1], 1993);
  EXPECT_EQ(d.ZEB_STARTDATE[2], 3);
  EXPECT_EQ(d.ZEB_STARTDATE[3], 14);
  EXPECT_EQ(d.ZEB_STARTDATE[4], 0);
  EXPECT_EQ(d.ZEB_STARTTIME[1], 9);
  EXPECT_EQ(d.ZEB_STARTTIME[2], 5);
  EXPECT_EQ(d.ZEB_STARTTIME[3], 7);
  EXPECT_EQ(d.ZEB_STARTTIME[4], 42);
  // The test program itself: an absolute path split into directory and name.
  std::string path = d.ZEB_GAMEPATH;
  // Stops the test here on an empty path, before its first character is examined.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(d.ZEB_GAMEDIR.str().back(), '/');
  EXPECT_EQ(d.ZEB_GAMEDIR.str() + "test_doorstate", path) << "the directory is whole, however long";
  EXPECT_EQ(d.ZEB_GAMENAME.str(), "test_doo");  // at most eight characters
  EXPECT_EQ(d.ZEB_GAMEEXT.str(), "");
  EXPECT_EQ(d.ZEB_TASKER, NOTASK);
  EXPECT_EQ(exit_chain_size(), 1u);  // ZEBEXIT
}

}  // namespace
}  // namespace zando
