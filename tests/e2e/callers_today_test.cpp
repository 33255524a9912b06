// Callers of today through the real door, on standard I/O over a pty and on a handed-over
// socket, their screen read by libvterm (which, like xterm, does not home the cursor on an
// erase of the screen): cursor, function and editing keys that must not act as game keys,
// Backspace sent as DEL, a paste, a long telnet subnegotiation, a hang-up at the hall-of-fame
// prompt, and the screen length of a caller whose drop file gives none.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

const std::string kIacDoNaws = "\xFF\xFD\x1F";

// The caller's call on `line`: DOOR.SYS with a screen length on the pty, DOOR32.SYS (no
// screen length) with the relay's socket on line 2 on the socket.
std::vector<std::string> call(DoorProcess& door, const std::string& name) {
  door.write_game_file("ZANDO.CFG", "bbs_name = Springfield BBS\n");
  if (door.line() == DoorLine::kPty) {
    door.write_node_file("DOOR.SYS", door_sys(name));
    return {"/S"};
  }
  door.write_node_file("DOOR32.SYS",
                       door32_sys(2, std::to_string(door.socket_fd()), "Test BBS", name, name));
  return {"--door32"};
}

// The five "THROW"/"HOLD" marks under the cards, as the screen shows them.
std::string marks(const DoorProcess& door) {
  for (const std::string& row : door.screen()) {
    if (row.find("THROW") != std::string::npos || row.find("HOLD") != std::string::npos) {
      return row;
    }
  }
  return "";
}

class CallersToday : public ::testing::TestWithParam<DoorLine> {};

TEST_P(CallersToday, CursorFunctionAndEditingKeysDoNothingAndDelIsABackspace) {
  DoorProcess door(door_options(GetParam()));
  ASSERT_TRUE(door.start(call(door, "KEY TESTER"))) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());

  // Down arrow would open the bet prompt, Left would deal: first whole, then split in reads.
  door.type("\x1B[B\x1B[D\x1BOB\x1B[15~");
  door.type_split({"\x1B", "[", "B"});
  ASSERT_TRUE(door.settle(Millis(200)));
  door.pump(Millis(100));
  EXPECT_EQ(door.row(23), "Enter your move:") << door.dump();
  EXPECT_EQ(door.find(23, "Amount"), 0) << door.dump();

  // At the amount: 9, Backspace as DEL, 5, then Left and Delete: a bet of $5.
  door.type("b");
  ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();
  door.type("9\x7F");
  door.type("5\x1B[D\x1B[3~\r");
  ASSERT_TRUE(door.wait_for("Current Bet: $5")) << door.dump();
  EXPECT_FALSE(door.wait_for("Invalid Bet", Millis(0))) << door.dump();

  // In the hold phase, Left would draw at once and F5 would hold cards 1 and 5.
  ASSERT_NO_FATAL_FAILURE(door.deal());
  const std::string before = marks(door);
  ASSERT_NE(before, "") << door.dump();
  door.type("\x1B[D\x1B[15~\x1B[[E\x1BOD");
  ASSERT_TRUE(door.settle(Millis(200)));
  door.pump(Millis(100));
  EXPECT_EQ(marks(door), before) << door.dump();
  EXPECT_TRUE(door.wait_for("Toggle HOLD or Throw (1-5) 'D' to Continue", Millis(0)))
      << door.dump();
  // A game key still acts.
  door.type("1");
  ASSERT_TRUE(door.wait_until([&] { return marks(door).find("HOLD") != std::string::npos; }))
      << door.dump();
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0);
}

TEST_P(CallersToday, HallOfFameEntryIsKeptWhenTheCallerHangsUpAtItsPrompt) {
  DoorProcess door(door_options(GetParam()));
  const std::string name = "GONE FISHING";
  ASSERT_TRUE(door.start(call(door, name))) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  ASSERT_NO_FATAL_FAILURE(door.place_bet(1));
  ASSERT_NO_FATAL_FAILURE(door.deal());
  ASSERT_NO_FATAL_FAILURE(door.draw());
  const int money = door.status().money;
  ASSERT_GT(money, 0) << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_TRUE(door.wait_for("You have qualified for the Hall of Fame.")) << door.dump();
  ASSERT_TRUE(door.wait_for("Press your favorite key to see the Hall of Fame.")) << door.dump();
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0);

  const testing::Hall hall = testing::decode_hall(door.read_game_file("zandohi.DAT"));
  EXPECT_EQ(hall[1].name, name);
  EXPECT_EQ(hall[1].score, money);
  const std::string bulletin = door.read_game_file("zandohi.TXT");
  EXPECT_NE(bulletin.find(name), std::string::npos) << bulletin;
}

TEST_P(CallersToday, TitleScreenAndEveryInstructionsPageStartOnTheTopRow) {
  DoorProcess::Options o = door_options(GetParam(), true);
  o.home_on_erase = false;  // an xterm-type terminal
  DoorProcess door(o);
  ASSERT_TRUE(door.start(call(door, "ROW ONE"))) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  const std::string prompt(testing::kTitlePrompt);
  EXPECT_EQ(door.row(1).rfind("Zando Door version", 0), 0u) << door.dump();
  // A DOOR.SYS of 24 lines gives 23 rows; a DOOR32.SYS caller whose window is unknown keeps 24.
  const int last = door.line() == DoorLine::kPty ? 23 : 24;
  EXPECT_EQ(door.row(last), prompt) << door.dump();
  for (int y = 1; y <= 25; ++y) {
    if (y != last) {
      EXPECT_EQ(door.find(y, "Press \""), 0) << "row " << y << "\n" << door.dump();
    }
  }

  // Each page of the shipped instructions begins with its heading on row 1.
  std::ifstream ins(shipped_instructions(), std::ios::binary);
  std::vector<std::string> headings;
  bool after_clear = false;
  for (std::string line; std::getline(ins, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == 'C' || line[0] == 'c')) {
      after_clear = true;
    } else if (after_clear && line.size() > 7 && line[0] == '+') {
      headings.push_back(line.substr(7));
      after_clear = false;
    }
  }
  ASSERT_EQ(headings.size(), 4u);
  door.type("i");
  for (std::size_t p = 0; p < headings.size(); ++p) {
    SCOPED_TRACE(headings[p]);
    ASSERT_TRUE(door.wait_until([&] { return door.row(1) == headings[p]; })) << door.dump();
    ASSERT_TRUE(door.wait_for("Press your favorite key to continue")) << door.dump();
    door.type(" ");
  }
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0);
}

// A 20-line window with no screen length in the drop file: the pty's window size on standard
// I/O, the telnet window-size report on the caller's own telnet socket.
TEST(CallersWindow, TwentyLineWindowIsRefusedAsADropFileOfTwentyLinesIs) {
  for (DoorLine line : {DoorLine::kPty, DoorLine::kSocket}) {
    SCOPED_TRACE(testing::line_name(line));
    DoorProcess::Options o = door_options(line);
    o.rows = 20;
    DoorProcess door(o);
    std::vector<std::string> args = {"--door32"};
    if (line == DoorLine::kPty) {
      door.write_node_file("DOOR32.SYS",
                           door32_sys(0, "-1", "Test BBS", "SMALL", "SMALL", 60, "\n"));
    } else {
      door.write_node_file("DOOR32.SYS", door32_sys(2, std::to_string(door.socket_fd()), "Test BBS",
                                                    "SMALL", "SMALL"));
      args.push_back("--telnet");
    }
    ASSERT_TRUE(door.start(args)) << door.error();
    if (line == DoorLine::kSocket) {
      ASSERT_TRUE(door.wait_for_bytes(kIacDoNaws)) << door.dump();
      door.type(std::string("\xFF\xFA\x1F\x00\x50\x00\x14\xFF\xF0", 9));
    }
    ASSERT_TRUE(door.wait_for("Your setup shows that your screen only displays 20 lines."))
        << door.dump();
    door.type("\r");
    EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  }
}

// The caller's own telnet connection (a socket, or standard input/output with --telnet): a
// client that will not report its window plays on 24 lines; a long subnegotiation with game
// keys inside never reaches the game; a paste at the amount prompt is echoed only as far as
// the line keeps it.
TEST_P(CallersToday, LongSubnegotiationVanishesAndAPasteEchoesOnlyWhatIsKept) {
  DoorProcess door(door_options(GetParam()));
  const std::string handle =
      GetParam() == DoorLine::kSocket ? std::to_string(door.socket_fd()) : "-1";
  door.write_node_file("DOOR32.SYS", door32_sys(2, handle, "Test BBS", "PASTER", "PASTER"));
  ASSERT_TRUE(door.start({"--door32", "--telnet"})) << door.error();
  ASSERT_TRUE(door.wait_for_bytes(kIacDoNaws)) << door.dump();
  door.type("\xFF\xFC\x1F");  // WONT NAWS: the door goes on at once
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  EXPECT_EQ(door.row(23), "Enter your move:") << door.dump();

  std::string sb = "\xFF\xFA\x18";
  for (int i = 0; i < 3000; ++i) sb.push_back("xqyz"[i % 4]);
  sb += "\xFF\xF0";
  door.type(sb);
  door.type("b");
  ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();
  EXPECT_FALSE(door.wait_for("Do you really want to quit?", Millis(0))) << door.dump();

  const std::size_t from = door.mark();
  door.type(std::string(100000, '7'));
  ASSERT_TRUE(door.settle(Millis(300)));
  door.pump(Millis(200));
  EXPECT_LE(door.received().size() - from, 255u) << "echo of the paste beyond the line kept";
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0);
}

// The bulletin's directory does not let the door make a new file beside it. When the bulletin
// itself is writable it is rewritten in place; when it is not either, the error log says so.
// Either way the caller gets the goodbye and the door ends normally. The door runs as an
// ordinary user here, for permissions do not bind root.
TEST_P(CallersToday, BulletinInAReadOnlyDirectoryIsRewrittenInPlaceOrLogged) {
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable bulletin" : "read-only bulletin");
    DoorProcess::Options o = door_options(GetParam());
    o.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    DoorProcess door(o);
    const std::string name = "READ ONLY";
    std::vector<std::string> args = call(door, name);
    const std::string bulletins = door.game_dir() + "/bulletins";
    const std::string mode = writable ? "0666" : "0444";
    ASSERT_EQ(
        system(("mkdir -p " + bulletins + " && printf old > " + bulletins +
                "/zandohi.TXT && chmod " + mode + " " + bulletins + "/zandohi.TXT && chmod 0555 " +
                bulletins + " && chmod -R a+rwX " + door.node_dir() + " && chmod a+rwx " +
                door.game_dir() + " && chmod a+rw " + door.game_dir() + "/ZANDO.CFG")
                   .c_str()),
        0);
    args.push_back("/Y:" + bulletins + "/zandohi.TXT");
    ASSERT_TRUE(door.start(args)) << door.error();
    ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
    ASSERT_NO_FATAL_FAILURE(door.place_bet(1));
    ASSERT_NO_FATAL_FAILURE(door.deal());
    ASSERT_NO_FATAL_FAILURE(door.draw());
    ASSERT_NO_FATAL_FAILURE(door.quit());
    ASSERT_NO_FATAL_FAILURE(door.leave_after_quit());
    EXPECT_EQ(door.wait_exit(), 0) << door.dump();
    const std::string text = testing::read_file(bulletins + "/zandohi.TXT");
    if (writable) {
      EXPECT_NE(text.find(name), std::string::npos) << text;
      EXPECT_FALSE(door.node_file_exists("zandodor.ERR")) << door.read_node_file("zandodor.ERR");
    } else {
      EXPECT_EQ(text, "old");
      const std::string log = door.read_node_file("zandodor.ERR");
      EXPECT_NE(log.find("Hall of Fame bulletin not written"), std::string::npos) << log;
      EXPECT_NE(log.find(bulletins + "/zandohi.TXT"), std::string::npos) << log;
    }
    EXPECT_NE(testing::decode_hall(door.read_game_file("zandohi.DAT"))[1].name, "")
        << "the list is saved";
    [[maybe_unused]] int r = system(("chmod 0755 " + bulletins).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CallersToday, ::testing::Values(DoorLine::kPty, DoorLine::kSocket),
                         [](const ::testing::TestParamInfo<DoorLine>& i) {
                           return std::string(testing::line_name(i.param));
                         });

}  // namespace
}  // namespace zando::e2e
