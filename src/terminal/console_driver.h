// The console driver of the operator's screen: interprets the ANSI and AVATAR bytes that the
// local sink writes in those modes and puts the result into a TextScreen, as a PC console
// driver would. Tests use it too, to see on an 80 x page-length grid what a caller sees.
//
// ANSI: CSI row;col H / f, A B C D, J, K, m (PC colours), s u; other sequences are swallowed
// whole. AVATAR/0 with the extended commands the door sends (the table in
// serial/control_codes.h): ^L, ^Y ch n, and after ^V the attribute, blink, the four cursor
// moves, clear to end of line, goto, clear and fill area, repeat pattern, the console windows
// (define, select) and the console's mode byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/text_screen.h"

namespace zando {

class ConsoleDriver {
 public:
  // kAnsi: ANSI sequences only (^V and ^Y are glyphs, as on an ANSI console).
  // kAvatar: AVATAR codes, with ANSI sequences understood as well.
  enum class Mode { kAnsi, kAvatar };

  // The driver keeps its own attribute (starting at 0x07) and, in AVATAR mode, its own
  // console windows; it puts them on the screen only while it writes, so the screen's own
  // text attribute and window (used by direct writes) are left as they were. The cursor is
  // shared with the screen.
  ConsoleDriver(TextScreen& screen, Mode mode);

  // Interprets bytes; a sequence may be split anywhere between calls.
  void feed(std::string_view bytes);

  Mode mode() const { return mode_; }
  // Switching mode drops any half-read sequence.
  void set_mode(Mode mode);

  // The attribute the driver writes with, and the AVATAR console window selected (0 is the
  // whole screen).
  uint8_t attribute() const { return attr_; }
  void set_attribute(uint8_t attr) { attr_ = attr; }
  int window() const { return current_win_; }

  // Forget any half-read sequence, saved cursor and AVATAR windows; attribute back to 0x07.
  void reset();

  TextScreen& screen() { return screen_; }

 private:
  enum class State {
    kGround,
    kEsc,        // after ESC
    kEscInter,   // ESC followed by intermediates, waiting for the final byte
    kCsi,        // ESC [ parameters
    kCsiIgnore,  // a sequence we do not act on, swallowed to its final byte
    kAvtLead,    // after CTRLV
    kAvtArgs,    // collecting the fixed arguments of a command
    kPatLen,     // ^V^Y: pattern length
    kPatBytes,   // ^V^Y: pattern bytes
    kPatCount,   // ^V^Y: repeat count
  };

  struct AvtWindow {
    bool defined = false;
    int x1 = 1, y1 = 1, x2 = 1, y2 = 1;
    uint8_t def_attr = 3;  // attribute given at definition; ^L returns to it
    uint8_t attr = 3;      // attribute in force while another window is selected
    int cx = 1, cy = 1;    // cursor (screen coordinates) while another window is selected
  };

  class Apply;  // puts the driver's attribute and window on the screen while feeding

  void step(uint8_t b);
  void ground(uint8_t b);
  void glyph_or_control(uint8_t b);
  void csi_final(uint8_t final);
  void sgr();
  void avatar_command(uint8_t cmd);
  void avatar_execute();
  void run_pattern(int count);
  void select_window(int n);
  void define_window();
  void clear_window_avatar();
  void move_clamped(int dx, int dy, bool in_window);

  TextScreen& screen_;
  Mode mode_;
  uint8_t attr_ = 0x07;
  State state_ = State::kGround;

  // ANSI parameters.
  static constexpr int kMaxParams = 16;
  std::array<int, kMaxParams> params_{};
  int nparams_ = 0;
  int saved_x_ = 1, saved_y_ = 1;

  // AVATAR command in progress.
  uint8_t cmd_ = 0;
  bool cmd_is_ctrlv_ = false;
  std::array<uint8_t, 6> args_{};
  int nargs_ = 0;
  int want_args_ = 0;
  std::string pattern_;
  size_t pattern_len_ = 0;
  int pattern_depth_ = 0;

  std::array<AvtWindow, 256> windows_{};
  int current_win_ = 0;
};

}  // namespace zando
