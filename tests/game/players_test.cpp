// The players file and the daily turns, byte for byte: a game's start for a caller with no
// record, one dated today, another day of the month and another month (first of the month or
// not), with no file at all, a full table, "nobody" as a name and names that differ in case;
// the best amount at a game's end, the progress saves, and damaged files. Expected files are
// laid out record by record from the file layout by the test kit, independently of the door's
// encoder.
#include "game/players.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "game/settings.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "kit/records.h"
#include "platform/replace_file.h"
#include "platform/signals.h"
#include "serial/async.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

namespace fs = std::filesystem;

using testing::encode_player_file;
using Rec = testing::PlayerRecord;

Rec free_rec(uint16_t y = 0, uint16_t m = 0, uint16_t d = 0) {
  return {"nobody", 0, 0, 0, y, m, d};
}

// Fifty records laid out as stored: those given, then free ones dated 0.
std::string layout(const std::vector<Rec>& recs) {
  return encode_player_file(recs);
}

// Today in these tests: 15 March 1994.
constexpr uint16_t Y = 1994, M = 3, D = 15;

class PlayersFile : public ::testing::Test {
 protected:
  void SetUp() override {
    host.clock.time.year = Y;
    host.clock.time.month = M;
    host.clock.time.day = D;
    door().ZEB_USENAME = true;
    door().ZEB_USERNAME = "Alice";
    door().ZEB_L_COLOR = true;
  }

  void put(const std::string& bytes) { testing::write_file("players.dat", bytes); }
  std::optional<std::string> file() { return testing::read_file_if_any("players.dat"); }

  // A game's start as INITIALIZE makes it. A caller who is to be greeted presses a key for
  // "Press ENTER"; any other caller presses none, so a greeting would fail the test.
  void start_game(const std::string& name = "Alice", bool greets = false) {
    door().ZEB_USERNAME = name;
    GameState& g = game();
    g.MAXTURNS = KEY_TURNS;
    g.FIRSTAMOUNT = KEY_FIRSTMONEY;
    g.TURNS = 0;
    g.BET = 0;
    g.QUIT = false;
    g.ZANDO_WON = false;
    PLAYERPOINTS() = g.FIRSTAMOUNT;
    int64_t key_at = host.clock.ticks + 10;
    if (greets) host.console.press('\r', key_at);
    READDATA();
    if (greets) {
      EXPECT_GE(host.clock.ticks, key_at) << "the greeting did not wait for a key";
    }
  }
  // The key was taken: the caller was greeted and asked to press ENTER.
  void expect_greeting(const std::string& name, const std::string& middle) {
    using testing::local_row;
    EXPECT_EQ(local_row(1), "Welcome back " + name + "!");
    EXPECT_EQ(local_row(2), middle);
    EXPECT_EQ(local_row(3), "");
    EXPECT_EQ(local_row(4), "Press ENTER to begin!");
    EXPECT_EQ(local_screen().attr_at(1, 1) & 0x0F, 0x02);  // green
  }
  // The end of a game after `turns` deals today, with `money` left.
  void end_game(uint8_t turns, int32_t money) {
    game().TURNS = turns;
    PLAYERPOINTS() = money;
    SAVEDATA();
  }

  testing::TestHost host;
  testing::TempWorkDir dir;  // the players file is opened by its bare name
};

// Files replaced so far (counted by the pause hook of the whole-file replacement).
int g_replacements = 0;
void count_replacement() {
  ++g_replacements;
}

TEST_F(PlayersFile, NoFileMakesFiftyRecordsAndGivesTheCallerTheFirst) {
  g_replacements = 0;
  platform::set_replace_pause_hook(count_replacement);
  start_game();
  EXPECT_EQ(g_replacements, 1) << "the new file and the caller's record in one save";
  EXPECT_EQ(file(), layout({{"Alice", 0, 100, 0, Y, M, D}}));
  EXPECT_TRUE(NEWDATAFILE());
  EXPECT_EQ(CURUSER(), 1);
  EXPECT_EQ(PLAYERPOINTS(), 100);
  EXPECT_EQ(game().TURNS, 0);
  EXPECT_EQ(fs::directory_entry("players.dat").file_size(), 13550u);
}

TEST_F(PlayersFile, NewCallerTakesTheLowestFreeRecordAtOnce) {
  std::vector<Rec> before = {{"Bob", 50, 70, 4, Y, M, 14},
                             free_rec(Y, 2, 27),
                             {"Carol", 10, 5, 10, Y, M, 1},
                             free_rec(Y, 1, 3)};
  put(layout(before));
  start_game();
  std::vector<Rec> after = before;
  after[1] = {"Alice", 0, 100, 0, Y, M, D};
  EXPECT_EQ(file(), layout(after));
  EXPECT_FALSE(NEWDATAFILE());
  EXPECT_EQ(CURUSER(), 2);
  EXPECT_EQ(PLAYERPOINTS(), 100);
}

TEST_F(PlayersFile, CallerWhoPlayedTodayContinuesAndTheFileWaitsForTheGamesEnd) {
  struct Case {
    uint16_t year;  // the year is not compared
  };
  for (Case c : {Case{Y}, Case{1990}}) {
    SCOPED_TRACE(c.year);
    reset_players();
    std::vector<Rec> before = {{"Bob", 50, 70, 4, Y, M, 14}, {"Alice", 400, 250, 3, c.year, M, D}};
    put(layout(before));
    start_game("Alice", true);
    expect_greeting("Alice", "You have already played today. You have 7 turns and $250");
    EXPECT_EQ(PLAYERPOINTS(), 250);
    EXPECT_EQ(game().TURNS, 3);
    EXPECT_EQ(file(), layout(before));

    end_game(5, 300);  // below the best: the best stays
    std::vector<Rec> after = before;
    after[1] = {"Alice", 400, 300, 5, c.year, M, D};
    EXPECT_EQ(file(), layout(after));
    EXPECT_FALSE(game().ZANDO_WON);
  }
}

TEST_F(PlayersFile, AnotherDayOfTheMonthKeepsTheMoneyAndStartsTheTurnsAgain) {
  struct Case {
    int32_t money_left;
    int32_t money_now;
  };
  for (Case c : {Case{250, 250}, Case{1, 1}, Case{0, 100}, Case{-5, 100}}) {
    SCOPED_TRACE(c.money_left);
    reset_players();
    std::vector<Rec> before = {{"Alice", 400, c.money_left, 9, Y, M, 2}};
    put(layout(before));
    start_game("Alice", true);
    expect_greeting("Alice", "You have 10 turns and $" + std::to_string(c.money_now));
    EXPECT_EQ(PLAYERPOINTS(), c.money_now);
    EXPECT_EQ(game().TURNS, 0);
    EXPECT_EQ(file(), layout(before));  // the new date is written at the game's end

    end_game(2, 450);
    EXPECT_EQ(file(), layout({{"Alice", 450, 450, 2, Y, M, D}}));
    EXPECT_TRUE(game().ZANDO_WON);
  }
}

TEST_F(PlayersFile, FirstReturningCallerOfAMonthFreesEveryRecord) {
  put(layout({{"Bob", 50, 70, 4, Y, 2, 20},
              {"Alice", 300, 20, 1, Y, 2, 10},
              free_rec(Y, 1, 5),
              {"Carol", 90, 90, 0, 1993, 11, 30}}));
  g_replacements = 0;
  platform::set_replace_pause_hook(count_replacement);
  start_game("Alice", true);
  // One save: a crash leaves last month's file or this month's with the caller in it, never
  // the records freed without the caller's.
  EXPECT_EQ(g_replacements, 1);
  expect_greeting("Alice", "You have 10 turns and $100");
  EXPECT_EQ(PLAYERPOINTS(), 100);
  // Freed records keep their dates; the caller's is made again in place with no best.
  EXPECT_EQ(file(), layout({free_rec(Y, 2, 20),
                            {"Alice", 0, 100, 0, Y, M, D},
                            free_rec(Y, 1, 5),
                            free_rec(1993, 11, 30)}));
  EXPECT_EQ(CURUSER(), 2);

  // Bob comes next: he is a new caller now, in the lowest free record, without a greeting.
  start_game("Bob");
  EXPECT_EQ(file(), layout({{"Bob", 0, 100, 0, Y, M, D},
                            {"Alice", 0, 100, 0, Y, M, D},
                            free_rec(Y, 1, 5),
                            free_rec(1993, 11, 30)}));
}

TEST_F(PlayersFile, ReturningCallerOfANewMonthOnlyRenewsTheirOwnRecordOnceTheMonthHasBegun) {
  // Carol, a new caller, came first this month: nothing is cleared.
  std::vector<Rec> before = {{"Bob", 50, 70, 4, Y, 2, 20}, {"Alice", 300, 20, 1, Y, 2, 10}};
  put(layout(before));
  start_game("Carol");
  start_game("Bob", true);
  expect_greeting("Bob", "You have 10 turns and $100");
  EXPECT_EQ(file(), layout({{"Bob", 0, 100, 0, Y, M, D},
                            {"Alice", 300, 20, 1, Y, 2, 10},
                            {"Carol", 0, 100, 0, Y, M, D}}));
}

TEST_F(PlayersFile, CallerNamedNobodyIsFoundInTheLowestFreeRecord) {
  put(layout({{"Alice", 0, 100, 0, Y, M, D}, free_rec(Y, M, 2), free_rec(Y, M, 3)}));
  start_game("nobody", true);
  expect_greeting("nobody", "You have 10 turns and $100");
  EXPECT_EQ(CURUSER(), 2);
  end_game(1, 120);
  EXPECT_EQ(
      file(),
      layout({{"Alice", 0, 100, 0, Y, M, D}, {"nobody", 120, 120, 1, Y, M, D}, free_rec(Y, M, 3)}));

  // In a new month the first such caller frees every record and keeps the one found.
  reset_players();
  put(layout({{"Alice", 0, 100, 0, Y, 2, 1}, free_rec(Y, 2, 3), free_rec(Y, 2, 4)}));
  start_game("nobody", true);
  expect_greeting("nobody", "You have 10 turns and $100");
  EXPECT_EQ(file(), layout({free_rec(Y, 2, 1), {"nobody", 0, 100, 0, Y, M, D}, free_rec(Y, 2, 4)}));
}

TEST_F(PlayersFile, NamesThatDifferInCaseAreTwoCallers) {
  std::vector<Rec> before = {{"Alice", 500, 250, 3, Y, M, D}};
  put(layout(before));
  start_game("ALICE");
  EXPECT_EQ(PLAYERPOINTS(), 100);
  before.push_back({"ALICE", 0, 100, 0, Y, M, D});
  EXPECT_EQ(file(), layout(before));
}

TEST_F(PlayersFile, NameBytesPastTheLengthDoNotCount) {
  Rec bob{"Bob", 50, 70, 4, Y, M, D};
  bob.name_bytes = "Bobby Tables";
  put(layout({bob}));
  start_game("Bob", true);
  expect_greeting("Bob", "You have already played today. You have 6 turns and $70");
}

TEST_F(PlayersFile, FullTableGivesTheNewCallerTheRecordLastPlayedLongestAgo) {
  std::vector<Rec> before;
  for (int i = 1; i <= 50; ++i) {
    before.push_back(
        {"P" + std::to_string(i), i, i * 10, 1, Y, M, static_cast<uint16_t>(1 + i % 14)});
  }
  before[39] = {"P40", 40, 400, 1, Y, 1, 31};
  before[6] = {"P7", 7, 70, 1, 1993, 12, 1};  // the oldest, tied with P30
  before[29] = {"P30", 30, 300, 1, 1993, 12, 1};
  put(layout(before));
  start_game("Newcomer");
  EXPECT_EQ(CURUSER(), 7);
  std::vector<Rec> after = before;
  after[6] = {"Newcomer", 0, 100, 0, Y, M, D};
  EXPECT_EQ(file(), layout(after));
}

TEST_F(PlayersFile, BestRisesOnlyAboveItAfterADealToday) {
  struct Case {
    uint8_t turns;
    int32_t money;
    int32_t best_after;
    bool won;
  };
  const Case cases[] = {
      {2, 401, 401, true},   // above the best
      {2, 400, 400, false},  // equal is not above
      {2, 300, 400, false},  // below
      {0, 900, 400, false},  // no deal made today
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.turns} << " turns, $" << c.money);
    reset_players();
    put(layout({{"Alice", 400, 250, 7, Y, M, 2}}));
    start_game("Alice", true);
    end_game(c.turns, c.money);
    EXPECT_EQ(file(), layout({{"Alice", c.best_after, c.money, c.turns, Y, M, D}}));
    EXPECT_EQ(game().ZANDO_WON, c.won);
  }
}

TEST_F(PlayersFile, ProgressSavesMoneyTurnsAndDayButNeverTheBest) {
  SAVEPROGRESS();  // before a record is chosen there is nothing to save
  EXPECT_EQ(file(), std::nullopt);

  put(layout({{"Bob", 50, 70, 4, Y, M, 14}, {"Alice", 100, 250, 9, Y, M, 2}}));
  start_game("Alice", true);
  game().TURNS = 1;
  PLAYERPOINTS() = 900;
  SAVEPROGRESS();
  EXPECT_EQ(file(), layout({{"Bob", 50, 70, 4, Y, M, 14}, {"Alice", 100, 900, 1, Y, M, D}}));
  EXPECT_FALSE(game().ZANDO_WON);

  // A caller who drops the line now comes back to what was saved, not to the game's start.
  reset_players();
  start_game("Alice", true);
  EXPECT_EQ(PLAYERPOINTS(), 900);
  EXPECT_EQ(game().TURNS, 1);
}

TEST_F(PlayersFile, ChangesOfOtherNodesDuringTheGameAreKept) {
  put(layout({{"Alice", 400, 250, 3, Y, M, D}}));
  start_game("Alice", true);
  // Meanwhile another node's caller made a record and another came back.
  put(layout({{"Alice", 400, 250, 3, Y, M, D}, {"Bob", 0, 100, 0, Y, M, D}}));
  end_game(4, 260);
  EXPECT_EQ(file(), layout({{"Alice", 400, 260, 4, Y, M, D}, {"Bob", 0, 100, 0, Y, M, D}}));

  // Another node started the month afresh and gave Alice's record away: hers is made again in
  // a free record, the other caller's stays.
  put(layout({{"Zed", 0, 100, 0, Y, M, D}}));
  end_game(5, 270);
  EXPECT_EQ(file(), layout({{"Zed", 0, 100, 0, Y, M, D}, {"Alice", 400, 270, 5, Y, M, D}}));
}

TEST_F(PlayersFile, ShortFileEndsTheProgramWithTheReadErrorAndIsLeftAlone) {
  std::string shorter = layout({{"Alice", 0, 100, 0, Y, M, D}}).substr(0, 13549);
  put(shorter);
  try {
    start_game();
    FAIL() << "a short players file was accepted";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.code, 100);
  }
  EXPECT_EQ(file(), shorter);
}

TEST_F(PlayersFile, LongerFileIsReadForItsFiftyRecordsAndWrittenBackWhole) {
  put(layout({{"Bob", 50, 70, 4, Y, M, 14}}) + "trailing bytes");
  start_game();
  EXPECT_EQ(file(), layout({{"Bob", 50, 70, 4, Y, M, 14}, {"Alice", 0, 100, 0, Y, M, D}}));
}

TEST_F(PlayersFile, FileInAnotherLetterCaseIsUsed) {
  testing::write_file("PLAYERS.DAT", layout({{"Alice", 400, 250, 3, Y, M, D}}));
  start_game("Alice", true);
  EXPECT_EQ(PLAYERPOINTS(), 250);
  end_game(4, 260);
  EXPECT_EQ(file(), std::nullopt);
  EXPECT_EQ(testing::read_file("PLAYERS.DAT"), layout({{"Alice", 400, 260, 4, Y, M, D}}));
}

// A call dropped at any moment of a game's start (the BBS's hang-up signal arriving while any
// byte of the start is sent, or the line dropping after any byte) and the progress save that
// follows leave the caller's standing as it was: the next call gets the same money and turns
// as if the dropped call had never been, and a caller who played today finds the file as it
// was, best amount included.
TEST_F(PlayersFile, CallDroppedAnywhereInTheStartChangesNothing) {
  struct Case {
    const char* label;
    std::vector<Rec> recs;
    std::string name;
  } cases[] = {
      {"played today", {{"Bob", 50, 70, 4, Y, M, 14}, {"Alice", 9000, 5000, 9, Y, M, D}}, "Alice"},
      {"another day", {{"Alice", 9000, 5000, 4, Y, M, 2}}, "Alice"},
      {"another day, broke", {{"Alice", 9000, 0, 4, Y, M, 2}}, "Alice"},
      {"another month",
       {{"Bob", 50, 70, 4, Y, M, 14}, {"Alice", 9000, 5000, 9, Y, 2, 20}},
       "Alice"},
      {"first of the month", {{"Alice", 9000, 5000, 9, Y, 2, 20}}, "Alice"},
      {"new caller", {{"Bob", 50, 70, 4, Y, M, 14}}, "Carol"},
  };
  // The money and turns a call starts with (local play; a greeting's key is pressed).
  auto next_call = [&](const std::string& name) {
    door().ZEB_LOCAL = true;
    door().ZEB_ECHO = false;
    reset_players();
    door().ZEB_USERNAME = name;
    GameState& g = game();
    g.MAXTURNS = KEY_TURNS;
    g.FIRSTAMOUNT = KEY_FIRSTMONEY;
    g.TURNS = 0;
    PLAYERPOINTS() = g.FIRSTAMOUNT;
    host.console.press('\r');
    READDATA();
    return std::make_pair(PLAYERPOINTS(), static_cast<int>(g.TURNS));
  };
  for (const Case& c : cases) {
    const std::string original = layout(c.recs);
    put(original);
    const auto expected = next_call(c.name);
    for (int how = 0; how < 2; ++how) {
      const bool by_signal = how == 0;
      bool completed = false;
      for (int64_t at = 0; !completed; ++at) {
        SCOPED_TRACE(std::string(c.label) +
                     (by_signal ? ", signal at clock read " : ", line drop after byte ") +
                     std::to_string(at));
        ASSERT_LT(at, 5000) << "the start never completed";
        put(original);
        reset_players();
        reset_serial();
        testing::FakeLine& l = host.remote();
        l.type("\r\r");
        if (by_signal) {
          host.clock.signal_at_read = at;
        } else {
          l.drop_after = at;
        }
        try {
          start_game(c.name);
          completed = true;
        } catch (const ProgramEnd&) {
        }
        host.clock.signal_at_read = -1;
        platform::set_hangup_signalled(false);
        SAVEPROGRESS();  // the exit action of a dropped call
        if (!completed && std::string(c.label) == "played today") {
          ASSERT_TRUE(file() == original) << "the caller's record changed";
        }
        ASSERT_EQ(next_call(c.name), expected);
      }
    }
  }
}

}  // namespace
}  // namespace zando
