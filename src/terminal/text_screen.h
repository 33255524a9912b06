// An in-memory PC text screen: code-page-437 bytes and attributes in cells, a text window, a
// cursor and the current attribute, with the write rules of the PC's CRT routines. The
// operator's console shows one; tests build others to see what a caller sees.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace zando {

class TextScreen {
 public:
  // A screen of cols x rows cells (at most 80 x 25 for the operator's console; tests may use
  // the caller's page length). Starts blank in attribute 0x07 with the whole screen as window.
  explicit TextScreen(int cols = 80, int rows = 25);

  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // The text window in screen coordinates (1-based, inclusive). A request outside the screen
  // or with x1 > x2 or y1 > y2 is ignored, as the CRT routine does. The cursor goes to the
  // window's top-left corner.
  void window(int x1, int y1, int x2, int y2);
  int win_x1() const { return wx1_; }
  int win_y1() const { return wy1_; }
  int win_x2() const { return wx2_; }
  int win_y2() const { return wy2_; }

  // Cursor relative to the window; a position outside the window is ignored.
  void gotoxy(int x, int y);
  int wherex() const { return cx_ - wx1_ + 1; }
  int wherey() const { return cy_ - wy1_ + 1; }
  // Cursor in screen coordinates, ignoring the window (1-based).
  void set_cursor_abs(int x, int y);
  int cursor_x() const { return cx_; }
  int cursor_y() const { return cy_; }

  // Clear the window in the current attribute and home the cursor; clear from the cursor to
  // the window's right edge.
  void clrscr();
  void clreol();

  // Writes bytes at the cursor in the current attribute: 7 rings the bell, 8 moves left within
  // the window, 10 moves down (scrolling the window at its bottom), 13 goes to the window's
  // left edge; every other byte is a glyph. Text wraps at the window's right edge.
  void write(std::string_view bytes);
  // Puts one glyph at the cursor and advances, with wrap and scroll (no control bytes).
  void put_glyph(uint8_t ch);

  uint8_t textattr = 0x07;

  // Scroll the window up by n rows (new rows blank in the current attribute).
  void scroll_up(int n = 1);
  // Fill a rectangle (screen coordinates, clipped) with a glyph and attribute.
  void fill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr);

  uint8_t ch_at(int x, int y) const;
  uint8_t attr_at(int x, int y) const;
  // Row y as cols() bytes (screen coordinates).
  std::string row_text(int y) const;

  // Called on BEL.
  std::function<void()> on_beep;

  // Copy into the console's 80x25 picture (cells beyond this screen's size stay blank).
  void copy_to(platform::ScreenCells& out) const;
  // Incremented by every change, so a painter can skip unchanged screens.
  uint64_t generation() const { return gen_; }

 private:
  int cols_, rows_;
  int wx1_ = 1, wy1_ = 1, wx2_, wy2_;
  int cx_ = 1, cy_ = 1;
  std::string ch_, attr_;
  uint64_t gen_ = 0;
};

}  // namespace zando
