// What a caller sees, by our own console driver: the caller's bytes fed into a PC text screen
// of 80 columns and the caller's page length, read back as row texts, attributes and cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/console_driver.h"
#include "terminal/text_screen.h"

namespace zando::testing {

class ScreenModel {
 public:
  // kAnsi for ANSI and ASCII callers, kAvatar for AVATAR callers.
  explicit ScreenModel(int rows = 25, ConsoleDriver::Mode mode = ConsoleDriver::Mode::kAnsi);

  void feed(std::string_view bytes);

  int rows() const { return screen_.rows(); }
  int cols() const { return screen_.cols(); }

  // Row y (1-based) as its 80 code-page-437 bytes, and as UTF-8 glyphs (byte 0x00 as a blank).
  std::string row_text(int y) const { return screen_.row_text(y); }
  std::string row_utf8(int y) const;
  // The text from column x of row y, as many bytes as `len`.
  std::string text_at(int x, int y, int len) const;
  // Column of the first occurrence of text on row y, or 0.
  int find(int y, std::string_view text) const;

  uint8_t attr(int x, int y) const { return screen_.attr_at(x, y); }
  int fg(int x, int y) const { return attr(x, y) & 0x0F; }
  int bg(int x, int y) const { return (attr(x, y) >> 4) & 0x07; }
  bool blink(int x, int y) const { return (attr(x, y) & 0x80) != 0; }
  // Cursor as {column, row}, 1-based.
  std::pair<int, int> cursor() const { return {screen_.cursor_x(), screen_.cursor_y()}; }

  TextScreen& screen() { return screen_; }
  ConsoleDriver& driver() { return driver_; }

 private:
  TextScreen screen_;
  ConsoleDriver driver_;
};

}  // namespace zando::testing
