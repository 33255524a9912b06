// The end of a game as a remote caller sees it: the bytes the door sends are played into the
// screen model of an 80 x 24 terminal, and rows and colours are checked there. Also the
// offer of another game and the goodbye lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "kit/records.h"
#include "kit/screen_model.h"
#include "kit/vterm_screen.h"
#include "serial/async.h"
#include "support/endgame.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

using testing::show;

// What the caller's terminal shows: the screen model, with libvterm beside it where present
// so that our own console driver is not the only judge.
class CallerScreen {
 public:
  void feed(const std::string& bytes) {
    model_.feed(bytes);
#ifdef ZANDO_HAVE_VTERM
    vterm_.feed(bytes);
#endif
  }
  std::string row(int y) const {
    std::string r = model_.row_text(y);
    r.erase(r.find_last_not_of(' ') + 1);
#ifdef ZANDO_HAVE_VTERM
    std::string v = vterm_.row_text(y);
    v.erase(v.find_last_not_of(' ') + 1);
    EXPECT_EQ(v, r) << "libvterm disagrees on row " << y;
#endif
    return r;
  }
  // The attribute of the cells of `text` found in row y (0 when it is not there, or when
  // the cells do not all share one attribute).
  uint8_t attr_of(int y, const std::string& text) const {
    const int x = model_.find(y, text);
    if (x == 0) return 0;
    const uint8_t a = model_.attr(x, y);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (model_.attr(x + static_cast<int>(i), y) != a) return 0;
    }
    return a;
  }

 private:
  testing::ScreenModel model_{24};
#ifdef ZANDO_HAVE_VTERM
  testing::VTermModel vterm_{24, 80};
#endif
};

// A data file with this month's entries; every slot, the empty ones too, dated 1 March 1994.
std::string data_file(const std::vector<std::pair<std::string, int32_t>>& month) {
  testing::Hall hall{};
  for (std::size_t i = 1; i <= 14; ++i) {
    hall[i] = {i <= month.size() ? month[i - 1].first : "",
               i <= month.size() ? month[i - 1].second : 0, 3, 1, 1994};
  }
  return testing::encode_hall(hall);
}

class EndOfGameScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    line = &host.remote_ansi_colour();
    DoorState& d = door();
    d.ZEB_PAGELENGTH = 24;
    d.ZEB_GAMEDIR = dir_.path() + "/";
    d.ZEB_TEXTHOF = dir_.file("zandohi.TXT");
    d.ZEB_STARTDATE = {0, 1994, 3, 14, 0};
    d.ZEB_USENAME = true;
    d.ZEB_USERNAME = "Alice";
    host.clock.time.year = 1994;
    host.clock.time.month = 3;
    host.clock.time.day = 14;
    set_bbs_name("Night Owl BBS");
    // Goodbye colours: 2 % 7 + 1 = 3 (cyan), then 5 % 7 + 1 = 6 (brown).
    host.random.values = {2, 5};
    testing::write_file(dir_.file("zandohi.DAT"),
                        data_file({{"Bob", 300}, {"Carol", 200}, {"Dave", 100}}));
  }

  // Ends a game with `score`; the caller's screen is captured while the door first waits
  // for a key (the score message) and at the end.
  void end_game(int32_t score, bool canenter, const std::string& keys = "xx") {
    PLAYERPOINTS() = score;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      line->type(std::string(1, keys[i]), host.clock.ticks + 10 * static_cast<int64_t>(i + 1));
    }
    auto old_hook = hooks().before_wait;
    bool first = true;
    hooks().before_wait = [&] {
      if (old_hook) old_hook();
      if (first) {
        first = false;
        at_first_key.feed(line->sent);
      }
    };
    ENDGAME("Zando Rivel", canenter, ZEBS_POINTS, ZEBS_HIGHSCORE);
    hooks().before_wait = old_hook;
    FLUSHOUTPUT();
    bytes = line->take_sent();
    at_end.feed(bytes);
  }

  testing::TestHost host;
  testing::FakeLine* line = nullptr;
  testing::TempDir dir_;
  CallerScreen at_first_key, at_end;
  std::string bytes;
};

const std::string kTitleRow = std::string(40, ' ') + "Zando Door Hall Of Fame";
const std::string kHeadRow = std::string(34, ' ') + "Player  Rank       Points    Date";

std::string list_row(const std::string& name, int rank, int score, const std::string& date) {
  auto pad = [](std::string s, std::size_t n) { return std::string(n - s.size(), ' ') + s; };
  return pad(name, 40) + pad(std::to_string(rank), 5) + pad(std::to_string(score), 14) +
         pad(date.substr(0, date.find('/')), 5) + date.substr(date.find('/'));
}

TEST_F(EndOfGameScreen, QualifyingGame) {
  end_game(150, true);

  EXPECT_EQ(at_first_key.row(20), "Your game has ended. Your final score is 150 points.");
  EXPECT_EQ(at_first_key.attr_of(20, "Your game has ended. Your final score is "), 0x03);
  EXPECT_EQ(at_first_key.attr_of(20, "150"), 0x0E);
  EXPECT_EQ(at_first_key.row(21), "You have qualified for the Hall of Fame.");
  EXPECT_EQ(at_first_key.attr_of(21, "You have qualified for the "), 0x04);
  EXPECT_EQ(at_first_key.attr_of(21, "Hall of Fame"), 0x0C);
  EXPECT_EQ(at_first_key.attr_of(21, "."), 0x04);
  EXPECT_EQ(at_first_key.row(22), "Press your favorite key to see the Hall of Fame.");

  EXPECT_EQ(at_end.row(1), kTitleRow);
  EXPECT_EQ(at_end.attr_of(1, "Zando Door"), 0x0B);
  EXPECT_EQ(at_end.attr_of(1, " Hall Of Fame"), 0x0A);
  EXPECT_EQ(at_end.row(2), kHeadRow);
  EXPECT_EQ(at_end.row(3), list_row("Bob", 1, 300, "3/1/1994"));
  EXPECT_EQ(at_end.attr_of(3, "Bob"), 0x0F);
  EXPECT_EQ(at_end.row(4), list_row("Carol", 2, 200, "3/1/1994"));
  EXPECT_EQ(at_end.attr_of(4, "Carol"), 0x02);
  EXPECT_EQ(at_end.row(5), list_row("Alice", 3, 150, "3/14/1994") + " <--");
  EXPECT_EQ(at_end.attr_of(5, "Alice"), 0x09);
  EXPECT_EQ(at_end.row(6), list_row("Dave", 4, 100, "3/1/1994"));
  EXPECT_EQ(at_end.attr_of(6, "Dave"), 0x02);
  EXPECT_EQ(at_end.row(7), "");
  EXPECT_EQ(at_end.row(8), "");
  EXPECT_EQ(at_end.row(9), "Your final score was 150 points.");
  EXPECT_EQ(at_end.attr_of(9, "150"), 0x0E);
  EXPECT_EQ(at_end.row(10), "Press your favorite key to return to Night Owl BBS.");
  EXPECT_EQ(at_end.attr_of(10, "Night Owl BBS"), 0x03);
  EXPECT_EQ(at_end.row(11), "");
  EXPECT_EQ(at_end.row(12), "Please wait.  Returning to Night Owl BBS.");
  EXPECT_EQ(at_end.attr_of(12, "Night Owl BBS"), 0x06);
  EXPECT_EQ(at_end.attr_of(12, "."), 0x03);
}

TEST_F(EndOfGameScreen, NonQualifyingGame) {
  end_game(150, false);

  EXPECT_EQ(at_first_key.row(20), "Your game has ended. Your final score is 150 points.");
  EXPECT_EQ(at_first_key.row(21), "");
  EXPECT_EQ(at_first_key.row(22), "Press your favorite key to see the Hall of Fame.");

  EXPECT_EQ(at_end.row(1), kTitleRow);
  EXPECT_EQ(at_end.row(2), kHeadRow);
  EXPECT_EQ(at_end.row(3), list_row("Bob", 1, 300, "3/1/1994"));
  EXPECT_EQ(at_end.attr_of(3, "Bob"), 0x0F);
  EXPECT_EQ(at_end.row(4), list_row("Carol", 2, 200, "3/1/1994"));
  EXPECT_EQ(at_end.row(5), list_row("Dave", 3, 100, "3/1/1994"));
  EXPECT_EQ(at_end.attr_of(5, "Dave"), 0x02);
  EXPECT_EQ(at_end.row(6), "");
  EXPECT_EQ(at_end.row(7), "");
  EXPECT_EQ(at_end.row(8), "Your final score was 150 points.");
  EXPECT_EQ(at_end.row(9), "Press your favorite key to return to Night Owl BBS.");
  EXPECT_EQ(at_end.row(11), "Please wait.  Returning to Night Owl BBS.");
}

TEST_F(EndOfGameScreen, NameIsAskedWhenNoneIsKnown) {
  door().ZEB_USENAME = false;
  end_game(150, true, "Zoe\rxx");
  EXPECT_EQ(at_end.row(5), list_row("Zoe", 3, 150, "3/14/1994") + " <--");
  EXPECT_NE(
      bytes.find("You have qualified for the " + std::string("\x1B[00;31;01m") + "Hall of Fame" +
                 "\x1B[00;31m" + ", please enter your name:\r\n" + "\x1B[00;36;01m" + "Zoe\r\n"),
      std::string::npos)
      << show(bytes);
}

struct ReplayCase {
  const char* what;
  bool replay, usetime, timexp;
  int32_t minutes_left;  // LEFTTIME when the offer is decided
  std::string keys;
  std::string offer;  // expected text from the closing message on
  bool replay_after;
};

TEST_F(EndOfGameScreen, OfferOfAnotherGame) {
  const std::string goodbye = "Press your favorite key to return to ";
  const ReplayCase cases[] = {
      {"replays off", false, false, false, 30, "xx", "", false},
      {"no time limit: offered", true, false, false, 0, "xy",
       "Would you like to play again? [Y/N] Yes\r\n", true},
      {"more minutes than the replay limit", true, true, false, 11, "xnx",
       "You have less than 12 minutes remaining.\r\nWould you like to play again? [Y/N] No\r\n",
       false},
      {"exactly the replay limit: no offer", true, true, false, 10, "xx", "", false},
      {"time already expired: no offer", true, true, true, 30, "xx", "", false},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    DoorState& d = door();
    d.ZEB_REPLAY = c.replay;
    d.ZEB_USETIME = c.usetime;
    d.ZEB_TIMEXP = c.timexp;
    d.ZEB_USENAME = true;
    d.ZEB_AGAINTIME = 10;
    // The caller's first key comes 10 ticks on; the offer is decided after it.
    d.ZEB_TICKS.set(c.minutes_left * TICKS_PER_MINUTE + 500 + 10);
    host.random.values = {2, 5};
    end_game(150, false, c.keys);

    std::string plain;  // the bytes without colour sequences
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\x1B') {
        i = bytes.find_first_of("HJKmD", i);
        continue;
      }
      plain.push_back(bytes[i]);
    }
    const std::string closing = "Your final score was 150 points.\r\n";
    const std::size_t at = plain.find(closing);
    ASSERT_NE(at, std::string::npos) << show(plain);
    const std::string rest = plain.substr(at + closing.size());
    EXPECT_EQ(rest.substr(0, c.offer.size()), c.offer);
    EXPECT_EQ(rest.find(goodbye) != std::string::npos, !c.replay_after);
    EXPECT_EQ(d.ZEB_REPLAY, c.replay_after);
    EXPECT_EQ(d.ZEB_USENAME, c.replay_after);
    CLEARINBUFFER();
  }
}

}  // namespace
}  // namespace zando
