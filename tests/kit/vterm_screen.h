// An independent terminal for tests: libvterm fed the caller's bytes, read back as row texts,
// PC colour numbers and the cursor, so that our own console driver is never the only judge of
// what a caller sees. Present only when libvterm was found (ZANDO_HAVE_VTERM).
#pragma once

#ifdef ZANDO_HAVE_VTERM

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zando::testing {

class VTermModel {
 public:
  VTermModel(int rows, int cols);
  ~VTermModel();
  VTermModel(const VTermModel&) = delete;
  VTermModel& operator=(const VTermModel&) = delete;

  // The caller's bytes: ANSI sequences and code-page-437 text. Bytes 0x80..0xFF reach the
  // terminal as the UTF-8 of their PC glyphs (sequences never contain such bytes); bytes below
  // 0x20 stay controls, unless show_control_glyphs is on.
  void feed(std::string_view bytes);
  // As a BBS caller's terminal (SyncTERM, NetRunner) does, show the PC glyph of every control
  // byte that means nothing to an ANSI-BBS terminal (the card suits 0x03..0x06 among them);
  // NUL, BEL, BS, HT, LF, FF, CR and ESC keep their meaning. A VT100 drops such bytes.
  void show_control_glyphs(bool on) { control_glyphs_ = on; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Row y (1-based) as UTF-8, one character per cell, blank cells as spaces.
  std::string row_text(int y) const;
  // The character of one cell as UTF-8 (a blank cell is a space).
  std::string cell_text(int x, int y) const;
  // Colours of a cell as PC colour numbers: foreground 0..15 (bold brightens 0..7, as on an
  // ANSI-BBS terminal), background 0..7; reverse video is applied. Defaults are 7 on 0.
  int fg(int x, int y) const;
  int bg(int x, int y) const;
  bool blink(int x, int y) const;
  // Cursor as {column, row}, 1-based.
  std::pair<int, int> cursor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int rows_, cols_;
  bool control_glyphs_ = false;
};

}  // namespace zando::testing

#endif  // ZANDO_HAVE_VTERM
