// Hang-up anywhere in a call: at the display-mode menu, at the command prompt, in the hold
// phase, while typing a bet, at a pause of the instructions and while a long display is stuck
// sending to a caller who no longer reads. On every line the door must leave within a second
// with exit code 0, and the players file must hold the caller's money and turns as they were
// when the line dropped (the stake of a hand still being held is lost). A BBS's SIGHUP or
// SIGTERM with the line still open ends the call the same way.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

enum class Place { kMenu, kCommandPrompt, kHoldPhase, kTypingBet, kInstructions, kStuckDisplay };

const char* place_name(Place p) {
  switch (p) {
    case Place::kMenu:
      return "Menu";
    case Place::kCommandPrompt:
      return "CommandPrompt";
    case Place::kHoldPhase:
      return "HoldPhase";
    case Place::kTypingBet:
      return "TypingBet";
    case Place::kInstructions:
      return "Instructions";
    case Place::kStuckDisplay:
      return "StuckDisplay";
  }
  return "?";
}

void PrintTo(Place p, std::ostream* os) {
  *os << place_name(p);
}

// A returning caller who has played today, and another caller on the same file.
PlayerRecord caller() {
  return testing::played("JOHN SMITH", 300, 250, 3, testing::local_today());
}
PlayerRecord other_caller() {
  PlayerRecord r = caller();
  r.name = "ANN OTHER";
  r.best = 1200;
  r.money = 999;
  r.turns = 2;
  return r;
}

void expect_same(const PlayerRecord& a, const PlayerRecord& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.best, b.best) << a.name;
  EXPECT_EQ(a.money, b.money) << a.name;
  EXPECT_EQ(a.turns, b.turns) << a.name;
  EXPECT_EQ(a.year, b.year) << a.name;
  EXPECT_EQ(a.month, b.month) << a.name;
  EXPECT_EQ(a.day, b.day) << a.name;
}

// A display file the sysop wrote without pauses, far longer than any line holds unread.
std::string long_display() {
  std::string text = "WF\r\nC 07 7\r\n";
  for (int i = 1; i <= 6000; ++i) {
    text += "+ 07 7 Line " + std::to_string(i) +
            " of a long bulletin that scrolls past without a single pause.\r\n";
  }
  return text + "+ 0E E END OF THE LONG TEXT\r\n";
}

// The door on the line, with the caller's drop file and the players file already there.
DoorProcess::Options options_for(DoorLine line, Place place) {
  DoorProcess::Options o = door_options(line, place == Place::kInstructions);
  // A small socket buffer, so that a long display fills it long before it ends.
  if (place == Place::kStuckDisplay) o.socket_send_buffer = 4096;
  return o;
}

void set_up(DoorProcess& door, Place place, std::vector<std::string>& args) {
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  door.write_node_file("players.dat", testing::encode_player_file({caller(), other_caller()}));
  if (place == Place::kStuckDisplay) door.write_node_file("zando.INS", long_display());
  switch (door.line()) {
    case DoorLine::kPty:
      args = {"/S"};
      break;
    case DoorLine::kSocket:
      args = {"/S", "--socket=" + std::to_string(door.socket_fd())};
      break;
    case DoorLine::kSerial:
      door.write_game_file("ZANDO.CFG", "com1 = " + door.serial_device() + "\n");
      args = {"F-", "/S"};
      break;
  }
}

// Leads the caller to the place; returns the money and turns the players file must show after
// a hang-up there.
void go_to(DoorProcess& door, Place place, int& money, int& turns) {
  money = caller().money;
  turns = caller().turns;
  if (place == Place::kMenu) {
    ASSERT_TRUE(door.wait_for(testing::kModeMenu)) << door.dump();
    return;
  }
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  ASSERT_EQ(door.status().money, money) << door.dump();
  // One whole deal first, so that there is something of this call to keep.
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  ASSERT_NO_FATAL_FAILURE(door.deal());
  ASSERT_NO_FATAL_FAILURE(door.draw());
  money = door.status().money;
  turns = caller().turns + 1;
  ASSERT_EQ(door.status().turns_left, 10 - turns) << door.dump();
  switch (place) {
    case Place::kMenu:
    case Place::kCommandPrompt:
      break;
    case Place::kHoldPhase: {
      ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
      ASSERT_NO_FATAL_FAILURE(door.deal());
      std::size_t from = door.mark();
      door.type("2");
      ASSERT_TRUE(door.wait_for_bytes("HOLD", from)) << door.dump();
      // The stake was taken and the turn counted when the cards were dealt.
      money -= 10;
      turns += 1;
      break;
    }
    case Place::kTypingBet: {
      door.type("b");
      ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();
      std::size_t from = door.mark();
      door.type("2");
      ASSERT_TRUE(door.wait_for_bytes("2", from)) << door.dump();
      break;
    }
    case Place::kInstructions:
      door.type("i");
      ASSERT_TRUE(door.wait_for("Press your favorite key to continue.")) << door.dump();
      break;
    case Place::kStuckDisplay: {
      // From here on the caller reads nothing more: the line fills and the door's sending
      // stalls with most of the text still to come (it is far longer than any line holds).
      const std::size_t read_before = door.received().size();
      door.type("i");
      int last = -1, steady = 0;
      for (int i = 0; i < 200 && steady < 4; ++i) {
        poll(nullptr, 0, 50);
        int now = door.unread_for_caller();
        steady = now == last && now > 0 ? steady + 1 : 0;
        last = now;
      }
      ASSERT_GE(steady, 4) << "the door's output never stalled";
      ASSERT_EQ(door.received().size(), read_before);
      ASSERT_TRUE(door.running());
      break;
    }
  }
}

void expect_saved(const DoorProcess& door, Place place, const std::string& before, int money,
                  int turns) {
  std::string after = door.read_node_file("players.dat");
  if (place == Place::kMenu) {
    // Nothing of the caller was read yet: the file is as it was.
    EXPECT_EQ(after, before);
    return;
  }
  auto records = testing::decode_player_file(after);
  ASSERT_EQ(records.size(), 50u) << after.size() << " bytes";
  const PlayerRecord* me = testing::find_player(records, "JOHN SMITH");
  ASSERT_NE(me, nullptr);
  PlayerRecord want = caller();
  want.money = money;
  want.turns = static_cast<uint8_t>(turns);
  expect_same(*me, want);
  const PlayerRecord* other = testing::find_player(records, "ANN OTHER");
  ASSERT_NE(other, nullptr);
  expect_same(*other, other_caller());
}

class HangUp : public ::testing::TestWithParam<std::tuple<Place, DoorLine>> {};

TEST_P(HangUp, DoorLeavesWithinASecondAndKeepsTheCallersProgress) {
  const auto [place, line] = GetParam();
  DoorProcess door(options_for(line, place));
  ASSERT_EQ(door.error(), "");
  std::vector<std::string> args;
  set_up(door, place, args);
  const std::string before = door.read_node_file("players.dat");
  ASSERT_TRUE(door.start(args)) << door.error();
  int money = 0, turns = 0;
  go_to(door, place, money, turns);
  if (HasFatalFailure()) return;

  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_LE(door.hang_up_to_exit(), hang_up_limit());
  RecordProperty("hang_up_to_exit_ms", static_cast<int>(door.hang_up_to_exit().count()));
  if (line != DoorLine::kPty) {
    EXPECT_EQ(door.door_stderr(), "");
  }
  expect_saved(door, place, before, money, turns);
}

INSTANTIATE_TEST_SUITE_P(
    Everywhere, HangUp,
    ::testing::Combine(::testing::Values(Place::kMenu, Place::kCommandPrompt, Place::kHoldPhase,
                                         Place::kTypingBet, Place::kInstructions,
                                         Place::kStuckDisplay),
                       ::testing::Values(DoorLine::kPty, DoorLine::kSocket, DoorLine::kSerial)),
    [](const ::testing::TestParamInfo<std::tuple<Place, DoorLine>>& i) {
      return std::string(place_name(std::get<0>(i.param))) + "_" +
             testing::line_name(std::get<1>(i.param));
    });

// The BBS's signals when it decides the call is over, the line itself still open.
struct SignalCase {
  int sig;
  const char* name;
  DoorLine line;
  Place place;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalledEnd : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalledEnd, DoorLeavesWithinASecondAndKeepsTheCallersProgress) {
  const SignalCase& c = GetParam();
  DoorProcess door(options_for(c.line, c.place));
  std::vector<std::string> args;
  set_up(door, c.place, args);
  const std::string before = door.read_node_file("players.dat");
  ASSERT_TRUE(door.start(args)) << door.error();
  int money = 0, turns = 0;
  go_to(door, c.place, money, turns);
  if (HasFatalFailure()) return;

  door.send_signal(c.sig);
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_LE(door.hang_up_to_exit(), hang_up_limit());
  expect_saved(door, c.place, before, money, turns);
}

INSTANTIATE_TEST_SUITE_P(
    Bbs, SignalledEnd,
    ::testing::Values(
        SignalCase{SIGHUP, "HupAtPromptOnSocket", DoorLine::kSocket, Place::kCommandPrompt},
        SignalCase{SIGTERM, "TermInHoldPhaseOnPty", DoorLine::kPty, Place::kHoldPhase},
        SignalCase{SIGTERM, "TermWhileStuckOnSocket", DoorLine::kSocket, Place::kStuckDisplay}),
    [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zando::e2e
