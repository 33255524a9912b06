// The ANSI and AVATAR console driver of the operator's screen (see console_driver.h). One byte
// at a time through a small state machine, so a sequence split across writes still acts once.
#include "terminal/console_driver.h"

#include <algorithm>

#include "serial/control_codes.h"

namespace zando {

namespace {

constexpr uint8_t kTab = 0x09;
constexpr uint8_t kNormalAttr = 0x07;
constexpr int kMaxParamValue = 9999;

// ANSI colour order (black red green yellow blue magenta cyan white) to PC colour numbers.
constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// While the driver writes, the screen carries the driver's attribute and window; afterwards
// the screen's own attribute and window (those of direct writes) come back, cursor kept.
class ConsoleDriver::Apply {
 public:
  explicit Apply(ConsoleDriver& d) : d_(d), s_(d.screen_) {
    saved_attr_ = s_.textattr;
    sx1_ = s_.win_x1();
    sy1_ = s_.win_y1();
    sx2_ = s_.win_x2();
    sy2_ = s_.win_y2();
    const AvtWindow& w = d_.mode_ == Mode::kAvatar ? d_.windows_[d_.current_win_] : d_.windows_[0];
    set_window(w.x1, w.y1, w.x2, w.y2);
    s_.textattr = d_.attr_;
  }
  ~Apply() {
    d_.attr_ = s_.textattr;
    s_.textattr = saved_attr_;
    set_window(sx1_, sy1_, sx2_, sy2_);
  }
  Apply(const Apply&) = delete;
  Apply& operator=(const Apply&) = delete;

 private:
  void set_window(int x1, int y1, int x2, int y2) {
    if (s_.win_x1() == x1 && s_.win_y1() == y1 && s_.win_x2() == x2 && s_.win_y2() == y2) return;
    const int cx = s_.cursor_x();
    const int cy = s_.cursor_y();
    s_.window(x1, y1, x2, y2);
    s_.set_cursor_abs(cx, cy);
  }

  ConsoleDriver& d_;
  TextScreen& s_;
  uint8_t saved_attr_;
  int sx1_, sy1_, sx2_, sy2_;
};

ConsoleDriver::ConsoleDriver(TextScreen& screen, Mode mode) : screen_(screen), mode_(mode) {
  reset();
}

void ConsoleDriver::reset() {
  state_ = State::kGround;
  attr_ = kNormalAttr;
  nparams_ = 0;
  saved_x_ = 1;
  saved_y_ = 1;
  nargs_ = 0;
  want_args_ = 0;
  pattern_.clear();
  pattern_len_ = 0;
  pattern_depth_ = 0;
  windows_.fill(AvtWindow{});
  AvtWindow& whole = windows_[0];
  whole.defined = true;
  whole.x2 = screen_.cols();
  whole.y2 = screen_.rows();
  whole.attr = kNormalAttr;
  current_win_ = 0;
}

void ConsoleDriver::set_mode(Mode mode) {
  mode_ = mode;
  state_ = State::kGround;
}

void ConsoleDriver::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  Apply apply(*this);
  for (char c : bytes) step(static_cast<uint8_t>(c));
}

void ConsoleDriver::step(uint8_t b) {
  switch (state_) {
    case State::kGround:
      ground(b);
      return;

    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
        nparams_ = 0;
        params_.fill(0);
      } else if (b < 0x20) {
        // A control byte cuts the escape short and acts as itself.
        state_ = State::kGround;
        ground(b);
      } else if (b < 0x30) {
        state_ = State::kEscInter;
      } else {
        if (b == '7') {
          saved_x_ = screen_.cursor_x();
          saved_y_ = screen_.cursor_y();
        } else if (b == '8') {
          screen_.set_cursor_abs(saved_x_, saved_y_);
        }
        state_ = State::kGround;
      }
      return;

    case State::kEscInter:
      if (b < 0x20) {
        state_ = State::kGround;
        ground(b);
      } else if (b >= 0x30) {
        state_ = State::kGround;
      }
      return;

    case State::kCsi:
      if (b >= '0' && b <= '9') {
        if (nparams_ == 0) nparams_ = 1;
        int& p = params_[nparams_ - 1];
        p = std::min(p * 10 + (b - '0'), kMaxParamValue);
      } else if (b == ';' || b == ':') {
        if (nparams_ == 0) nparams_ = 1;
        // Parameters past the last slot all share it; no sequence we act on needs that many.
        if (nparams_ < kMaxParams) params_[nparams_++] = 0;
      } else if (b >= 0x3C && b <= 0x3F) {
        state_ = State::kCsiIgnore;  // private sequences (ESC [ ? 25 h and the like)
      } else if (b >= 0x20 && b <= 0x2F) {
        state_ = State::kCsiIgnore;
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kGround;
        csi_final(b);
      } else {
        state_ = State::kGround;
        ground(b);
      }
      return;

    case State::kCsiIgnore:
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kGround;
      } else if (b < 0x20 || b > 0x7E) {
        state_ = State::kGround;
        ground(b);
      }
      return;

    case State::kAvtLead:
      avatar_command(b);
      return;

    case State::kAvtArgs:
      args_[nargs_++] = b;
      if (nargs_ == want_args_) {
        state_ = State::kGround;
        avatar_execute();
      }
      return;

    case State::kPatLen:
      pattern_len_ = b;
      pattern_.clear();
      state_ = pattern_len_ == 0 ? State::kPatCount : State::kPatBytes;
      return;

    case State::kPatBytes:
      pattern_.push_back(static_cast<char>(b));
      if (pattern_.size() == pattern_len_) state_ = State::kPatCount;
      return;

    case State::kPatCount:
      state_ = State::kGround;
      run_pattern(b);
      return;
  }
}

void ConsoleDriver::ground(uint8_t b) {
  if (b == ESC) {
    state_ = State::kEsc;
    return;
  }
  if (b == AVT_CLS) {  // a form feed clears in either mode
    if (mode_ == Mode::kAvatar) {
      clear_window_avatar();
    } else {
      screen_.clrscr();
    }
    return;
  }
  if (b == kTab) {
    // Tab stops every eight columns, as on a console and a caller's terminal; nothing erased.
    const int next = ((screen_.cursor_x() - 1) / 8 + 1) * 8 + 1;
    screen_.set_cursor_abs(std::min(next, screen_.win_x2()), screen_.cursor_y());
    return;
  }
  if (mode_ == Mode::kAvatar && b == CTRLV) {
    state_ = State::kAvtLead;
    return;
  }
  if (mode_ == Mode::kAvatar && b == AVT_REPEAT) {
    cmd_ = AVT_REPEAT;
    cmd_is_ctrlv_ = false;
    nargs_ = 0;
    want_args_ = 2;
    state_ = State::kAvtArgs;
    return;
  }
  glyph_or_control(b);
}

void ConsoleDriver::glyph_or_control(uint8_t b) {
  const char c = static_cast<char>(b);
  screen_.write(std::string_view(&c, 1));
}

void ConsoleDriver::csi_final(uint8_t final) {
  auto param = [&](int i, int dflt) {
    const int v = i < nparams_ ? params_[i] : 0;
    return v == 0 ? dflt : v;
  };
  const int cols = screen_.cols();
  const int rows = screen_.rows();
  const int cx = screen_.cursor_x();
  const int cy = screen_.cursor_y();
  const uint8_t a = screen_.textattr;
  switch (final) {
    case 'H':
    case 'f':
      screen_.set_cursor_abs(std::clamp(param(1, 1), 1, cols), std::clamp(param(0, 1), 1, rows));
      break;
    case 'A':
      move_clamped(0, -param(0, 1), false);
      break;
    case 'B':
      move_clamped(0, param(0, 1), false);
      break;
    case 'C':
      move_clamped(param(0, 1), 0, false);
      break;
    case 'D':
      move_clamped(-param(0, 1), 0, false);
      break;
    case 'J':
      switch (param(0, 0)) {
        case 0:
          screen_.fill(cx, cy, cols, cy, ' ', a);
          screen_.fill(1, cy + 1, cols, rows, ' ', a);
          break;
        case 1:
          screen_.fill(1, 1, cols, cy - 1, ' ', a);
          screen_.fill(1, cy, cx, cy, ' ', a);
          break;
        case 2:
          // The PC console homes the cursor on a whole-screen clear.
          screen_.fill(1, 1, cols, rows, ' ', a);
          screen_.set_cursor_abs(1, 1);
          break;
        default:
          break;
      }
      break;
    case 'K':
      switch (param(0, 0)) {
        case 0:
          screen_.fill(cx, cy, cols, cy, ' ', a);
          break;
        case 1:
          screen_.fill(1, cy, cx, cy, ' ', a);
          break;
        case 2:
          screen_.fill(1, cy, cols, cy, ' ', a);
          break;
        default:
          break;
      }
      break;
    case 'm':
      sgr();
      break;
    case 's':
      saved_x_ = cx;
      saved_y_ = cy;
      break;
    case 'u':
      screen_.set_cursor_abs(saved_x_, saved_y_);
      break;
    default:
      break;  // anything else is swallowed whole
  }
}

void ConsoleDriver::sgr() {
  uint8_t a = screen_.textattr;
  if (nparams_ == 0) a = kNormalAttr;
  for (int i = 0; i < nparams_; ++i) {
    const int p = params_[i];
    if (p == 0) {
      a = kNormalAttr;
    } else if (p == 1) {
      a |= 0x08;
    } else if (p == 22) {
      a &= ~0x08;
    } else if (p == 5 || p == 6) {
      a |= 0x80;
    } else if (p == 25) {
      a &= ~0x80;
    } else if (p == 7) {
      a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
    } else if (p >= 30 && p <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | kAnsiToPc[p - 30]);
    } else if (p == 39) {
      a = static_cast<uint8_t>((a & 0xF8) | 0x07);
    } else if (p >= 40 && p <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | (kAnsiToPc[p - 40] << 4));
    } else if (p == 49) {
      a &= 0x8F;
    } else if (p >= 90 && p <= 97) {
      a = static_cast<uint8_t>((a & 0xF0) | 0x08 | kAnsiToPc[p - 90]);
    } else if (p >= 100 && p <= 107) {
      a = static_cast<uint8_t>((a & 0x8F) | (kAnsiToPc[p - 100] << 4));
    } else if (p == 38 || p == 48) {
      // Extended colours have no PC attribute; skip their arguments.
      if (i + 1 < nparams_ && params_[i + 1] == 5) {
        i += 2;
      } else if (i + 1 < nparams_ && params_[i + 1] == 2) {
        i += 4;
      }
    }
  }
  screen_.textattr = a;
}

void ConsoleDriver::avatar_command(uint8_t cmd) {
  cmd_ = cmd;
  cmd_is_ctrlv_ = true;
  nargs_ = 0;
  // The console's mode byte is taken and ignored; a command with parameters acts once they
  // are in (avatar_execute).
  want_args_ = cmd == AVT_CONSOLE_MODE ? 1 : avatar_params(cmd);
  state_ = State::kGround;
  switch (cmd) {
    case AVT_BLINK:
      screen_.textattr |= 0x80;
      break;
    case AVT_UP:
      move_clamped(0, -1, true);
      break;
    case AVT_DOWN:
      move_clamped(0, 1, true);
      break;
    case AVT_LEFT:
      move_clamped(-1, 0, true);
      break;
    case AVT_RIGHT:
      move_clamped(1, 0, true);
      break;
    case AVT_CLREOL:
      screen_.clreol();
      break;
    case AVT_REPEAT_PATTERN:
      state_ = State::kPatLen;
      break;
    default:
      break;  // insert mode, delete char and unknown commands: nothing to show
  }
  if (want_args_ > 0) state_ = State::kAvtArgs;
}

void ConsoleDriver::avatar_execute() {
  if (!cmd_is_ctrlv_) {  // AVT_REPEAT ch n
    screen_.write(std::string(args_[1], static_cast<char>(args_[0])));
    return;
  }
  switch (cmd_) {
    case AVT_ATTR:
      screen_.textattr = args_[0];
      break;
    case AVT_GOTO: {
      // Row and column count from the window's corner; beyond it they stop at its edge.
      const int w = screen_.win_x2() - screen_.win_x1() + 1;
      const int h = screen_.win_y2() - screen_.win_y1() + 1;
      screen_.gotoxy(std::clamp<int>(args_[1], 1, w), std::clamp<int>(args_[0], 1, h));
      break;
    }
    case AVT_CLEAR_AREA:
    case AVT_FILL_AREA: {
      const bool fill_char = cmd_ == AVT_FILL_AREA;
      const uint8_t attr = args_[0];
      const uint8_t ch = fill_char ? args_[1] : ' ';
      const int nrows = fill_char ? args_[2] : args_[1];
      const int ncols = fill_char ? args_[3] : args_[2];
      if (nrows == 0 || ncols == 0) break;
      const int x1 = screen_.cursor_x();
      const int y1 = screen_.cursor_y();
      screen_.fill(x1, y1, std::min(x1 + ncols - 1, screen_.win_x2()),
                   std::min(y1 + nrows - 1, screen_.win_y2()), ch, attr);
      break;
    }
    case AVT_DEFINE_WINDOW:
      define_window();
      break;
    case AVT_SELECT_WINDOW:
      select_window(args_[0]);
      break;
    default:
      break;
  }
}

void ConsoleDriver::run_pattern(int count) {
  // A pattern may hold commands of its own; a pattern repeat inside a pattern is dropped so
  // that a few bytes cannot ask for billions of steps.
  if (pattern_depth_ > 0) return;
  const std::string pattern = std::move(pattern_);
  pattern_.clear();
  ++pattern_depth_;
  for (int i = 0; i < count; ++i) {
    for (char c : pattern) step(static_cast<uint8_t>(c));
  }
  --pattern_depth_;
}

void ConsoleDriver::select_window(int n) {
  if (n == current_win_ || !windows_[n].defined) return;
  AvtWindow& old = windows_[current_win_];
  old.attr = screen_.textattr;
  old.cx = screen_.cursor_x();
  old.cy = screen_.cursor_y();
  current_win_ = n;
  const AvtWindow& w = windows_[n];
  screen_.window(w.x1, w.y1, w.x2, w.y2);
  screen_.set_cursor_abs(w.cx, w.cy);
  screen_.textattr = w.attr;
}

void ConsoleDriver::define_window() {
  const int n = args_[0];
  const uint8_t attr = args_[1];
  const int top = args_[2], left = args_[3], bottom = args_[4], right = args_[5];
  // Window 0 is always the whole screen; a window that does not fit is refused.
  if (n == 0 || left < 1 || top < 1 || left > right || top > bottom || right > screen_.cols() ||
      bottom > screen_.rows()) {
    return;
  }
  // A new window starts with its own attribute and the cursor in its top-left corner.
  windows_[n] = AvtWindow{.defined = true,
                          .x1 = left,
                          .y1 = top,
                          .x2 = right,
                          .y2 = bottom,
                          .def_attr = attr,
                          .attr = attr,
                          .cx = left,
                          .cy = top};
  if (n == current_win_) {
    screen_.window(left, top, right, bottom);
    screen_.textattr = attr;
  }
}

void ConsoleDriver::clear_window_avatar() {
  // An AVATAR clear also returns to the window's own attribute (3 for the whole screen).
  screen_.textattr = windows_[current_win_].def_attr;
  screen_.clrscr();
}

void ConsoleDriver::move_clamped(int dx, int dy, bool in_window) {
  const int x1 = in_window ? screen_.win_x1() : 1;
  const int y1 = in_window ? screen_.win_y1() : 1;
  const int x2 = in_window ? screen_.win_x2() : screen_.cols();
  const int y2 = in_window ? screen_.win_y2() : screen_.rows();
  screen_.set_cursor_abs(std::clamp(screen_.cursor_x() + dx, x1, x2),
                         std::clamp(screen_.cursor_y() + dy, y1, y2));
}

}  // namespace zando
