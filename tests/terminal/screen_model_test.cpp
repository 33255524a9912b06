// Our console driver against an independent terminal (libvterm): the same ANSI bytes a caller
// receives (clears, cursor moves, colours with and without background, bright and blink,
// box-drawing text) must give the same character and colours in every cell.
#include "kit/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/vterm_screen.h"
#include "platform/cp437.h"

namespace zando::testing {
namespace {

const std::string E = "\x1b[";

// Door-like output for a 24-row caller. Nothing is written in column 80 (terminals differ on
// when the cursor wraps there), every whole-screen clear is followed by a cursor position, and
// the cursor save and restore of the local status line is left out (libvterm lacks it).
std::string caller_bytes() {
  std::string s;
  s += E + "0;44m" + E + "2J" + E + "1;1H";  // blue background, then a clear
  s += E + "00;33;01m" + E + "44m" + "5 Card Draw!";
  s += E + "00;37m" + E + "40m";                               // back to black on the blue screen
  s += E + "24;1H" + "bottom line" + "\r\n" + "after scroll";  // the whole screen scrolls
  s += E + "1;1H" + E + "00;33;01m" + "5 Card Draw!";
  s += E + "2;1H" + E + "00;36m" + "\xDA\xC4\xC4\xC4\xBF  \xDA\xC4\xC4\xC4\xBF";
  s += E + "3;1H" + "\xB3 A \xB3  \xB3 K \xB3";
  s += E + "4;1H" + "\xC0\xC4\xC4\xC4\xD9  \xC0\xC4\xC4\xC4\xD9";
  s += E + "00;37;01m" + E + "44m" + E + "6;10H" + "white on blue" + E + "K";
  s += E + "00;32m" + E + "41m" + E + "7;5H" + "green on red";
  s += E + "m" + "\r\n" + "plain line" + "\r\n";
  s += E + "00;31;05m" + "blinking red" + E + "0m";
  s += E + "10;20H" + E + "2A" + E + "3C" + "up" + E + "4B" + E + "10D" + "down";
  s += E + "20;1H" + "row twenty";
  s += E + "15;1H" + std::string(79, 'x') + E + "15;40H" + E + "K";
  s += E + "00;35;01m" + E + "43m" + E + "17;30H" + "magenta on brown" + E + "K";
  s += E + "00;34m" + E + "18;1H" + "blue keeps brown";
  s += E + "00;37;01m" + E + "19;70H" + "\xB0\xB1\xB2\xDB\xFE\xF9\x9C\x82";
  s += E + "22;5H" + "H" + "\x08\x08" + "ab";
  s += E + "99;99H" + E + "2A" + E + "79D" + "*";
  return s;
}

#ifdef ZANDO_HAVE_VTERM

TEST(ScreenModel, AgreesWithAnIndependentTerminalOnEveryCell) {
  const std::string bytes = caller_bytes();
  ScreenModel ours(24);
  VTermModel theirs(24, 80);
  // In pieces of seven bytes, so sequences are cut in both.
  for (size_t i = 0; i < bytes.size(); i += 7) {
    ours.feed(bytes.substr(i, 7));
    theirs.feed(bytes.substr(i, 7));
  }
  int mismatches = 0;
  for (int y = 1; y <= 24 && mismatches < 10; ++y) {
    for (int x = 1; x <= 80 && mismatches < 10; ++x) {
      const std::string ch = platform::cp437_to_utf8(ours.screen().ch_at(x, y));
      if (ch != theirs.cell_text(x, y) || ours.fg(x, y) != theirs.fg(x, y) ||
          ours.bg(x, y) != theirs.bg(x, y) || ours.blink(x, y) != theirs.blink(x, y)) {
        ++mismatches;
        ADD_FAILURE() << "cell " << x << "," << y << ": ours '" << ch << "' " << ours.fg(x, y)
                      << "/" << ours.bg(x, y) << (ours.blink(x, y) ? " blink" : "")
                      << ", libvterm '" << theirs.cell_text(x, y) << "' " << theirs.fg(x, y) << "/"
                      << theirs.bg(x, y) << (theirs.blink(x, y) ? " blink" : "");
      }
    }
  }
  EXPECT_EQ(ours.cursor(), theirs.cursor());
  // The picture is the one meant, not merely the same mistake twice.
  EXPECT_EQ(ours.find(1, "5 Card Draw!"), 1);
  EXPECT_EQ(ours.fg(1, 1), 14);
  EXPECT_EQ(ours.text_at(10, 6, 13), "white on blue");
  EXPECT_EQ(ours.bg(79, 6), 1);  // the clear to end of line took the blue background
  EXPECT_EQ(ours.row_utf8(2).substr(0, 16),
            "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90 ");
  EXPECT_EQ(ours.find(23, "bottom line"), 1);
  EXPECT_EQ(ours.find(24, "after scroll"), 1);
}

#else

TEST(ScreenModel, AgreesWithAnIndependentTerminalOnEveryCell) {
  GTEST_SKIP() << "libvterm not available";
}

#endif

TEST(ScreenModel, ReadsBackTextColoursAndCursor) {
  ScreenModel m(24);
  m.feed(E + "3;10H" + E + "00;33;01m" + E + "41m" + "Turns Left: 10");
  EXPECT_EQ(m.find(3, "Turns Left: 10"), 10);
  EXPECT_EQ(m.find(4, "Turns"), 0);
  EXPECT_EQ(m.text_at(10, 3, 5), "Turns");
  EXPECT_EQ(m.fg(10, 3), 14);
  EXPECT_EQ(m.bg(10, 3), 4);
  EXPECT_EQ(m.fg(9, 3), 7);
  EXPECT_EQ(m.cursor(), std::make_pair(24, 3));
  EXPECT_EQ(m.rows(), 24);
}

}  // namespace
}  // namespace zando::testing
