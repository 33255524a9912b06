// Whole games as callers play them, from the display-mode menu to the way back to the BBS: on
// standard I/O over a pty with DOOR.SYS, on a handed-over socket with DOOR32.SYS, over a serial
// cable with F-, and at the operator's own terminal under tmux. The caller reads the cards off
// the screen, bets, doubles, holds and draws, quits, and sees the final score and this month's
// hall of fame; afterwards the players file, the hall-of-fame data and the bulletin must hold
// the game. Then the same caller's second call that day, a second game in one call, and a call
// that cannot start.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

using testing::enter_score;
using testing::list_row;

const std::string kBbs = "Springfield BBS";

std::string settings() {
  return "# a sysop's settings\nbbs_name = " + kBbs + "\n";
}

// Deals as a caller might play them: a double before the deal, one after seeing the cards,
// and a plain bet. Together they stake at most 45 of the 100 a new caller has.
const std::vector<DealPlan> kDeals = {{10, Double::kBeforeDeal}, {5, Double::kInHold}, {15}};

// A hall of fame that has seen callers before: four entries this month, last month's three
// and an all-time best from a year ago.
Hall seeded_hall() {
  return testing::seasoned_hall(
      {{"ANN OTHER", 400}, {"BOB OTHER", 150}, {"CAROL OTHER", 90}, {"DAVE OTHER", 60}});
}

// From the display-mode menu through the title (and the name prompt of local play) to a new
// caller's first command prompt.
void open_game(Caller& c, const std::string& typed_name = "", int turns = 10) {
  ASSERT_TRUE(c.wait_for(testing::kModeMenu)) << c.dump();
  EXPECT_TRUE(c.wait_for("\"1\" ANSI Color")) << c.dump();
  ASSERT_NO_FATAL_FAILURE(c.pick_mode());
  EXPECT_TRUE(shows(c.screen(), "Zando Door version 1.9a.")) << c.dump();
  ASSERT_NO_FATAL_FAILURE(c.leave_title(typed_name));
  ASSERT_TRUE(c.wait_until(at_prompt)) << c.dump();
  const Rows r = c.screen();
  EXPECT_EQ(row_of(r, 1), "5 Card Draw!");
  EXPECT_EQ(row_of(r, 2), "        # Card 1   # Card 2  # Card 3  # Card 4  # Card 5");
  EXPECT_EQ(row_of(r, 18), "5 Card Draw! [I]nfo   [B]et   [D]eal   [*]Double Bet   [Q]uit");
  EXPECT_EQ(row_of(r, 20), "Turns Left: " + std::to_string(turns));
  EXPECT_EQ(row_of(r, 21), "Current Bet: $0");
  EXPECT_EQ(row_of(r, 22), "You have $100");
}

void play_deals(Caller& c, const std::vector<DealPlan>& plans, int& money) {
  for (const DealPlan& plan : plans) {
    DealResult result;
    ASSERT_NO_FATAL_FAILURE(play_deal(c, plan, result));
    money = result.money;
  }
}

enum class After { kGoodbye, kReplayOffer };

// Follows the end of a game to its last question: the final score, whether it qualified, this
// month's list on screen (`hall` as it stands after this game, `entered` the slot the caller
// just took or 0) and the closing line.
void finish_game(Caller& c, int score, const Hall& hall, int entered, bool alltime, After after) {
  ASSERT_TRUE(c.wait_for("Press your favorite key to see the Hall of Fame.")) << c.dump();
  Rows r = c.screen();
  EXPECT_TRUE(
      shows(r, "Your game has ended. Your final score is " + std::to_string(score) + " points."))
      << c.dump();
  EXPECT_EQ(shows(r, "You have qualified for the Hall of Fame."), entered > 0) << c.dump();

  c.type("x");
  const std::string closing = alltime
                                  ? "Your final amount was the ALL-TIME BEST!!!"
                                  : "Your final score was " + std::to_string(score) + " points.";
  const std::string question = after == After::kGoodbye
                                   ? "Press your favorite key to return to " + kBbs + "."
                                   : "Would you like to play again? [Y/N]";
  ASSERT_TRUE(c.wait_until([&](const Rows& s) { return shows(s, closing) && shows(s, question); }))
      << "expected '" << closing << "' and '" << question << "'\n"
      << c.dump();
  r = c.screen();
  EXPECT_EQ(row_of(r, 1), right("Zando Door", 50) + " Hall Of Fame") << c.dump();
  EXPECT_EQ(row_of(r, 2), right("Player  Rank       Points    Date", 67)) << c.dump();
  int y = 3;
  for (int i = 1; i <= 10; ++i) {
    const HofEntry& e = hall[static_cast<std::size_t>(i)];
    if (e.score > 0) {
      EXPECT_EQ(row_of(r, y++), list_row(e, i, i == entered)) << c.dump();
    }
  }
  EXPECT_EQ(row_of(r, y), "") << "the list has more entries than expected\n" << c.dump();
  if (after == After::kGoodbye) {
    EXPECT_FALSE(shows(r, "Would you like to play again?")) << c.dump();
  }
}

// Quits at the command prompt and follows the end of the game.
void quit_and_finish(Caller& c, int score, const Hall& hall, int entered, bool alltime,
                     After after) {
  ASSERT_NO_FATAL_FAILURE(c.quit());
  ASSERT_NO_FATAL_FAILURE(finish_game(c, score, hall, entered, alltime, after));
}

// The caller's record in the players file.
void expect_player(const std::string& players, const std::string& name, int money, int turns,
                   int best) {
  auto records = testing::decode_player_file(players);
  ASSERT_EQ(records.size(), 50u) << "players.dat has " << players.size() << " bytes";
  const testing::PlayerRecord* me = testing::find_player(records, name);
  ASSERT_NE(me, nullptr) << name;
  EXPECT_EQ(me->money, money) << name;
  EXPECT_EQ(me->turns, turns) << name;
  EXPECT_EQ(me->best, best) << name;
  const LocalDate d = local_today();
  EXPECT_EQ(me->year, d.year);
  EXPECT_EQ(me->month, d.month);
  EXPECT_EQ(me->day, d.day);
}

// The hall-of-fame data file (exactly 714 bytes) and the bulletin after the game.
void expect_hall(const std::string& data, const std::string& bulletin, const Hall& expected) {
  ASSERT_EQ(data.size(), 714u);
  const Hall got = decode_hall(data);
  for (std::size_t i = 1; i <= 14; ++i) {
    const HofEntry& want = expected[i];
    if (want.score <= 0) {
      EXPECT_LE(got[i].score, 0) << "slot " << i << " holds " << got[i].name;
      continue;
    }
    EXPECT_EQ(got[i].name, want.name) << "slot " << i;
    EXPECT_EQ(got[i].score, want.score) << "slot " << i;
    EXPECT_EQ(date_text(got[i]), date_text(want)) << "slot " << i;
  }
  EXPECT_EQ(bulletin, bulletin_of(expected, kBbs));
}

// ---- A whole game on each kind of line ----

struct LineGame {
  const char* how;
  DoorLine line;
  bool seeded;  // a hall of fame with entries already
};

void PrintTo(const LineGame& g, std::ostream* os) {
  *os << g.how;
}

class WholeGame : public ::testing::TestWithParam<LineGame> {};

TEST_P(WholeGame, DealsQuitHallOfFameAndTheSavedGame) {
  const LineGame& g = GetParam();
  DoorProcess door(door_options(g.line, true));
  ASSERT_EQ(door.error(), "");
  std::string cfg = settings();
  std::string name;
  std::vector<std::string> args;
  switch (g.line) {
    case DoorLine::kPty:
      name = "JOHN SMITH";
      door.write_node_file("DOOR.SYS", door_sys(name));
      args = {"/S"};
      break;
    case DoorLine::kSocket:
      // Mystic: the caller's socket on line 2 of door32.sys, CR LF lines.
      name = "jane doe";
      door.write_node_file("door32.sys", door32_sys(2, std::to_string(door.socket_fd()),
                                                    "Mystic BBS 1.12", "Jane Doe", name, 45));
      args = {"--door32"};
      break;
    case DoorLine::kSerial:
      name = "SAM SERIAL";
      door.write_node_file("DOOR.SYS", door_sys(name, 60, 24, "\r\n"));
      cfg += "com1 = " + door.serial_device() + "\n";
      args = {"F-", "/S"};
      break;
  }
  door.write_game_file("ZANDO.CFG", cfg);
  Hall hall{};
  if (g.seeded) {
    // Bytes past the 714 of the list (a file edited by hand) are not part of it.
    hall = seeded_hall();
    door.write_game_file("zandohi.DAT", encode_hall(hall) + std::string(86, 'x'));
  }
  ASSERT_TRUE(door.start(args)) << door.error();

  ASSERT_NO_FATAL_FAILURE(open_game(door));
  int money = 100;
  ASSERT_NO_FATAL_FAILURE(play_deals(door, kDeals, money));
  bool alltime = false;
  const int slot = enter_score(hall, g.seeded, dated(name, money, local_today()), alltime);
  ASSERT_GT(slot, 0) << "a first game that ends with money always enters this list";
  ASSERT_NO_FATAL_FAILURE(quit_and_finish(door, money, hall, slot, alltime, After::kGoodbye));
  // The list's colours: the entry just made light blue, the leader white, the others green.
  for (int i = 1, y = 3; i <= 10; ++i) {
    if (hall[static_cast<std::size_t>(i)].score <= 0) continue;
    EXPECT_EQ(door.fg(45, y++), i == slot ? 9
                                : i == 1  ? 15
                                          : 2)
        << "rank " << i << "\n"
        << door.dump();
  }
  door.type("x");
  EXPECT_TRUE(door.wait_for("Please wait.  Returning to " + kBbs + ".")) << door.dump();
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  if (g.line != DoorLine::kPty) {
    EXPECT_EQ(door.door_stdout(), "");
    EXPECT_EQ(door.door_stderr(), "");
  }

  expect_player(door.read_node_file("players.dat"), name, money, static_cast<int>(kDeals.size()),
                money);
  expect_hall(door.read_game_file("zandohi.DAT"), door.read_game_file("zandohi.TXT"), hall);
  EXPECT_FALSE(door.node_file_exists("zandodor.ERR"));
}

INSTANTIATE_TEST_SUITE_P(Lines, WholeGame,
                         ::testing::Values(LineGame{"PtyDoorSys", DoorLine::kPty, false},
                                           LineGame{"SocketDoor32", DoorLine::kSocket, true},
                                           LineGame{"SerialFMinus", DoorLine::kSerial, true}),
                         [](const ::testing::TestParamInfo<LineGame>& i) {
                           return std::string(i.param.how);
                         });

// The operator plays at the terminal the door was started on: no drop file, the name typed at
// the prompt, every file in the game directory the door runs in.
TEST(WholeGameLocal, TheOperatorPlaysAWholeGameAtTheTerminal) {
  testing::TempDir dir;
  std::filesystem::copy_file(ZANDO_BINARY, dir.file("zando"));
  testing::write_file(dir.file("ZANDO.CFG"), settings());
  Hall hall = seeded_hall();
  testing::write_file(dir.file("zandohi.DAT"), encode_hall(hall));
  testing::TmuxSession t(dir.path(), "./zando");

  const std::string name = "Local Player";
  ASSERT_NO_FATAL_FAILURE(open_game(t, name));
  int money = 100;
  ASSERT_NO_FATAL_FAILURE(play_deals(t, kDeals, money));
  bool alltime = false;
  const int slot = enter_score(hall, true, dated(name, money, local_today()), alltime);
  ASSERT_NO_FATAL_FAILURE(quit_and_finish(t, money, hall, slot, alltime, After::kGoodbye));
  t.type("x");
  EXPECT_EQ(t.wait_exit(std::chrono::milliseconds(8000)), 0) << t.dump();

  expect_player(testing::read_file(dir.file("players.dat")), name, money,
                static_cast<int>(kDeals.size()), money);
  expect_hall(testing::read_file(dir.file("zandohi.DAT")),
              testing::read_file(dir.file("zandohi.TXT")), hall);
}

// ---- Calls after the first ----

// The same caller's next call, on a pty to a door of the first call's game directory.
DoorProcess::Options next_call_of(const DoorProcess& first) {
  DoorProcess::Options o = door_options(DoorLine::kPty);
  o.game_dir = first.game_dir();
  return o;
}

// From the display-mode menu to a returning caller's greeting.
void to_greeting(Caller& c) {
  ASSERT_NO_FATAL_FAILURE(c.pick_mode());
  ASSERT_NO_FATAL_FAILURE(c.leave_title());
  ASSERT_TRUE(c.wait_for(testing::kGreetingPrompt)) << c.dump();
}

// The greeting of a caller who played today, with the turns and money left; Enter leads to the
// command prompt.
void answer_greeting(Caller& c, const std::string& name, int turns, int money) {
  const Rows r = c.screen();
  EXPECT_EQ(row_of(r, 1), "Welcome back " + name + "!") << c.dump();
  EXPECT_EQ(row_of(r, 2), "You have already played today. You have " + std::to_string(turns) +
                              " turns and $" + std::to_string(money))
      << c.dump();
  c.type("\r");
  ASSERT_TRUE(c.wait_until(at_prompt)) << c.dump();
}

// The same caller calls again later that day: greeted as a returning caller, with the money
// and the turns left where the first call ended them. The best and the hall of fame move only
// when the second call ends higher.
TEST(WholeGameCalls, ASecondCallTheSameDayGoesOnWithTheMoneyAndTurnsLeft) {
  const std::string name = "JOHN SMITH";
  DoorProcess first(door_options(DoorLine::kPty, true));
  first.write_node_file("DOOR.SYS", door_sys(name));
  first.write_game_file("ZANDO.CFG", settings());
  ASSERT_TRUE(first.start({"/S"})) << first.error();
  ASSERT_NO_FATAL_FAILURE(open_game(first));
  int money1 = 100;
  ASSERT_NO_FATAL_FAILURE(play_deals(first, {{10, Double::kInHold}, {20}}, money1));
  Hall hall{};
  bool alltime = false;
  enter_score(hall, false, dated(name, money1, local_today()), alltime);
  ASSERT_NO_FATAL_FAILURE(quit_and_finish(first, money1, hall, 1, true, After::kGoodbye));
  first.type("x");
  ASSERT_EQ(first.wait_exit(), 0) << first.dump();
  const std::string data1 = first.read_game_file("zandohi.DAT");
  const std::string bulletin1 = first.read_game_file("zandohi.TXT");

  DoorProcess second(next_call_of(first));
  ASSERT_TRUE(second.start({"/S"})) << second.error();
  ASSERT_NO_FATAL_FAILURE(to_greeting(second));
  ASSERT_NO_FATAL_FAILURE(answer_greeting(second, name, 8, money1));
  const Status s = status_of(second.screen());
  EXPECT_EQ(s.turns_left, 8);
  EXPECT_EQ(s.money, money1);

  int money2 = money1;
  ASSERT_NO_FATAL_FAILURE(play_deals(second, {{10}}, money2));
  const bool higher = money2 > money1;
  if (higher) hall[1] = hall[14] = dated(name, money2, local_today());
  ASSERT_NO_FATAL_FAILURE(
      quit_and_finish(second, money2, hall, higher ? 1 : 0, higher, After::kGoodbye));
  second.type("x");
  EXPECT_EQ(second.wait_exit(), 0) << second.dump();

  expect_player(second.read_node_file("players.dat"), name, money2, 3, std::max(money1, money2));
  expect_hall(second.read_game_file("zandohi.DAT"), second.read_game_file("zandohi.TXT"), hall);
  if (!higher) {
    EXPECT_EQ(second.read_game_file("zandohi.DAT"), data1) << "nothing entered, nothing written";
    EXPECT_EQ(second.read_game_file("zandohi.TXT"), bulletin1);
  }
}

// /A with the caller's minutes to spare: after the first game the door offers another, which
// starts as a returning caller's game with the money and turns the first one left. The sysop
// lets a caller hold two places in the list (/X:2) and keeps the bulletin with the BBS's other
// texts (/Y), so a higher second game adds an entry beside the first.
TEST(WholeGameCalls, AReplayOfferPlaysASecondGameInTheSameCall) {
  const std::string name = "joec";
  testing::TempDir texts;
  DoorProcess door(door_options(DoorLine::kSocket, true));
  door.write_node_file("DOOR32.SYS", door32_sys(2, "5", "Example BBS", "Joe Caller", name, 60));
  door.write_game_file("ZANDO.CFG", settings());
  ASSERT_TRUE(door.start({"--door32", "/A", "/X:2", "/Y:" + texts.path()})) << door.error();
  ASSERT_NO_FATAL_FAILURE(open_game(door));
  int money1 = 100;
  ASSERT_NO_FATAL_FAILURE(play_deals(door, {{20, Double::kBeforeDeal}}, money1));
  Hall hall{};
  bool alltime = false;
  enter_score(hall, false, dated(name, money1, local_today()), alltime);
  ASSERT_NO_FATAL_FAILURE(quit_and_finish(door, money1, hall, 1, true, After::kReplayOffer));
  const int minutes = shown_number(door.screen(), "You have less than ");
  EXPECT_GE(minutes, 50) << door.dump();
  EXPECT_LE(minutes, 61) << door.dump();
  EXPECT_TRUE(
      shows(door.screen(), "You have less than " + std::to_string(minutes) + " minutes remaining."))
      << door.dump();

  door.type("y");
  ASSERT_TRUE(door.wait_for(testing::kGreetingPrompt)) << door.dump();
  ASSERT_NO_FATAL_FAILURE(answer_greeting(door, name, 9, money1));
  EXPECT_EQ(status_of(door.screen()).turns_left, 9);
  EXPECT_EQ(status_of(door.screen()).money, money1);
  int money2 = money1;
  ASSERT_NO_FATAL_FAILURE(play_deals(door, {{10, Double::kInHold}}, money2));
  // Only a new best enters; with room for two entries it goes beside the first.
  int slot = 0;
  if (money2 > money1) slot = enter_score(hall, true, dated(name, money2, local_today()), alltime);
  ASSERT_NO_FATAL_FAILURE(
      quit_and_finish(door, money2, hall, slot, slot > 0 && alltime, After::kReplayOffer));
  door.type("n");
  ASSERT_TRUE(door.wait_for("Press your favorite key to return to " + kBbs + ".")) << door.dump();
  EXPECT_TRUE(shows(door.screen(), "Would you like to play again? [Y/N] No")) << door.dump();
  door.type("x");
  EXPECT_TRUE(door.wait_for("Please wait.  Returning to " + kBbs + ".")) << door.dump();
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();

  expect_player(door.read_node_file("players.dat"), name, money2, 2, std::max(money1, money2));
  expect_hall(door.read_game_file("zandohi.DAT"), testing::read_file(texts.file("zandohi.TXT")),
              hall);
  EXPECT_EQ(door.read_game_file("zandohi.TXT"), "") << "the bulletin goes where /Y says";
}

// A caller who stakes everything on every deal, on a board that allows four deals a day, ends
// the day with no money (the game then ends by itself) or with no turns (bets are refused).
// Calling again that day finds it so: no money ends the new game at once; no turns leaves only
// quitting.
TEST(WholeGameCalls, StakingEverythingEndsTheDayOutOfMoneyOrOutOfTurns) {
  const std::string name = "ALL IN";
  DoorProcess first(door_options(DoorLine::kPty, true));
  first.write_node_file("DOOR.SYS", door_sys(name));
  first.write_game_file("ZANDO.CFG", settings() + "turns_per_day = 4\n");
  ASSERT_TRUE(first.start({"/S"})) << first.error();
  ASSERT_NO_FATAL_FAILURE(open_game(first, "", 4));
  int money = 100, deals = 0;
  while (money > 0 && deals < 4) {
    DealResult r;
    ASSERT_NO_FATAL_FAILURE(play_deal(first, {money}, r));
    money = r.money;
    ++deals;
  }
  Hall hall{};
  bool alltime = false;
  if (money == 0) {
    first.type("x");  // "Press your favorite key to continue"
    ASSERT_NO_FATAL_FAILURE(finish_game(first, 0, hall, 0, false, After::kGoodbye));
  } else {
    first.type("b");
    ASSERT_TRUE(first.wait_for("You are out of turns for today.")) << first.dump();
    EXPECT_FALSE(shows(first.screen(), "Enter Amount")) << first.dump();
    enter_score(hall, false, dated(name, money, local_today()), alltime);
    ASSERT_NO_FATAL_FAILURE(quit_and_finish(first, money, hall, 1, true, After::kGoodbye));
  }
  first.type("x");
  ASSERT_EQ(first.wait_exit(), 0) << first.dump();
  expect_player(first.read_node_file("players.dat"), name, money, deals, money);
  EXPECT_EQ(first.read_game_file("zandohi.DAT").size(), money == 0 ? 0u : 714u)
      << "a final score of nothing never enters";

  DoorProcess second(next_call_of(first));
  ASSERT_TRUE(second.start({"/S"})) << second.error();
  ASSERT_NO_FATAL_FAILURE(to_greeting(second));
  EXPECT_EQ(row_of(second.screen(), 2), "You have already played today. You have " +
                                            std::to_string(4 - deals) + " turns and $" +
                                            std::to_string(money))
      << second.dump();
  second.type("\r");
  if (money == 0) {
    ASSERT_TRUE(second.wait_for("Press your favorite key to continue")) << second.dump();
    EXPECT_EQ(row_of(second.screen(), 20), "You have run out of money") << second.dump();
    second.type("x");
    ASSERT_NO_FATAL_FAILURE(finish_game(second, 0, hall, 0, false, After::kGoodbye));
  } else {
    ASSERT_TRUE(second.wait_until(at_prompt)) << second.dump();
    EXPECT_EQ(status_of(second.screen()).turns_left, 0) << second.dump();
    second.type("b");
    ASSERT_TRUE(second.wait_for("You are out of turns for today.")) << second.dump();
    second.type("d");
    ASSERT_TRUE(second.wait_for("Place BET first!")) << second.dump();
    ASSERT_NO_FATAL_FAILURE(quit_and_finish(second, money, hall, 0, false, After::kGoodbye));
  }
  second.type("x");
  EXPECT_EQ(second.wait_exit(), 0) << second.dump();
  expect_player(second.read_node_file("players.dat"), name, money, deals, money);
}

// /A, but the caller has fewer minutes left than a new game needs: no offer. A game quit
// before any deal sets no best, so nothing enters and no hall-of-fame file is made.
TEST(WholeGameCalls, NoReplayIsOfferedWithoutTheMinutesForIt) {
  const std::string name = "JOHN SMITH";
  DoorProcess door(door_options(DoorLine::kPty, true));
  door.write_node_file("DOOR.SYS", door_sys(name, 8));
  door.write_game_file("ZANDO.CFG", settings());
  ASSERT_TRUE(door.start({"/S", "/A"})) << door.error();
  ASSERT_NO_FATAL_FAILURE(open_game(door));
  ASSERT_NO_FATAL_FAILURE(quit_and_finish(door, 100, Hall{}, 0, false, After::kGoodbye));
  EXPECT_FALSE(shows(door.screen(), "minutes remaining")) << door.dump();
  door.type("x");
  EXPECT_TRUE(door.wait_for("Please wait.  Returning to " + kBbs + ".")) << door.dump();
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  expect_player(door.read_node_file("players.dat"), name, 100, 0, 0);
  EXPECT_EQ(door.read_game_file("zandohi.DAT"), "");
  EXPECT_EQ(door.read_game_file("zandohi.TXT"), "");
}

// A call whose drop file is missing cannot start: the caller sees nothing at all, the error
// log in the working directory gets an entry after the ones already there, and no game file
// is made. The caller hangs up on the silent line, which ends the five seconds of the report.
TEST(WholeGameCalls, ACallWithoutItsDropFileShowsTheCallerNothingAndLogsTheError) {
  DoorProcess door(door_options(DoorLine::kPty));
  const std::string earlier =
      "Zando Door\r\nAbnormal termination of program at 9:5:7  3/14/1993.\r\nERROR 7\r\n"
      "Duplicate directives.\r\n\r\n";
  door.write_node_file("zandodor.ERR", earlier);
  ASSERT_TRUE(door.start({"/S"})) << door.error();
  std::string log;
  ASSERT_TRUE(door.wait_until(
      [&] {
        log = door.read_node_file("zandodor.ERR");
        return log.size() > earlier.size() && log.ends_with("\r\n\r\n");
      },
      Millis(8000)))
      << log;
  door.pump(Millis(100));
  EXPECT_EQ(door.received(), "") << "the report is the operator's, never the caller's";
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 255);
  EXPECT_LE(door.hang_up_to_exit(), hang_up_limit());

  ASSERT_EQ(log.substr(0, earlier.size()), earlier);
  const std::string entry = log.substr(earlier.size());
  const std::string head = "Zando Door\r\nAbnormal termination of program at ";
  ASSERT_EQ(entry.substr(0, head.size()), head) << entry;
  // /S names no directory: the file was looked for in the working directory.
  const std::string tail =
      ".\r\nERROR 4\r\nUnable to find Door.Sys.  Check implementation or notify Sysop.\r\n\r\n";
  ASSERT_GE(entry.size(), head.size() + tail.size()) << entry;
  EXPECT_EQ(entry.substr(entry.size() - tail.size()), tail);
  for (const char* file : {"players.dat", "zandohi.DAT", "zandohi.TXT"}) {
    EXPECT_FALSE(door.node_file_exists(file)) << file;
    EXPECT_EQ(door.read_game_file(file), "") << file;
  }
}

}  // namespace
}  // namespace zando::e2e
