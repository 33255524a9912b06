// The ANSI and AVATAR console driver: the door's own byte sequences (cursor moves, clears,
// colours, the status-line window) must land on the grid where the door means them to, also
// when a sequence arrives in pieces, and no byte soup may move the cursor off the screen.
#include "terminal/console_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "kit/fakes.h"

namespace zando {
namespace {

using testing::B;
using testing::show;
using Mode = ConsoleDriver::Mode;

const std::string kEsc = "\x1b";

// Everything the eye or the next write can see of a screen.
std::string snapshot(const TextScreen& s, uint8_t attr) {
  // Each row adds its characters and then one raw attribute byte per cell, so screens with equal
  // text but different colours still compare as different.
  std::string out;
  for (int y = 1; y <= s.rows(); ++y) {
    out += s.row_text(y);
    for (int x = 1; x <= s.cols(); ++x) out += static_cast<char>(s.attr_at(x, y));
  }
  out += std::to_string(s.cursor_x()) + "," + std::to_string(s.cursor_y()) + "," +
         std::to_string(attr);
  return out;
}

// Feeds the bytes whole, then again cut at every point and byte by byte into fresh screens,
// expecting the same picture each time; returns the whole-feed screen and driver attribute.
struct Rendered {
  TextScreen screen;
  uint8_t attr;
};

// A string of n bytes is played n + 1 times: once whole, once byte by byte and once for each of
// the n - 1 cuts. Five bytes therefore make six runs. Any parser state lost between two feeds
// shows up as a differing snapshot, so every test that goes through here also covers split
// sequences.
Rendered render(const std::string& bytes, Mode mode, uint8_t start_attr = 0x07,
                const std::function<void(TextScreen&)>& prep = {}, int rows = 25) {
  // Every run gets its own screen and driver, so a half-read sequence cannot leak into the next
  // one. The prep step paints the screen before the driver sees any bytes.
  auto run = [&](const std::vector<std::string>& pieces) {
    Rendered r{TextScreen(80, rows), 0};
    if (prep) prep(r.screen);
    ConsoleDriver d(r.screen, mode);
    d.set_attribute(start_attr);
    for (const auto& p : pieces) d.feed(p);
    r.attr = d.attribute();
    return r;
  };
  Rendered whole = run({bytes});
  const std::string expect = snapshot(whole.screen, whole.attr);
  std::vector<std::string> singles;
  for (char c : bytes) singles.emplace_back(1, c);
  Rendered one = run(singles);
  EXPECT_EQ(snapshot(one.screen, one.attr), expect) << "byte by byte: " << show(bytes);
  // Starting at 1 and stopping before the end keeps both pieces non-empty; a one-byte string has
  // no cut at all.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    Rendered two = run({bytes.substr(0, cut), bytes.substr(cut)});
    EXPECT_EQ(snapshot(two.screen, two.attr), expect) << "cut at " << cut << ": " << show(bytes);
  }
  return whole;
}

// Painted in 0x07, so that cells a clear later touches in another attribute can be told from
// untouched ones.
void fill_rows(TextScreen& s, char ch) {
  for (int y = 1; y <= s.rows(); ++y) s.fill(1, y, s.cols(), y, ch, 0x07);
}

// Both forms give the row before the column: ESC [ 3 ; 5 H, and 0x16 0x08 followed by 3 and 5. The
// AVATAR driver must understand the ANSI form as well.
TEST(ConsoleDriver, GotoPortXyBytesPutTheCursorAtColumnFiveRowThree) {
  // GOTOPORTXY(5, 3) with the whole-screen window, as each sink receives it.
  for (auto [mode, bytes] : {std::pair{Mode::kAnsi, B({0x1B, 0x5B, 0x33, 0x3B, 0x35, 0x48})},
                             std::pair{Mode::kAvatar, B({0x1B, 0x5B, 0x33, 0x3B, 0x35, 0x48})},
                             std::pair{Mode::kAvatar, B({0x16, 0x08, 0x03, 0x05})}}) {
    Rendered r = render(bytes + "X", mode);
    EXPECT_EQ(r.screen.ch_at(5, 3), 'X') << show(bytes);
    EXPECT_EQ(r.screen.cursor_x(), 6);
    EXPECT_EQ(r.screen.cursor_y(), 3);
  }
}

// On 24 rows, 99;200 stops at column 80 of row 24. From 5;5, nine up and 99 left stop at 1,1,
// where B lands after the scroll. From home, three down and two right give row 4, column 3 for C.
TEST(ConsoleDriver, AnsiCursorPositionsAreClampedToTheScreen) {
  Rendered r = render(kEsc + "[99;200H" + "A" + kEsc + "[5;5H" + kEsc + "[9A" + kEsc + "[99D" +
                          "B" + kEsc + "[H" + kEsc + "[3B" + kEsc + "[2C" + "C",
                      Mode::kAnsi, 0x07, {}, 24);
  EXPECT_EQ(r.screen.ch_at(80, 23), 'A');  // written at 80,24 then scrolled one row up
  EXPECT_EQ(r.screen.ch_at(1, 1), 'B');
  EXPECT_EQ(r.screen.ch_at(3, 4), 'C');
}

// The first four bytes go to row 17 (0x11), column 1; then 0x16 0x0C clears an area in attribute
// 0x0E, one line high and 80 (0x50) columns wide. Rows 16 and 18 are checked to catch an area that
// is one row too tall.
TEST(ConsoleDriver, AvatarAreaClearClearsRowSeventeenInItsAttribute) {
  // CLRPORTSCR of the window columns 1..80, rows 17..17 with the attribute 0x8E.
  Rendered r = render(B({0x16, 0x08, 0x11, 0x01, 0x16, 0x0C, 0x0E, 0x01, 0x50}), Mode::kAvatar,
                      0x8E, [](TextScreen& s) { fill_rows(s, 'x'); });
  EXPECT_EQ(r.screen.row_text(17), std::string(80, ' '));
  EXPECT_EQ(r.screen.row_text(16), std::string(80, 'x'));
  EXPECT_EQ(r.screen.row_text(18), std::string(80, 'x'));
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(r.screen.attr_at(x, 17), 0x0E) << x;
  EXPECT_EQ(r.screen.cursor_x(), 1);
  EXPECT_EQ(r.screen.cursor_y(), 17);
  EXPECT_EQ(r.attr, 0x8E);  // the clear leaves the writing attribute alone
}

// Window 0xFF is defined as row 25, columns 1 to 80, with attribute 0x03. "Hi" goes to columns 10
// and 11 of row 5; then the status text is drawn in window 0xFF and window 0 is selected again.
// The "!" must follow at column 12 in 0x1E, so going back to window 0 has to bring back its
// position and its attribute.
TEST(ConsoleDriver, AvatarStatusLineWindowKeepsOrdinaryOutputInPlace) {
  // The local AVATAR start sequences, some ordinary output, then the status-line redraw.
  const std::string start =
      B({0x16, 0x3D, 0x52}) + B({0x16, 0x16, 0xFF, 0x03, 0x19, 0x01, 0x19, 0x50});
  const std::string line = std::string("[F2] toggle Pat Caller") + std::string(57, ' ');
  // One short of the window's 80 columns, so the text never fills the last cell and cannot wrap.
  ASSERT_EQ(line.size(), 79u);
  const std::string ordinary = B({0x16, 0x01, 0x1E, 0x16, 0x08, 0x05, 0x0A}) + "Hi";
  const std::string status = B({0x16, 0x17, 0xFF, 0x0C}) + line + B({0x16, 0x17, 0x00});
  Rendered r = render(start + ordinary + status + "!", Mode::kAvatar);
  EXPECT_EQ(r.screen.row_text(5).substr(9, 3), "Hi!");
  EXPECT_EQ(r.screen.attr_at(12, 5), 0x1E);
  EXPECT_EQ(r.screen.row_text(25), line + " ");
  EXPECT_EQ(r.screen.attr_at(1, 25), 0x03);
  // The text ends at column 79, so this cell got its colour from the window clear alone.
  EXPECT_EQ(r.screen.attr_at(80, 25), 0x03);
  EXPECT_EQ(r.screen.cursor_x(), 13);
  EXPECT_EQ(r.screen.cursor_y(), 5);
  EXPECT_EQ(r.attr, 0x1E);
}

// ESC [s keeps column 7, row 3 and ESC [u goes back there for the Z. The line has 79 characters
// because an 80th in the bottom row would scroll the screen and push the row of a's off the top.
TEST(ConsoleDriver, AnsiStatusLineSavesAndRestoresTheCursor) {
  const std::string line(79, '=');
  Rendered r = render(kEsc + "[3;7H" + kEsc + "[s" + kEsc + "[25;1H" + line + kEsc + "[u" + "Z",
                      Mode::kAnsi, 0x07, [](TextScreen& s) { s.fill(1, 1, 80, 1, 'a', 0x07); });
  EXPECT_EQ(r.screen.ch_at(7, 3), 'Z');
  EXPECT_EQ(r.screen.row_text(25), line + " ");
  EXPECT_EQ(r.screen.row_text(1), std::string(80, 'a'));  // nothing scrolled
}

TEST(ConsoleDriver, AnsiRowByRowClearWithSpacesOnRowTwentyFourDoesNotScroll) {
  // CLRPORTSCR on the local ANSI sink with the window rows 1..24 and a 25-row page.
  std::string bytes;
  // Works from the bottom up: k = 0 gives row 24 and k = 23 gives row 1, which is why the cursor
  // ends at home.
  for (int k = 0; k <= 23; ++k) {
    const int row = 24 - k;
    bytes += kEsc + "[" + std::to_string(row) + ";1H";
    bytes += row >= 24 ? std::string(79, ' ') : kEsc + "[K";
  }
  Rendered r = render(bytes, Mode::kAnsi, 0x07, [](TextScreen& s) {
    fill_rows(s, 'x');
    s.fill(1, 25, 80, 25, 's', 0x1E);
  });
  for (int y = 1; y <= 23; ++y) ASSERT_EQ(r.screen.row_text(y), std::string(80, ' ')) << y;
  // Row 24 is cleared with 79 spaces instead of ESC [K, so its last cell keeps the old x.
  EXPECT_EQ(r.screen.row_text(24), std::string(79, ' ') + "x");
  EXPECT_EQ(r.screen.row_text(25), std::string(80, 's'));
  EXPECT_EQ(r.screen.cursor_x(), 1);
  EXPECT_EQ(r.screen.cursor_y(), 1);
}

// The cursor is first sent to 10,10, since a fresh screen could not show whether the clear itself
// moves it home.
TEST(ConsoleDriver, WholeScreenClearsHomeTheCursor) {
  for (auto [mode, bytes] :
       {std::pair{Mode::kAnsi, kEsc + "[2J"}, std::pair{Mode::kAnsi, std::string("\x0c")},
        std::pair{Mode::kAvatar, std::string("\x0c")}}) {
    Rendered r =
        render(kEsc + "[10;10H" + bytes, mode, 0x07, [](TextScreen& s) { fill_rows(s, 'x'); });
    for (int y = 1; y <= 25; ++y) ASSERT_EQ(r.screen.row_text(y), std::string(80, ' ')) << y;
    EXPECT_EQ(r.screen.cursor_x(), 1);
    EXPECT_EQ(r.screen.cursor_y(), 1);
  }
}

// From column 50, 79 steps left stop at column 1. AVATAR gets there by repeating the two-byte
// pattern 0x16 0x05, cursor left, 0x4F = 79 times, so a repeated pattern must be run as commands
// and not printed. The star replaces column 1, columns 2 to 49 keep 48 x's and columns 50 to 80
// become 31 blanks.
TEST(ConsoleDriver, ClearToEndOfLineAndColumnOne) {
  // CLRPORTEOL then PORTCOLUMNONE, as each sink receives them.
  for (auto [mode, eol, col1] :
       {std::tuple{Mode::kAnsi, kEsc + "[K", kEsc + "[79D"},
        std::tuple{Mode::kAvatar, B({0x16, 0x07}), B({0x16, 0x19, 0x02, 0x16, 0x05, 0x4F})}}) {
    Rendered r = render(kEsc + "[4;50H" + eol + col1 + "*", mode, 0x1F,
                        [](TextScreen& s) { fill_rows(s, 'x'); });
    EXPECT_EQ(r.screen.row_text(4), "*" + std::string(48, 'x') + std::string(31, ' '));
    // Cleared cells take the driver's current attribute, while column 49, just left of the clear,
    // keeps the one it was painted with.
    EXPECT_EQ(r.screen.attr_at(50, 4), 0x1F);
    EXPECT_EQ(r.screen.attr_at(49, 4), 0x07);
    EXPECT_EQ(r.screen.row_text(5), std::string(80, 'x'));
  }
}

struct ColourCase {
  // Becomes part of the test's name, so it must be unique in the list and made of letters, digits
  // and underscores only.
  const char* name;
  Mode mode;
  uint8_t start;
  std::string bytes;
  // Text attribute byte: the low three bits are the foreground, 0x08 is bright, 0x70 the
  // background and 0x80 blink. ANSI numbers red 1 and blue 4 while this byte has them the other
  // way round, so ESC [31m gives 0x04 and ESC [44m gives 0x10.
  uint8_t expect;
};

class ConsoleDriverColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ConsoleDriverColour, GlyphTakesTheAttribute) {
  const ColourCase& c = GetParam();
  Rendered r = render(c.bytes + "#", c.mode, c.start);
  EXPECT_EQ(r.screen.attr_at(1, 1), c.expect) << show(c.bytes);
  EXPECT_EQ(r.attr, c.expect);
  EXPECT_EQ(r.screen.ch_at(1, 1), '#');
}

// Some results worked out: 31;01;05 on 0x17 keeps background 0x10 and adds red 0x04, bright 0x08
// and blink 0x80, which makes 0x9C. Reverse on 0x1E swaps background 1 with foreground 6 but
// leaves bright where it is, giving 0x69. In 38;5;33;1 the first three numbers belong together and
// are skipped; read singly, 5 would blink and 33 would turn yellow, but only the 1 counts, giving
// 0x0F.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDriverColour,
    ::testing::Values(
        ColourCase{"YellowOnColour", Mode::kAnsi, 0x07, kEsc + "[00;33;01m", 0x0E},
        ColourCase{"WhiteOnMono", Mode::kAnsi, 0x07, kEsc + "[00;37;01m", 0x0F},
        ColourCase{"Cyan", Mode::kAnsi, 0x07, kEsc + "[00;36m", 0x03},
        ColourCase{"ResetThenBackgroundResent", Mode::kAnsi, 0x17,
                   kEsc + "[00;33;01m" + kEsc + "[44m", 0x1E},
        ColourCase{"BlinkRed", Mode::kAnsi, 0x07, kEsc + "[00;31;05m", 0x84},
        ColourCase{"BrightBlinkWithoutResetKeepsBackground", Mode::kAnsi, 0x17, kEsc + "[31;01;05m",
                   0x9C},
        ColourCase{"BackgroundBlue", Mode::kAnsi, 0x07, kEsc + "[44m", 0x17},
        ColourCase{"EmptyResets", Mode::kAnsi, 0x9E, kEsc + "[m", 0x07},
        ColourCase{"Reverse", Mode::kAnsi, 0x1E, kEsc + "[7m", 0x69},
        ColourCase{"ExtendedColourSkipped", Mode::kAnsi, 0x07, kEsc + "[38;5;33;1m", 0x0F},
        ColourCase{"AvatarAttribute", Mode::kAvatar, 0x1F, B({0x16, 0x01, 0x1E}), 0x1E},
        ColourCase{"AvatarBlinkThenAttribute", Mode::kAvatar, 0x1F,
                   B({0x16, 0x02, 0x16, 0x01, 0x1E}), 0x1E},
        ColourCase{"AvatarBlinkOn", Mode::kAvatar, 0x1E, B({0x16, 0x02}), 0x9E},
        ColourCase{"AvatarModeAlsoReadsAnsi", Mode::kAvatar, 0x07, kEsc + "[00;32m", 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

// The letters around each sequence must end up side by side; a sequence that ended too early would
// leave glyphs between them, and one that ran on would eat the b.
TEST(ConsoleDriver, UnknownSequencesAreSwallowedWhole) {
  for (auto [mode, bytes] : {
           std::pair{Mode::kAnsi, kEsc + "[?25h"}, std::pair{Mode::kAnsi, kEsc + "[6n"},
           std::pair{Mode::kAnsi, kEsc + "[=7h"}, std::pair{Mode::kAnsi, kEsc + "(B"},
           std::pair{Mode::kAnsi, kEsc + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19Z"},
           std::pair{Mode::kAnsi, kEsc + "[99999999999999999999q"},
           std::pair{Mode::kAvatar, B({0x16, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x05})},
           std::pair{Mode::kAvatar, B({0x16, 0x09})}, std::pair{Mode::kAvatar, B({0x16, 0x7F})},
           std::pair{Mode::kAvatar, B({0x16, 0x17, 0x05})},  // window 5 was never defined
       }) {
    Rendered r = render("a" + bytes + "b", mode);
    EXPECT_EQ(r.screen.row_text(1).substr(0, 3), "ab ") << show(bytes);
    EXPECT_EQ(r.attr, 0x07) << show(bytes);
  }
}

// Here 0x16 and 0x19 are no lead-ins: five bytes fill five cells. Read as AVATAR, 0x19 0x41 0x03
// would print A three times.
TEST(ConsoleDriver, AnsiModeShowsAvatarBytesAsGlyphs) {
  Rendered r = render(B({0x16, 0x01, 0x19, 0x41, 0x03}), Mode::kAnsi);
  EXPECT_EQ(r.screen.row_text(1).substr(0, 6), B({0x16, 0x01, 0x19, 0x41, 0x03}) + " ");
}

// Five 0xC4 and three times "ab" fill 11 cells. An empty pattern repeated nine times and a z
// repeated zero times print nothing, so the bar lands in column 12.
TEST(ConsoleDriver, AvatarRepeatsCharactersAndPatterns) {
  Rendered r = render(B({0x19, 0xC4, 0x05}) + B({0x16, 0x19, 0x02, 'a', 'b', 0x03}) +
                          B({0x16, 0x19, 0x00, 0x09}) + B({0x19, 'z', 0x00}) + "|",
                      Mode::kAvatar);
  EXPECT_EQ(r.screen.row_text(1).substr(0, 13), B({0xC4, 0xC4, 0xC4, 0xC4, 0xC4}) + "ababab| ");
}

// Window 7 has attribute 0x1F and spans rows 10 to 12, columns 20 to 30. Its row 2, column 3 is
// row 11, column 22 of the screen; row 99 (0x63), column 5 stops at row 12, column 24.
TEST(ConsoleDriver, AvatarGotoCountsFromTheSelectedWindow) {
  const std::string def = B({0x16, 0x16, 0x07, 0x1F, 0x0A, 0x14, 0x0C, 0x1E});  // rows 10..12
  Rendered r = render(
      def + B({0x16, 0x17, 0x07, 0x16, 0x08, 0x02, 0x03}) + "Q" + B({0x16, 0x08, 0x63, 0x05}) + "R",
      Mode::kAvatar);
  EXPECT_EQ(r.screen.ch_at(22, 11), 'Q');
  EXPECT_EQ(r.screen.ch_at(24, 12), 'R');  // a row beyond the window stops at its edge
  EXPECT_EQ(r.screen.attr_at(22, 11), 0x1F);
}

// Stops lie at columns 9, 17 and 25. From column 3 the first tab reaches 9 for the c; the next two
// go from 10 to 17 and, already on a stop, a full eight further to 25. The dots show that cells
// passed over stay as they were.
TEST(ConsoleDriver, TabMovesToTheNextStopWithoutErasing) {
  Rendered r = render("ab\tc\t\td", Mode::kAnsi, 0x07, [](TextScreen& s) { fill_rows(s, '.'); });
  EXPECT_EQ(r.screen.row_text(1).substr(0, 26), "ab......c...............d.");
}

// The driver positions on the whole screen and keeps a writing attribute of its own: 1;1 means the
// top left corner, not that of the window at 10,5, and red comes out as 0x04 on black instead of
// on the blue of textattr.
TEST(ConsoleDriver, LeavesTheScreensOwnAttributeAndWindowAlone) {
  TextScreen s;
  s.window(10, 5, 20, 8);
  s.textattr = 0x1F;
  ConsoleDriver d(s, Mode::kAvatar);
  d.feed(kEsc + "[1;1H" + kEsc + "[31m" + std::string(3, 'A'));
  EXPECT_EQ(s.row_text(1).substr(0, 4), "AAA ");
  EXPECT_EQ(s.attr_at(1, 1), 0x04);
  EXPECT_EQ(s.textattr, 0x1F);
  EXPECT_EQ(s.win_x1(), 10);
  EXPECT_EQ(s.win_y2(), 8);
  EXPECT_EQ(s.cursor_x(), 4);
  EXPECT_EQ(s.cursor_y(), 1);
  EXPECT_EQ(d.attribute(), 0x04);
}

TEST(ConsoleDriver, ArbitraryBytesNeverLeaveTheCursorOffTheScreen) {
  // A fixed seed, so a failure comes back with the same bytes on the next run.
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  for (Mode mode : {Mode::kAnsi, Mode::kAvatar}) {
    // Screen and driver live through all 2000 rounds, so a sequence left unfinished by one chunk
    // goes on in the next, and windows defined earlier stay in force.
    TextScreen s(80, 24);
    ConsoleDriver d(s, mode);
    for (int round = 0; round < 2000; ++round) {
      std::string chunk;
      // Chunks hold 0 to 39 bytes, so empty feeds are covered too.
      const int n = byte(gen) % 40;
      for (int i = 0; i < n; ++i) {
        // Lean towards the lead-in bytes so that sequences are actually exercised.
        const int pick = byte(gen);
        chunk.push_back(static_cast<char>(pick < 40 ? 0x16 : pick < 80 ? 0x1B : byte(gen)));
      }
      d.feed(chunk);
      ASSERT_GE(s.cursor_x(), 1);
      ASSERT_LE(s.cursor_x(), 80);
      ASSERT_GE(s.cursor_y(), 1);
      ASSERT_LE(s.cursor_y(), 24);
      // A window defined by random bytes must stay on the screen as well.
      ASSERT_GE(s.win_x1(), 1);
      ASSERT_LE(s.win_y2(), 24);
    }
  }
}

}  // namespace
}  // namespace zando
