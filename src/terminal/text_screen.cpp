// The in-memory PC text screen: cells of a code-page-437 byte and an attribute, with the
// window, cursor and write rules of the PC's CRT routines. Every change bumps the generation
// so the console painter can tell when there is something new to show.
#include "terminal/text_screen.h"

#include <algorithm>

namespace zando {

namespace {
// Characters and attributes sit in two parallel row-major strings, so the cell at 1-based (x, y)
// has index (y - 1) * cols_ + (x - 1) in both. write() acts on the control bytes and passes the
// rest to put_glyph(), which wraps and scrolls; scrolling and both clears end in fill(), which
// clips. put_glyph() and scroll_up() index without a check and depend on window() having refused
// bounds outside the screen.
constexpr char kBlank = ' ';
constexpr uint8_t kNormalAttr = 0x07;
}  // namespace

// Sizes below 1 become 1, so there is at least one cell. cols_ and rows_ must stay declared ahead
// of the other members, whose initial values are computed from them.
TextScreen::TextScreen(int cols, int rows)
    : cols_(std::max(1, cols)),
      rows_(std::max(1, rows)),
      wx2_(cols_),
      wy2_(rows_),
      ch_(static_cast<size_t>(cols_) * rows_, kBlank),
      attr_(static_cast<size_t>(cols_) * rows_, static_cast<char>(kNormalAttr)) {}

void TextScreen::window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > cols_ || y2 > rows_ || x1 > x2 || y1 > y2) return;
  wx1_ = x1;
  wy1_ = y1;
  wx2_ = x2;
  wy2_ = y2;
  cx_ = x1;
  cy_ = y1;
  ++gen_;
}

void TextScreen::gotoxy(int x, int y) {
  // Window-relative to screen coordinates: in a window starting at column 11, x = 5 gives 11 + 5 -
  // 1 = 15.
  const int ax = wx1_ + x - 1;
  const int ay = wy1_ + y - 1;
  if (x < 1 || y < 1 || ax > wx2_ || ay > wy2_) return;
  cx_ = ax;
  cy_ = ay;
  ++gen_;
}

void TextScreen::set_cursor_abs(int x, int y) {
  if (x < 1 || y < 1 || x > cols_ || y > rows_) return;
  cx_ = x;
  cy_ = y;
  ++gen_;
}

void TextScreen::clrscr() {
  fill(wx1_, wy1_, wx2_, wy2_, kBlank, textattr);
  cx_ = wx1_;
  cy_ = wy1_;
  ++gen_;
}

void TextScreen::clreol() {
  // A cursor left of the window (placed there in screen coordinates) still clears only up to
  // the window's right edge.
  if (cx_ <= wx2_) fill(cx_, cy_, wx2_, cy_, kBlank, textattr);
  ++gen_;
}

void TextScreen::write(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (b) {
      case 7:
        if (on_beep) on_beep();
        break;
      case 8:
        if (cx_ > wx1_) --cx_;
        break;
      case 10:
        // A line feed keeps the column; returning to the left edge takes a separate byte 13.
        ++cy_;
        if (cy_ > wy2_) {
          scroll_up(1);
          cy_ = wy2_;
        }
        break;
      case 13:
        cx_ = wx1_;
        break;
      default:
        put_glyph(b);
        break;
    }
  }
  ++gen_;
}

void TextScreen::put_glyph(uint8_t ch) {
  const size_t i = static_cast<size_t>(cy_ - 1) * cols_ + (cx_ - 1);
  ch_[i] = static_cast<char>(ch);
  attr_[i] = static_cast<char>(textattr);
  ++cx_;
  // The wrap is immediate: a glyph in column 80 of row 25 on a full 80 x 25 window scrolls at once
  // and leaves the cursor at column 1 of row 25.
  if (cx_ > wx2_) {
    cx_ = wx1_;
    ++cy_;
  }
  if (cy_ > wy2_) {
    scroll_up(1);
    cy_ = wy2_;
  }
  ++gen_;
}

void TextScreen::scroll_up(int n) {
  const int height = wy2_ - wy1_ + 1;
  n = std::clamp(n, 0, height);
  if (n == 0) return;
  const int width = wx2_ - wx1_ + 1;
  // Rows are copied from the top down, so each is read before it is overwritten. With 25 rows and
  // n = 3, rows 4 to 25 move to 1 to 22 and rows 23 to 25 are blanked; with n equal to the height
  // nothing is copied and the whole window is blanked.
  for (int y = wy1_; y + n <= wy2_; ++y) {
    const size_t to = static_cast<size_t>(y - 1) * cols_ + (wx1_ - 1);
    const size_t from = static_cast<size_t>(y + n - 1) * cols_ + (wx1_ - 1);
    std::copy_n(ch_.begin() + from, width, ch_.begin() + to);
    std::copy_n(attr_.begin() + from, width, attr_.begin() + to);
  }
  fill(wx1_, wy2_ - n + 1, wx2_, wy2_, kBlank, textattr);
  ++gen_;
}

void TextScreen::fill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  x1 = std::max(x1, 1);
  y1 = std::max(y1, 1);
  x2 = std::min(x2, cols_);
  y2 = std::min(y2, rows_);
  if (x1 > x2 || y1 > y2) return;
  for (int y = y1; y <= y2; ++y) {
    const size_t at = static_cast<size_t>(y - 1) * cols_ + (x1 - 1);
    std::fill_n(ch_.begin() + at, x2 - x1 + 1, static_cast<char>(ch));
    std::fill_n(attr_.begin() + at, x2 - x1 + 1, static_cast<char>(attr));
  }
  ++gen_;
}

uint8_t TextScreen::ch_at(int x, int y) const {
  if (x < 1 || y < 1 || x > cols_ || y > rows_) return static_cast<uint8_t>(kBlank);
  return static_cast<uint8_t>(ch_[static_cast<size_t>(y - 1) * cols_ + (x - 1)]);
}

uint8_t TextScreen::attr_at(int x, int y) const {
  if (x < 1 || y < 1 || x > cols_ || y > rows_) return kNormalAttr;
  return static_cast<uint8_t>(attr_[static_cast<size_t>(y - 1) * cols_ + (x - 1)]);
}

std::string TextScreen::row_text(int y) const {
  if (y < 1 || y > rows_) return std::string(cols_, kBlank);
  return ch_.substr(static_cast<size_t>(y - 1) * cols_, cols_);
}

void TextScreen::copy_to(platform::ScreenCells& out) const {
  out.ch.fill(static_cast<uint8_t>(kBlank));
  out.attr.fill(kNormalAttr);
  const int w = std::min(cols_, platform::ScreenCells::kCols);
  const int h = std::min(rows_, platform::ScreenCells::kRows);
  for (int y = 1; y <= h; ++y) {
    for (int x = 1; x <= w; ++x) {
      out.ch_at(x, y) = ch_at(x, y);
      out.attr_at(x, y) = attr_at(x, y);
    }
  }
  // On a screen larger than the picture, the cursor is held at the nearest edge: row 40 becomes
  // row 25.
  out.cursor_x = std::clamp(cx_, 1, platform::ScreenCells::kCols);
  out.cursor_y = std::clamp(cy_, 1, platform::ScreenCells::kRows);
}

}  // namespace zando
