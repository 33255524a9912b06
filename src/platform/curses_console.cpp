// The operator's console through ncursesw (see curses_console.h). This is the only file that
// includes <curses.h>: its macros (OK, ERR, clear, move, timeout...) stay here.
#include "platform/curses_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/cp437.h"

namespace zando::platform {

namespace {

// PC colour numbers (blue = 1, red = 4) to curses colours (red = 1, blue = 4).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// PC scan codes of the extended keys the door may see.
struct ScanKey {
  int curses_key;
  uint8_t scan;
};
const ScanKey kScanKeys[] = {
    {KEY_F(1), 59},   {KEY_F(2), 60},   {KEY_F(3), 61}, {KEY_F(4), 62}, {KEY_F(5), 63},
    {KEY_F(6), 64},   {KEY_F(7), 65},   {KEY_F(8), 66}, {KEY_F(9), 67}, {KEY_F(10), 68},
    {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_HOME, 71}, {KEY_UP, 72},   {KEY_PPAGE, 73},
    {KEY_LEFT, 75},   {KEY_RIGHT, 77},  {KEY_END, 79},  {KEY_DOWN, 80}, {KEY_NPAGE, 81},
    {KEY_IC, 82},     {KEY_DC, 83},
};

bool locale_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

class CursesConsole final : public Console {
 public:
  ~CursesConsole() override { shutdown(); }

  // Brings curses up on the two descriptors; false (with nothing left changed) when it cannot.
  bool start(int in_fd, int out_fd) {
    if (!isatty(in_fd) || !isatty(out_fd)) return false;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return false;
    // The terminal database is read once, by newterm, which fails quietly (NULL, nothing
    // written) on a terminal type it does not know.

    // Only the character type follows the user's locale (numbers stay in the C format); the
    // screen needs UTF-8 to show the PC glyphs.
    if (const char* old = std::setlocale(LC_CTYPE, nullptr)) old_ctype_ = old;
    std::setlocale(LC_CTYPE, "");
    if (!locale_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");

    const int in_dup = dup(in_fd);
    const int out_dup = dup(out_fd);
    in_ = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
    out_ = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
    if (!in_ && in_dup >= 0) close(in_dup);
    if (!out_ && out_dup >= 0) close(out_dup);
    if (in_ && out_) screen_ = newterm(nullptr, out_, in_);
    if (!screen_) {
      release_files();
      std::setlocale(LC_CTYPE, old_ctype_.c_str());
      return false;
    }
    set_term(screen_);
    active_ = true;

    raw();  // Ctrl-C and Ctrl-S are keys here, as on the PC keyboard
    noecho();
    nonl();  // Enter arrives as 13
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);  // a lone Esc is byte 27 almost at once
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    curs_set(1);
    if (has_colors()) {
      start_color();
      colours_ = COLORS;
      pairs_ = COLOR_PAIRS;
    }
    erase();
    refresh();
    return true;
  }

  bool present() const override { return active_; }
  // The console's own copy of the descriptor: the caller of the factory may close theirs.
  int input_fd() const override { return active_ && in_ && !gone_ ? fileno(in_) : -1; }
  bool gone() const override { return gone_; }

  void paint(const ScreenCells& cells) override {
    if (!active_) return;
    last_ = cells;
    have_last_ = true;
    draw();
  }

  std::optional<KeyEvent> read_key() override {
    if (!active_ || gone_) return std::nullopt;
    for (;;) {
      wint_t wch = 0;
      const int r = wget_wch(stdscr, &wch);
      if (r == ERR) {
        note_if_gone();
        return std::nullopt;
      }
      if (r == KEY_CODE_YES) {
        if (wch == KEY_RESIZE) {
          redraw_all();
          continue;
        }
        if (wch == KEY_ENTER) return KeyEvent{13, 0};
        if (wch == KEY_BACKSPACE) return KeyEvent{8, 0};
        for (const ScanKey& k : kScanKeys) {
          if (static_cast<int>(wch) == k.curses_key) return KeyEvent{0, k.scan};
        }
        continue;  // other special keys have no PC meaning here
      }
      if (wch == 127) return KeyEvent{8, 0};  // the Backspace key of most terminals
      if (wch == '\n') return KeyEvent{13, 0};
      if (auto b = unicode_to_cp437(static_cast<char32_t>(wch))) return KeyEvent{*b, 0};
      // A character the PC cannot show is dropped.
    }
  }

  void beep() override {
    if (active_) ::beep();
  }

  void shutdown() override {
    if (!active_) return;
    active_ = false;
    set_term(screen_);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    release_files();
    std::setlocale(LC_CTYPE, old_ctype_.c_str());
  }

 private:
  // Curses reports no key both when none is waiting and when the terminal is gone: a terminal
  // that still polls ready (or hung up) after curses took all it had has ended.
  void note_if_gone() {
    if (!in_) return;
    pollfd p{fileno(in_), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    int waiting = 0;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) ||
        ioctl(fileno(in_), FIONREAD, &waiting) != 0 || waiting == 0) {
      gone_ = true;  // ready with nothing to read: end of file
    }
  }

  void release_files() {
    if (in_) fclose(in_);
    if (out_) {
      fflush(out_);
      fclose(out_);
    }
    in_ = nullptr;
    out_ = nullptr;
  }

  // The colour pair and attributes for a PC attribute byte; pairs are made as first needed,
  // so terminals with few pairs still get the colours a screen really uses.
  void style_of(uint8_t pc_attr, attr_t& attrs, short& pair) {
    attrs = A_NORMAL;
    pair = 0;
    int fg = pc_attr & 0x0F;
    const int bg = (pc_attr >> 4) & 0x07;
    if (pc_attr & 0x80) attrs |= A_BLINK;
    if (colours_ < 8) {
      if (fg & 0x08) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      return;
    }
    if (colours_ < 16 && (fg & 0x08)) {
      attrs |= A_BOLD;
      fg &= 0x07;
    }
    const int key = bg * 16 + fg;
    if (pair_of_[key] == 0 && next_pair_ < pairs_ && next_pair_ <= 256) {
      const short cfg = static_cast<short>(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0));
      if (init_pair(next_pair_, cfg, kPcToCurses[bg]) == OK) pair_of_[key] = next_pair_++;
    }
    pair = pair_of_[key];
  }

  void draw() {
    if (!have_last_) return;
    const int rows = std::min(ScreenCells::kRows, LINES);
    const int cols = std::min(ScreenCells::kCols, COLS);
    for (int y = 1; y <= rows; ++y) {
      for (int x = 1; x <= cols; ++x) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(last_.ch_at(x, y))), L'\0'};
        attr_t attrs;
        short pair;
        style_of(last_.attr_at(x, y), attrs, pair);
        cchar_t cc;
        setcchar(&cc, text, attrs, pair, nullptr);
        // The lower-right cell reports an error (the cursor cannot advance) yet is drawn.
        mvwadd_wch(stdscr, y - 1, x - 1, &cc);
      }
    }
    const int cy = std::clamp(last_.cursor_y, 1, std::max(rows, 1)) - 1;
    const int cx = std::clamp(last_.cursor_x, 1, std::max(cols, 1)) - 1;
    wmove(stdscr, cy, cx);
    wrefresh(stdscr);
  }

  // After a resize the terminal's picture is unknown: clear and draw everything again.
  void redraw_all() {
    erase();
    clearok(stdscr, TRUE);
    if (have_last_) {
      draw();
    } else {
      wrefresh(stdscr);
    }
  }

  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
  bool active_ = false;
  bool gone_ = false;
  std::string old_ctype_ = "C";
  int colours_ = 0;
  int pairs_ = 0;
  short next_pair_ = 1;
  std::array<short, 128> pair_of_{};
  ScreenCells last_;
  bool have_last_ = false;
};

}  // namespace

std::unique_ptr<Console> make_curses_console(int in_fd, int out_fd) {
  auto c = std::make_unique<CursesConsole>();
  if (!c->start(in_fd, out_fd)) return nullptr;
  return c;
}

}  // namespace zando::platform
