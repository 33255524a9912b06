// The terminal channel and colour. Every operation renders itself twice: for the caller in the
// remote graphics mode (bytes through the serial driver) and for the operator in the local
// mode (direct operations on the local text screen, or ANSI/AVATAR bytes that the console
// driver interprets into it). Keys come from the caller's line and the operator's keyboard.
#include "terminal/iolib.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "doorstate/runtime.h"
#include "platform/signals.h"
#include "serial/async.h"
#include "serial/line_codec.h"
#include "terminal/console_driver.h"
#include "terminal/iosupp.h"

namespace zando {
namespace {

struct TerminalState {
  IoState io;
  TextScreen screen{80, 25};
  std::unique_ptr<ConsoleDriver> driver;
  std::deque<platform::KeyEvent> keys;  // the local keyboard buffer
  KeySequenceFilter key_filter;         // escape sequences the console did not know
  std::string filtered;
  uint64_t painted_gen = ~uint64_t{0};
  std::function<void(std::string_view)> tap;
};

TerminalState& T() {
  static TerminalState t;
  return t;
}

bool remote_part() {
  return !door().ZEB_LOCAL;
}
bool local_part() {
  return door().ZEB_LOCAL || door().ZEB_ECHO;
}

std::string num(int v) {
  return std::to_string(v);
}

std::string esc(std::string_view rest) {
  std::string s(1, static_cast<char>(ESC));
  s.append(rest);
  return s;
}

std::string AVSTR(uint8_t value) {
  return std::string(1, static_cast<char>(value));
}
std::string avt(std::initializer_list<uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// In local play the operator's terminal is the only side: when it is gone (hang-up, end of
// file, EIO) the door ends the orderly way, as a remote call ends on carrier loss.
bool local_side_gone() {
  if (platform::hangup_signalled()) return true;
  auto* c = platform::host().console;
  return c && c->gone();
}

// Moves keys the console has into the local keyboard buffer (the run-time's key test). A key
// sequence the console could not name comes as its bytes: it is taken out whole. The console
// has already waited for the rest of a key, so an ESC that ends what it has is the Esc key.
void take_console_keys() {
  auto* c = platform::host().console;
  if (!c) return;
  TerminalState& t = T();
  auto pass = [&t] {
    for (char ch : t.filtered) t.keys.push_back({static_cast<uint8_t>(ch), 0});
    t.filtered.clear();
  };
  while (auto k = c->read_key()) {
    if (k->ch == 0) {  // an extended key ends whatever came before it
      t.key_filter.finish(t.filtered);
      pass();
      t.keys.push_back(*k);
      continue;
    }
    t.key_filter.feed(&k->ch, 1, 0, t.filtered);
    pass();
  }
  t.key_filter.finish(t.filtered);
  pass();
}

// True when an ordinary key waits at the head of the local keyboard buffer; extended keys met
// on the way are taken and handed to the operator-key handler.
bool LOCALKEYPRESSED() {
  take_console_keys();
  auto& keys = T().keys;
  if (keys.empty()) return false;
  bool extended;
  do {
    platform::KeyEvent k = keys.front();
    extended = k.ch == 0;
    if (extended) {
      keys.pop_front();
      CHECKSECONDKEY(k.scan);
      take_console_keys();
    }
  } while (!keys.empty() && extended);
  return !keys.empty() && keys.front().ch != 0;
}

uint8_t local_key_read() {
  auto& keys = T().keys;
  uint8_t ch = keys.front().ch;
  keys.pop_front();
  return ch;
}

// Bytes that clear the window on a sink in mode `mode`.
std::string clear_bytes(ZEB_GRMODE mode, bool remote) {
  const IoState& s = T().io;
  switch (mode) {
    case GR_ASCII:
      return "\x0C";
    case GR_ANSI: {
      // A terminal of the xterm kind leaves the cursor where it was on an erase of the
      // screen, where a BBS terminal homes it: the caller gets the home that the screen's
      // layout counts on (for a UTF-8 terminal the line's encoder adds it to every erase).
      if (s.IO_BASEY == 1 && s.IO_ENDY >= door().ZEB_PAGELENGTH) {
        return remote && !door().ZEB_UTF8 ? esc("[2J") + esc("[H") : esc("[2J");
      }
      std::string out;
      for (int k = 0; k <= s.IO_ENDY - s.IO_BASEY; ++k) {
        int row = s.IO_ENDY - k;
        out += esc("[" + num(row) + ";1H");
        bool spaces = remote ? k >= 24 : row >= 24;
        out += spaces ? std::string(79, ' ') : esc("[K");
      }
      return out;
    }
    case GR_AVT: {
      uint8_t attr = (remote ? s.IO_R_TEXTATTR : s.IO_L_TEXTATTR) & 0x7F;
      return avt({CTRLV, 0x08, s.IO_BASEY, s.IO_BASEX, CTRLV, 0x0C, attr,
                  static_cast<uint8_t>(s.IO_ENDY - s.IO_BASEY + 1),
                  static_cast<uint8_t>(s.IO_ENDX - s.IO_BASEX + 1)});
    }
    default:
      return "";
  }
}

void set_local_background(uint8_t b) {
  TextScreen& scr = T().screen;
  scr.textattr = static_cast<uint8_t>((scr.textattr & 0x8F) | ((b & 7) << 4));
}

// Foreground (and blink) to one sink: the colour request of both REMOTECOLOR and LOCALCOLOR.
void sink_color(uint8_t color, bool remote) {
  IoState& s = T().io;
  uint8_t& cache = remote ? s.IO_R_TEXTATTR : s.IO_L_TEXTATTR;
  ZEB_GRMODE mode = remote ? door().ZEB_R_GRMODE : door().ZEB_L_GRMODE;
  bool may_send = remote || local_part();
  uint8_t v = color & 0x8F;
  if (may_send && v == (cache & 0x8F)) return;  // nothing would change
  if (may_send) {
    std::string out;
    if (mode == GR_ANSI) {
      std::string n = num(door().ZEB_ANSIARR[v & 15]);
      if (v <= 7) {
        out = esc("[00;" + n + "m");
      } else if (v <= 15) {
        out = esc("[00;" + n + ";01m");
      } else if (v <= 0x87) {
        out = esc("[00;" + n + ";05m");
      } else {
        out = esc("[" + n + ";01;05m");
      }
      uint8_t bg = (cache >> 4) & 7;
      if (bg != 0) out += esc("[" + num(door().ZEB_ANSIARR[bg] + 10) + "m");
    } else if (mode == GR_AVT) {
      uint8_t a = static_cast<uint8_t>((cache & 0x70) | (v & 0x0F));
      if (v & 0x80) out = avt({CTRLV, 0x02});
      out += avt({CTRLV, 0x01, a});
    } else if (mode == GR_TPCRT && !remote) {
      TextScreen& scr = T().screen;
      scr.textattr = static_cast<uint8_t>((scr.textattr & 0x70) | v);
    }
    if (!out.empty()) remote ? SENDREMOTE(out) : SENDLOCAL(out);
  }
  uint8_t keep = (mode == GR_AVT) ? (v & 0x0F) : v;
  cache = static_cast<uint8_t>((cache & 0x70) | keep);
}

void REMOTECOLOR(uint8_t color) {
  sink_color(color, true);
}
void LOCALCOLOR(uint8_t color) {
  sink_color(color, false);
}

void sink_background(uint8_t b, bool remote) {
  IoState& s = T().io;
  uint8_t& cache = remote ? s.IO_R_TEXTATTR : s.IO_L_TEXTATTR;
  ZEB_GRMODE mode = remote ? door().ZEB_R_GRMODE : door().ZEB_L_GRMODE;
  if (b * 16 != (cache & 0x70)) {
    std::string out;
    if (mode == GR_ANSI) {
      out = esc("[" + num(door().ZEB_ANSIARR[b] + 10) + "m");
    } else if (mode == GR_AVT) {
      out = avt({CTRLV, 0x01, static_cast<uint8_t>((cache & 0x0F) | (b * 16))});
    } else if (mode == GR_TPCRT && !remote) {
      set_local_background(b);
    }
    if (!out.empty()) remote ? SENDREMOTE(out) : SENDLOCAL(out);
  }
  cache = static_cast<uint8_t>((b * 16) | (cache & 0x8F));
}

// One wait of the remote key loop: until the carrier goes, a key or byte waits, or the
// inactivity count reaches a minute.
struct WaitResult {
  bool carrier, local_key, received, stalled;
};
WaitResult remote_wait() {
  DoorState& d = door();
  for (;;) {
    WaitResult r{};
    r.carrier = CARRIER();
    if (!r.carrier) return r;
    r.local_key = LOCALKEYPRESSED();
    if (r.local_key) return r;
    r.received = CHARREADY();
    if (r.received) return r;
    r.stalled = d.ZEB_STALL.get() >= TICKS_PER_MINUTE;
    if (r.stalled) return r;
    if (!dos_busy()) {
      // A lone ESC from the caller becomes the Esc key once the line stays quiet a moment.
      int64_t deadline = d.ZEB_STALL.tick_when(TICKS_PER_MINUTE);
      int64_t held = held_key_deadline();
      ScopedDeadline dl(held >= 0 ? std::min(deadline, held) : deadline);
      d.ZEB_WAIT();
    }
  }
}

// Runs before every idle wait: the caller's output leaves, the operator's screen is painted,
// and a caller who hung up (or a hang-up signal) ends the door here, whichever loop waits.
// Notes when the flush took new bytes from the line: they no longer wake the wait.
void before_wait() {
  static bool busy = false;
  if (busy) return;  // a flush that itself waits for the line
  busy = true;
  struct Done {
    ~Done() { busy = false; }
  } done;
  if (door().ZEB_LOCAL) {
    if (local_side_gone()) end_program(0);
  } else {
    uint64_t before = received_total();
    FLUSHOUTPUT();
    if (received_total() != before) hooks().input_arrived = true;
    if (!CARRIER()) DOTIMEOUT(false);
  }
  paint_console();
}

}  // namespace

IoState& io() {
  return T().io;
}
TextScreen& local_screen() {
  return T().screen;
}

void push_local_key(platform::KeyEvent key) {
  T().keys.push_back(key);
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
  t.keys.clear();
  t.key_filter.reset();
  t.filtered.clear();
  t.tap = nullptr;
  t.painted_gen = ~uint64_t{0};
  hooks().before_wait = before_wait;
  hooks().dotimeout = [](bool ring) { DOTIMEOUT(ring); };
}

void SENDSTRING(std::string_view OUTSTR, bool DOCR) {
  std::string text(OUTSTR.substr(0, 255));
  if (DOCR) text = cat255(text, "\r\n");
  if (remote_part()) SENDREMOTE(text);
  if (local_part()) {
    if (door().ZEB_QUIET) std::erase(text, '\x07');
    SENDLOCAL(text);
  }
}

void SENDREMOTE(std::string_view OUTSTR) {
  for (char c : OUTSTR) SENDCHAR(static_cast<uint8_t>(c));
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
  auto render = [&](ZEB_GRMODE mode) -> std::string {
    if (mode == GR_ANSI) return esc("[" + num(row) + ";" + num(col) + "H");
    if (mode == GR_AVT) return avt({CTRLV, 0x08}) + AVSTR(row) + AVSTR(col);
    return "";
  };
  if (remote_part()) SENDREMOTE(render(door().ZEB_R_GRMODE));
  if (local_part()) {
    if (door().ZEB_L_GRMODE == GR_TPCRT) {
      T().screen.gotoxy(X, Y);
    } else {
      SENDLOCAL(render(door().ZEB_L_GRMODE));
    }
  }
}

void CLRPORTSCR() {
  if (remote_part()) SENDREMOTE(clear_bytes(door().ZEB_R_GRMODE, true));
  if (local_part()) {
    if (door().ZEB_L_GRMODE == GR_TPCRT) {
      T().screen.clrscr();
    } else {
      SENDLOCAL(clear_bytes(door().ZEB_L_GRMODE, false));
    }
    UPDATESTATLINE();
  }
}

void CLRPORTEOL() {
  auto render = [](ZEB_GRMODE mode) -> std::string {
    if (mode == GR_ANSI) return esc("[K");
    if (mode == GR_AVT) return avt({CTRLV, 0x07});
    return "";
  };
  if (remote_part()) SENDREMOTE(render(door().ZEB_R_GRMODE));
  if (local_part()) {
    if (door().ZEB_L_GRMODE == GR_TPCRT) {
      T().screen.clreol();
    } else {
      SENDLOCAL(render(door().ZEB_L_GRMODE));
    }
  }
}

void PORTCOLUMNONE() {
  auto render = [](ZEB_GRMODE mode) -> std::string {
    if (mode == GR_ANSI) return esc("[79D");
    if (mode == GR_AVT) return avt({CTRLV, 0x19, 0x02, CTRLV, 0x05, 0x4F});
    return "";
  };
  if (remote_part()) SENDREMOTE(render(door().ZEB_R_GRMODE));
  if (local_part()) {
    if (door().ZEB_L_GRMODE == GR_TPCRT) {
      TextScreen& scr = T().screen;
      scr.gotoxy(1, scr.wherey());
    } else {
      SENDLOCAL(render(door().ZEB_L_GRMODE));
    }
  }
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
    SENDLOCAL(avt({CTRLV, 0x3D, 0x52}));
    SENDLOCAL(avt({CTRLV, 0x16, 0xFF, 0x03, 0x19, 0x01, 0x19, 0x50}));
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

uint8_t READPORTKEY() {
  DoorState& d = door();
  d.ZEB_STALL.set(0);
  uint8_t key;
  if (d.ZEB_LOCAL) {
    ScopedDeadline forever(platform::kNoDeadline);
    while (!LOCALKEYPRESSED()) {
      // A hang-up in local play ends the door the orderly way.
      if (local_side_gone()) end_program(0);
      d.ZEB_WAIT();
    }
    key = local_key_read();
  } else {
    WaitResult r = remote_wait();
    bool ran_out = false;
    if (r.carrier && !r.received && !r.local_key && r.stalled) {
      SENDSTRING("\x07", false);
      r = remote_wait();
      ran_out = r.carrier && !r.received && !r.local_key && r.stalled;
    }
    if (!CARRIER()) DOTIMEOUT(false);
    if (ran_out) DOTIMEOUT(true);
    if (CHARREADY()) {
      key = READBUFFER();
    } else {
      // The wait ended on a local key; an operator key in between may have taken it.
      while (!LOCALKEYPRESSED()) {
        r = remote_wait();
        if (!r.carrier) DOTIMEOUT(false);
        if (r.received) break;
        if (r.stalled) DOTIMEOUT(true);
      }
      key = CHARREADY() ? READBUFFER() : local_key_read();
    }
  }
  d.ZEB_STALL.set(0);
  return key;
}

bool PORTKEYPRESSED() {
  if (door().ZEB_LOCAL) return LOCALKEYPRESSED();
  bool received = CHARREADY();
  bool local = LOCALKEYPRESSED();
  return received || local;
}

void CLEARBUFFERS() {
  while (LOCALKEYPRESSED()) local_key_read();
  if (!door().ZEB_LOCAL) CLEARINBUFFER();
}

void GETSTRING(std::string& GSTR) {
  GSTR.clear();
  uint8_t ch;
  do {
    ch = READPORTKEY();
    if (ch >= 32 && ch <= 126) {
      // Only what is kept is echoed: a paste past the end of the line shows nothing more.
      if (GSTR.size() < 255) {
        GSTR.push_back(static_cast<char>(ch));
        SENDSTRING(std::string(1, static_cast<char>(ch)), false);
      }
    } else if ((ch == 8 || ch == 127) && !GSTR.empty()) {  // Backspace sends either
      GSTR.pop_back();
      SENDSTRING("\x08\x20\x08", false);
    }
  } while (ch != 13);
  SENDSTRING("", true);
}

std::string INTSTR(int32_t VAL, uint8_t ISIZE) {
  return PADSTR(std::to_string(VAL), ISIZE);
}

std::string PADSTR(std::string_view PSTR, uint8_t PSIZE) {
  std::string s(PSTR);
  if (s.size() < PSIZE) s.insert(0, PSIZE - s.size(), ' ');
  return s;
}

uint16_t MIN(uint16_t A, uint16_t B) {
  return A < B ? A : B;
}
uint16_t MAX(uint16_t A, uint16_t B) {
  return A > B ? A : B;
}

void PORTCOLOR(uint8_t ACOLOR, uint8_t BCOLOR) {
  if (remote_part()) REMOTECOLOR(door().ZEB_R_COLOR ? ACOLOR : BCOLOR);
  if (local_part()) LOCALCOLOR(door().ZEB_L_COLOR ? ACOLOR : BCOLOR);
}

void TEXTPORTCOLOR(uint8_t COLOR) {
  if (remote_part()) REMOTECOLOR(COLOR);
  if (local_part()) LOCALCOLOR(COLOR);
}

void PORTBACKGROUND(uint8_t COLOR) {
  uint8_t b = COLOR & 7;
  if (remote_part()) sink_background(b, true);
  if (local_part()) sink_background(b, false);
}

void GETTEXTATTR(uint16_t& ATTRIBS) {
  ATTRIBS = static_cast<uint16_t>(T().io.IO_R_TEXTATTR | (T().io.IO_L_TEXTATTR << 8));
}

void CHANGECOLOR(uint16_t ATTRIBS) {
  uint8_t lo = ATTRIBS & 0xFF;
  uint8_t hi = ATTRIBS >> 8;
  if (remote_part()) {
    REMOTECOLOR(lo);
    set_local_background((lo >> 4) & 7);
  }
  LOCALCOLOR(hi);
  if (local_part()) set_local_background((hi >> 4) & 7);
}

}  // namespace zando
