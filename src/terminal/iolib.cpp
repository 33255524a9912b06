// The terminal channel's output. Every operation renders itself twice: for the caller in the
// remote graphics mode (bytes through the serial driver) and for the operator in the local
// mode (direct operations on the local text screen, or ANSI/AVATAR bytes that the console
// driver interprets into it). The channel's start and exit actions live here too.
#include "terminal/iolib.h"

#include <memory>

#include "doorstate/runtime.h"
#include "serial/async.h"
#include "terminal/console_driver.h"
#include "terminal/iosupp.h"
#include "terminal/status_line.h"

namespace zando {
namespace {

struct TerminalState {
  IoState io;
  TextScreen screen{80, 25};
  std::unique_ptr<ConsoleDriver> driver;
  uint64_t painted_gen = ~uint64_t{0};
  std::function<void(std::string_view)> tap;
};

TerminalState& T() {
  static TerminalState t;
  return t;
}

std::string num(int v) {
  return std::to_string(v);
}

// Writes one operation to both sinks, each in its own mode: the codes to the caller when the
// remote part runs, then to the operator when the local part runs, where direct-video mode
// does the operation on the local text screen instead. `codes(mode, remote)` gives the bytes
// of the operation on a sink; `direct(screen)` does it on the local text screen.
template <class Codes, class Direct>
void render_on_sinks(const Codes& codes, const Direct& direct) {
  if (remote_part()) SENDREMOTE(codes(door().ZEB_R_GRMODE, true));
  if (local_part()) {
    if (door().ZEB_L_GRMODE == GR_TPCRT) {
      direct(T().screen);
    } else {
      SENDLOCAL(codes(door().ZEB_L_GRMODE, false));
    }
  }
}

// The codes of an operation with the same bytes on either side, which ASCII has no code for.
// Both are texts that live as long as the program.
auto ansi_or_avatar(std::string_view ansi, std::string_view avatar) {
  return [ansi, avatar](ZEB_GRMODE mode, bool) {
    if (mode == GR_ANSI) return ansi;
    if (mode == GR_AVT) return avatar;
    return std::string_view();
  };
}

// Bytes that clear the window on a sink in mode `mode`.
std::string clear_bytes(ZEB_GRMODE mode, bool remote) {
  const IoState& s = T().io;
  switch (mode) {
    case GR_ASCII:
      return "\x0C";  // form feed
    case GR_ANSI: {
      // A terminal of the xterm kind leaves the cursor where it was on an erase of the
      // screen, where a BBS terminal homes it: the caller gets the home that the screen's
      // layout counts on (for a UTF-8 terminal the line's encoder adds it to every erase).
      if (s.IO_BASEY == 1 && s.IO_ENDY >= door().ZEB_PAGELENGTH) {
        return remote && !door().ZEB_UTF8 ? ansi_code("[2J") + ansi_code("[H") : ansi_code("[2J");
      }
      std::string out;
      for (int k = 0; k <= s.IO_ENDY - s.IO_BASEY; ++k) {
        int row = s.IO_ENDY - k;
        out += ansi_code("[" + num(row) + ";1H");
        bool spaces = remote ? k >= 24 : row >= 24;
        out += spaces ? std::string(79, ' ') : ansi_code("[K");
      }
      return out;
    }
    case GR_AVT: {
      uint8_t attr = (remote ? s.IO_R_TEXTATTR : s.IO_L_TEXTATTR) & 0x7F;
      return avatar_code({CTRLV, AVT_GOTO, s.IO_BASEY, s.IO_BASEX, CTRLV, AVT_CLEAR_AREA, attr,
                          static_cast<uint8_t>(s.IO_ENDY - s.IO_BASEY + 1),
                          static_cast<uint8_t>(s.IO_ENDX - s.IO_BASEX + 1)});
    }
    default:
      return "";
  }
}

}  // namespace

IoState& io() {
  return T().io;
}
TextScreen& local_screen() {
  return T().screen;
}

bool remote_part() {
  return !door().ZEB_LOCAL;
}
bool local_part() {
  const DoorState& d = door();
  if (d.ZEB_LOCAL) return true;
  if (!d.ZEB_ECHO) return false;
  // The mirror of a call is kept only where an operator can see it: with no console (a
  // headless door, as most BBSes run it) nothing would ever show it.
  const platform::Console* c = platform::host().console;
  return c && c->present();
}

std::string ansi_code(std::string_view rest) {
  std::string s(1, static_cast<char>(ESC));
  s.append(rest);
  return s;
}

void append_decimal(std::string& out, int v) {
  if (v < 0 || v > 999) {
    out.append(std::to_string(v));
    return;
  }
  if (v >= 100) out.push_back(static_cast<char>('0' + v / 100));
  if (v >= 10) out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

std::string avatar_code(std::initializer_list<uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

void send_to_sink(bool remote, std::string_view text) {
  remote ? SENDREMOTE(text) : SENDLOCAL(text);
}

void paint_console() {
  TerminalState& t = T();
  auto* c = platform::host().console;
  if (!c || !c->present() || t.screen.generation() == t.painted_gen) return;
  platform::ScreenCells cells;
  t.screen.copy_to(cells);
  c->paint(cells);
  t.painted_gen = t.screen.generation();
}

void reset_terminal() {
  TerminalState& t = T();
  t.io = IoState{};
  t.screen = TextScreen(80, 25);
  t.screen.on_beep = [] {
    if (auto* c = platform::host().console) c->beep();
  };
  t.driver = std::make_unique<ConsoleDriver>(t.screen, ConsoleDriver::Mode::kAnsi);
  t.tap = nullptr;
  t.painted_gen = ~uint64_t{0};
  reset_keys();
  hooks().dotimeout = [](bool ring) { DOTIMEOUT(ring); };
}

void IOLIB_START() {
  IoState& s = io();
  uint8_t attr = local_screen().textattr;
  s.IO_OLDTEXTATTR = attr;
  s.IO_L_TEXTATTR = attr;
  s.IO_R_TEXTATTR = attr;
  push_exit_action("IOEXIT", [] {
    TextScreen& scr = local_screen();
    scr.textattr = static_cast<uint8_t>(io().IO_OLDTEXTATTR);
    scr.window(1, 1, 80, 25);
    scr.clrscr();
    scr.gotoxy(1, 25);
    scr.clreol();
    scr.textattr = 0x07;
    paint_console();
  });
}

void SENDSTRING(std::string_view OUTSTR, bool DOCR) {
  // At most 255 bytes, the line end included.
  const std::string_view text = OUTSTR.substr(0, 255);
  const std::string_view end = std::string_view(DOCR ? "\r\n" : "").substr(0, 255 - text.size());
  if (remote_part()) {
    SENDREMOTE(text);
    SENDREMOTE(end);
  }
  if (local_part()) {
    std::string local(text);
    local.append(end);
    if (door().ZEB_QUIET) std::erase(local, '\x07');
    SENDLOCAL(local);
  }
}

void SENDREMOTE(std::string_view OUTSTR) {
  send_text(OUTSTR);
}

void SENDLOCAL(std::string_view OUTSTR) {
  TerminalState& t = T();
  if (door().ZEB_L_GRMODE == GR_TPCRT) {
    t.screen.write(OUTSTR);
  } else {
    if (t.tap) t.tap(OUTSTR);
    t.driver->feed(OUTSTR);
  }
}

void set_local_tap(std::function<void(std::string_view)> tap) {
  T().tap = std::move(tap);
}

void GOTOPORTXY(uint8_t X, uint8_t Y) {
  const IoState& s = T().io;
  uint8_t row = static_cast<uint8_t>(s.IO_BASEY + Y - 1);
  uint8_t col = static_cast<uint8_t>(s.IO_BASEX + X - 1);
  render_on_sinks(
      [row, col](ZEB_GRMODE mode, bool) {
        std::string out;
        if (mode == GR_ANSI) {
          out = ansi_code("[");
          append_decimal(out, row);
          out.push_back(';');
          append_decimal(out, col);
          out.push_back('H');
        } else if (mode == GR_AVT) {
          out = avatar_code({CTRLV, AVT_GOTO, row, col});
        }
        return out;
      },
      [X, Y](TextScreen& scr) { scr.gotoxy(X, Y); });
}

void CLRPORTSCR() {
  render_on_sinks(clear_bytes, [](TextScreen& scr) { scr.clrscr(); });
  if (local_part()) UPDATESTATLINE();
}

void CLRPORTEOL() {
  static constexpr char kAvatar[] = {CTRLV, AVT_CLREOL};
  render_on_sinks(ansi_or_avatar("\x1B[K", std::string_view(kAvatar, sizeof kAvatar)),
                  [](TextScreen& scr) { scr.clreol(); });
}

void PORTCOLUMNONE() {
  // AVATAR: a pattern of the one cursor-left command, repeated 79 times.
  static constexpr char kAvatar[] = {CTRLV, AVT_REPEAT_PATTERN, 2, CTRLV, AVT_LEFT, 79};
  render_on_sinks(ansi_or_avatar("\x1B[79D", std::string_view(kAvatar, sizeof kAvatar)),
                  [](TextScreen& scr) { scr.gotoxy(1, scr.wherey()); });
}

void PORTWINDOW(uint8_t X1, uint8_t Y1, uint8_t X2, uint8_t Y2) {
  DoorState& d = door();
  auto codes = [](ZEB_GRMODE m) { return m == GR_ANSI || m == GR_AVT; };
  if ((remote_part() && codes(d.ZEB_R_GRMODE)) || (local_part() && codes(d.ZEB_L_GRMODE))) {
    IoState& s = T().io;
    s.IO_BASEX = X1;
    s.IO_BASEY = Y1;
    s.IO_ENDX = static_cast<uint8_t>(MAX(X1, MIN(80, X2)));
    s.IO_ENDY = static_cast<uint8_t>(MAX(Y1, MIN(24, Y2)));
  }
  if (local_part() && d.ZEB_L_GRMODE == GR_TPCRT) {
    T().screen.window(X1, Y1, X2, MIN(25, Y2));
  }
  GOTOPORTXY(1, 1);
}

void SETLOCALGRAPHMODE(ZEB_GRMODE NEWMODE) {
  door().ZEB_L_GRMODE = NEWMODE;
  if (NEWMODE == GR_TPCRT) return;
  T().driver->set_mode(NEWMODE == GR_AVT ? ConsoleDriver::Mode::kAvatar
                                         : ConsoleDriver::Mode::kAnsi);
  if (NEWMODE == GR_AVT) {
    T().io.IO_L_AVWIN = 0;
    SENDLOCAL(avatar_code({CTRLV, AVT_CONSOLE_MODE, 0x52}));
    // The status line's window: attribute 3, row 25 from column 1 to column 80.
    SENDLOCAL(avatar_code({CTRLV, AVT_DEFINE_WINDOW, STATUS_AVWIN, 0x03, 25, 1, 25, 80}));
  }
}

uint8_t SETPORT() {
  IoState& s = T().io;
  if (s.PORTSET) return 255;
  s.PORTSET = true;
  uint8_t result = door().ZEB_LOCAL ? 0 : INTINIT();
  // Now that the caller's line is known, the operator's console can be found beside it.
  if (hooks().attach_console) hooks().attach_console();
  return result;
}

}  // namespace zando
