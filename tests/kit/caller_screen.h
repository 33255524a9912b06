// What a caller's terminal shows of the door's bytes: libvterm where the build found it (an
// independent terminal, showing the PC glyphs of control bytes such as the card suits as a BBS
// caller's terminal does), else our own interpreter. Rows read back as UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zando::testing {

class CallerScreen {
 public:
  // home_on_erase: the terminal homes the cursor on an erase of the screen, as ANSI.SYS and the
  // BBS terminals (SyncTERM, NetRunner) do; false leaves it where it was, as xterm does.
  CallerScreen(int rows, int cols, bool home_on_erase = true);
  ~CallerScreen();
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  void feed(std::string_view bytes);
  int rows() const;
  // Row y (1-based) as UTF-8, blank cells as spaces.
  std::string row(int y) const;
  // Every row as UTF-8 without its trailing blanks.
  std::vector<std::string> text() const;
  // The PC colour number (0..15) of a cell's text.
  int fg(int x, int y) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zando::testing
