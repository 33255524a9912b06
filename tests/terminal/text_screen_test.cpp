// The in-memory PC text screen: window, cursor and the CRT write rules (wrap, scroll, control
// bytes), clears in the current attribute, and the generation count the painter relies on.
#include "terminal/text_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace zando {
namespace {

// Exercises the screen through its public calls only: a test builds its own TextScreen, sets a
// window, cursor or attribute, writes or clears, then reads cells and cursor back. Window and cell
// positions are 1-based screen coordinates, while gotoxy counts from the window's top left corner,
// so the window has to be set before the cursor. The write rules run as a table of cases;
// scrolling, clearing, rejected arguments, the generation count and the console copy have tests of
// their own.
std::string row(const TextScreen& s, int y, int x1, int x2) {
  // Columns are 1-based and inclusive: 10 to 14 becomes substr(9, 5).
  return s.row_text(y).substr(x1 - 1, x2 - x1 + 1);
}

TEST(TextScreen, StartsBlankInNormalAttributeWithWholeScreenWindow) {
  TextScreen s;
  EXPECT_EQ(s.cols(), 80);
  EXPECT_EQ(s.rows(), 25);
  EXPECT_EQ(s.row_text(1), std::string(80, ' '));
  EXPECT_EQ(s.row_text(25), std::string(80, ' '));
  EXPECT_EQ(s.attr_at(80, 25), 0x07);
  EXPECT_EQ(s.win_x2(), 80);
  EXPECT_EQ(s.win_y2(), 25);
  EXPECT_EQ(s.cursor_x(), 1);
  EXPECT_EQ(s.cursor_y(), 1);
}

// Each case sets a window (screen coordinates), puts the cursor (window coordinates), writes
// bytes and checks where the cursor ends and what one row segment holds.
struct WriteCase {
  // Becomes the test's name suffix, so it must be unique and use only characters gtest accepts
  // there.
  const char* name;
  int wx1, wy1, wx2, wy2;
  int gx, gy;
  std::string bytes;
  int end_x, end_y;  // cursor afterwards, screen coordinates
  int check_row, check_x1, check_x2;
  std::string expect;
};

class TextScreenWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TextScreenWrite, PlacesGlyphsAndMovesCursor) {
  const WriteCase& c = GetParam();
  TextScreen s;
  s.window(c.wx1, c.wy1, c.wx2, c.wy2);
  s.gotoxy(c.gx, c.gy);
  s.write(c.bytes);
  EXPECT_EQ(s.cursor_x(), c.end_x);
  EXPECT_EQ(s.cursor_y(), c.end_y);
  EXPECT_EQ(row(s, c.check_row, c.check_x1, c.check_x2), c.expect);
}

// In the wrap case, column 4 of a window starting at 10 is screen column 13: W and X fill 13 and
// 14, Y and Z land on 10 and 11 of the next row, and the cursor rests on 12. In the last-cell case
// the scroll happens as soon as Q is written, so Q is found on row 24 with the cursor already at
// column 1 of row 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextScreenWrite,
    ::testing::Values(
        WriteCase{"TextInWindowOffset", 10, 5, 20, 8, 2, 3, "AB", 13, 7, 7, 10, 14, " AB  "},
        WriteCase{"WrapsAtWindowRightEdge", 10, 5, 14, 8, 4, 1, "WXYZ", 12, 6, 6, 9, 15, " YZ    "},
        WriteCase{"LastCellOfLastRowScrollsAtOnce", 1, 1, 80, 25, 80, 25, "Q", 1, 25, 24, 80, 80,
                  "Q"},
        WriteCase{"BackspaceMovesLeftWithoutErasing", 1, 1, 80, 25, 1, 1, "abc\x08\x08", 2, 1, 1, 1,
                  3, "abc"},
        WriteCase{"BackspaceStopsAtWindowLeftEdge", 5, 1, 20, 5, 1, 1, "\x08\x08X", 6, 1, 1, 4, 6,
                  " X "},
        WriteCase{"CarriageReturnGoesToWindowLeftEdge", 5, 2, 20, 5, 4, 1, "ab\rZ", 6, 2, 2, 5, 10,
                  "Z  ab "},
        WriteCase{"LineFeedKeepsColumn", 1, 1, 80, 25, 3, 1, "x\ny", 5, 2, 2, 1, 5, "   y "},
        WriteCase{"LineFeedAtWindowBottomScrollsOnlyTheWindow", 5, 3, 8, 4, 1, 2, "ab\nc", 8, 4, 3,
                  4, 9, " ab   "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextScreen, ScrollMovesWindowRowsUpAndBlanksBottomInCurrentAttribute) {
  TextScreen s;
  s.write("outside");  // row 1 is outside the window and must stay
  s.window(1, 2, 80, 3);
  s.write("top");
  s.gotoxy(1, 2);
  s.write("bottom");
  s.textattr = 0x1E;
  // The cursor is on the window's bottom row, screen row 3, so this line feed scrolls: "top" drops
  // out and "bottom" moves to row 2.
  s.write("\n");
  EXPECT_EQ(row(s, 1, 1, 7), "outside");
  EXPECT_EQ(row(s, 2, 1, 6), "bottom");
  EXPECT_EQ(row(s, 3, 1, 6), "      ");
  EXPECT_EQ(s.attr_at(1, 3), 0x1E);
  // The moved row keeps the attribute it was written with; only the freshly blanked row takes
  // 0x1E.
  EXPECT_EQ(s.attr_at(1, 2), 0x07);
}

TEST(TextScreen, GlyphsTakeTheCurrentAttributeAndControlBytesOnlyTheirAction) {
  TextScreen s;
  int beeps = 0;
  s.on_beep = [&] { ++beeps; };
  s.textattr = 0x8C;
  s.write(std::string("\x03\x07\x1b", 3));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(s.ch_at(1, 1), 0x03);  // a heart, not a control
  EXPECT_EQ(s.ch_at(2, 1), 0x1B);  // ESC is a glyph on the direct screen
  EXPECT_EQ(s.attr_at(1, 1), 0x8C);
  // Three bytes advance the cursor by two cells, because the bell byte takes up none.
  EXPECT_EQ(s.cursor_x(), 3);
}

TEST(TextScreen, GotoxyOutsideWindowIsIgnored) {
  TextScreen s;
  s.window(10, 5, 20, 8);
  s.gotoxy(3, 2);
  // The window is 11 columns by 4 rows, so 12 and 5 are each one past the edge, and 0 is one
  // before it.
  for (auto [x, y] : {std::pair{12, 1}, {1, 5}, {0, 1}, {1, 0}}) {
    s.gotoxy(x, y);
    EXPECT_EQ(s.wherex(), 3);
    EXPECT_EQ(s.wherey(), 2);
  }
  // The far corner is still accepted: 10 + 11 - 1 = 20 and 5 + 4 - 1 = 8.
  s.gotoxy(11, 4);
  EXPECT_EQ(s.cursor_x(), 20);
  EXPECT_EQ(s.cursor_y(), 8);
}

TEST(TextScreen, InvalidWindowIsIgnored) {
  TextScreen s;
  s.window(10, 5, 20, 8);
  // In turn: left edge below 1, right edge past 80, bottom past 25, and corners in reversed order.
  // Starting from a smaller window makes a fallback to the full screen show up as a failure.
  for (auto w : {std::array{0, 1, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 5, 5, 3}}) {
    s.window(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(s.win_x1(), 10);
    EXPECT_EQ(s.win_y1(), 5);
    EXPECT_EQ(s.win_x2(), 20);
    EXPECT_EQ(s.win_y2(), 8);
  }
}

TEST(TextScreen, ClrscrFillsOnlyTheWindowInCurrentAttributeAndHomes) {
  TextScreen s;
  for (int y = 1; y <= 25; ++y) s.fill(1, y, 80, y, 'x', 0x07);
  s.window(3, 2, 6, 3);
  s.textattr = 0x17;
  // Moves off the home position so that the cursor checks below prove clrscr moved it back.
  s.gotoxy(2, 2);
  s.clrscr();
  EXPECT_EQ(row(s, 1, 1, 8), "xxxxxxxx");
  EXPECT_EQ(row(s, 2, 1, 8), "xx    xx");
  EXPECT_EQ(row(s, 3, 1, 8), "xx    xx");
  EXPECT_EQ(row(s, 4, 1, 8), "xxxxxxxx");
  EXPECT_EQ(s.attr_at(3, 2), 0x17);
  EXPECT_EQ(s.attr_at(2, 2), 0x07);
  EXPECT_EQ(s.cursor_x(), 3);
  EXPECT_EQ(s.cursor_y(), 2);
}

TEST(TextScreen, ClreolClearsToWindowRightEdgeAndKeepsCursor) {
  TextScreen s;
  s.fill(1, 1, 80, 1, 'x', 0x07);
  s.window(1, 1, 10, 5);
  s.gotoxy(4, 1);
  s.textattr = 0x40;
  s.clreol();
  // Columns 4 to 10 are blanked, the cursor's own cell included; 11 and 12 lie beyond the window
  // and keep their x.
  EXPECT_EQ(row(s, 1, 1, 12), "xxx       xx");
  EXPECT_EQ(s.attr_at(4, 1), 0x40);
  EXPECT_EQ(s.attr_at(11, 1), 0x07);
  EXPECT_EQ(s.cursor_x(), 4);
}

TEST(TextScreen, EveryChangeBumpsGeneration) {
  TextScreen s;
  uint64_t last = s.generation();
  // Resets the baseline on each call, so every check covers only the step just before it.
  auto changed = [&] {
    const bool bumped = s.generation() != last;
    last = s.generation();
    return bumped;
  };
  s.write("a");
  EXPECT_TRUE(changed());
  s.gotoxy(5, 5);
  EXPECT_TRUE(changed());
  // Row 5 is already blank in this attribute, so the count must rise even when no cell looks
  // different.
  s.clreol();
  EXPECT_TRUE(changed());
  s.clrscr();
  EXPECT_TRUE(changed());
  s.window(2, 2, 10, 10);
  EXPECT_TRUE(changed());
  s.set_cursor_abs(40, 20);
  EXPECT_TRUE(changed());
  s.fill(1, 1, 2, 2, 'z', 0x07);
  EXPECT_TRUE(changed());
}

TEST(TextScreen, CopyToFillsTheConsolePictureAndBlanksTheRest) {
  TextScreen s(80, 24);
  s.textattr = 0x1F;
  s.gotoxy(79, 24);
  // The k fills the last cell, which scrolls the text up to row 23 and leaves the cursor at column
  // 1 of row 24.
  s.write("ok");
  platform::ScreenCells cells;
  s.copy_to(cells);
  EXPECT_EQ(cells.ch_at(79, 23), 'o');
  EXPECT_EQ(cells.ch_at(80, 23), 'k');
  EXPECT_EQ(cells.attr_at(80, 23), 0x1F);
  EXPECT_EQ(cells.ch_at(1, 25), ' ');
  // Row 25 lies below the 24-row source, so it gets the normal attribute rather than the current
  // 0x1F.
  EXPECT_EQ(cells.attr_at(1, 25), 0x07);
  EXPECT_EQ(cells.cursor_x, 1);
  EXPECT_EQ(cells.cursor_y, 24);
}

}  // namespace
}  // namespace zando
