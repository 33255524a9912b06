// The operator's side of the terminal: the status line, the function keys, the end on
// inactivity or a lost carrier, the minutes left, and the terminal module's start and exit.
#include "terminal/iosupp.h"

#include <cstdio>
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "serial/async.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

// The minutes text: ticks / 1092 with one decimal, right-aligned in six characters.
std::string minutes_text(int32_t ticks) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6.1f", static_cast<double>(ticks) / TICKS_PER_MINUTE);
  return buf;
}

const char* mode_name(ZEB_GRMODE m) {
  switch (m) {
    case GR_ASCII:
      return "ASCII";
    case GR_ANSI:
      return "ANSI";
    case GR_AVT:
      return "AVATAR";
    default:
      return "Unknown";
  }
}

// Writes `text` into `line` from 1-based column `col`, cutting at the line's end.
void place(std::string& line, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t at = static_cast<std::size_t>(col - 1) + i;
    if (col - 1 + static_cast<int>(i) < 0) continue;
    if (at >= line.size()) break;
    line[at] = text[i];
  }
}

void place_right(std::string& line, std::string_view text) {
  place(line, 80 - static_cast<int>(text.size()), text);
}

}  // namespace

std::string status_line_text() {
  const DoorState& d = door();
  std::string line(79, ' ');
  std::string name = "[F2] toggle ";
  name += d.ZEB_USENAME ? d.ZEB_USERNAME.str() : std::string("Player Name Unknown");
  if (d.ZEB_USEREAL) name += ", " + d.ZEB_REALNAME.str();
  int32_t ticks = d.ZEB_TICKS.get();
  switch (d.ZEB_STATMODE) {
    case SM_HELP1:
      line = "[F2] toggle   [F7] less time   [F8] more time   [F9] hang up   [F10] exit" +
             minutes_text(ticks);
      break;
    case SM_TIME:
      place(line, 1, name);
      if (d.ZEB_USETIME) place(line, 68, "Time: " + minutes_text(ticks));
      break;
    case SM_COMM:
      place(line, 1, name);
      place_right(line, d.ZEB_CSTR.str());
      break;
    case SM_VID:
      place(line, 1, name);
      place_right(line, std::string(" Remote Video: ") + mode_name(d.ZEB_R_GRMODE));
      break;
  }
  return line;
}

std::string status_row24_text() {
  const DoorState& d = door();
  std::string row(79, ' ');
  std::string name = d.ZEB_USEREAL   ? d.ZEB_REALNAME.str()
                     : d.ZEB_USENAME ? d.ZEB_USERNAME.str()
                                     : std::string("Player Name Unknown");
  place(row, 1, " " + name);
  std::string vid = std::string(" Remote Video: ") + mode_name(d.ZEB_R_GRMODE);
  place(row, 40 - static_cast<int>(vid.size() / 2), vid);
  place(row, 65, " Time: " + minutes_text(d.ZEB_TICKS.get()));
  return row;
}

const char* const kStatusRow25 =
    " [F7] Less Time   [F8] More Time                     [F9] Hang Up   [F10] Exit ";

void UPDATESTATLINE() {
  DoorState& d = door();
  if (d.ZEB_LOCAL) return;
  ZEB_GRMODE lm = d.ZEB_L_GRMODE;
  bool recolour = lm == GR_ANSI || lm == GR_TPCRT;
  uint16_t saved = 0;
  if (recolour) {
    GETTEXTATTR(saved);
    CHANGECOLOR(static_cast<uint16_t>((saved & 0x00FF) | (0x0E << 8)));
  }
  TextScreen& scr = local_screen();
  if (lm == GR_ANSI) {
    std::string s(1, static_cast<char>(ESC));
    s += "[s";
    s += static_cast<char>(ESC);
    s += "[25;1H";
    s += status_line_text();
    s += static_cast<char>(ESC);
    s += "[u";
    SENDLOCAL(s);
  } else if (lm == GR_AVT) {
    scr.textattr = static_cast<uint8_t>((scr.textattr & 0x8F) | (4 << 4));
    std::string s = {static_cast<char>(CTRLV), 0x17, static_cast<char>(0xFF), 0x0C};
    s += status_line_text();
    s += static_cast<char>(CTRLV);
    s += static_cast<char>(0x17);
    s += static_cast<char>(io().IO_L_AVWIN);
    SENDLOCAL(s);
  } else if (lm == GR_TPCRT) {
    scr.textattr = static_cast<uint8_t>((scr.textattr & 0x8F) | (1 << 4));
    int tx = scr.wherex(), ty = scr.wherey();
    int x1 = scr.win_x1(), y1 = scr.win_y1(), x2 = scr.win_x2(), y2 = scr.win_y2();
    scr.window(1, 1, 80, 25);
    scr.gotoxy(1, 24);
    scr.write(status_row24_text());
    scr.gotoxy(1, 25);
    scr.write(kStatusRow25);
    scr.window(x1, y1, x2, y2);
    scr.gotoxy(tx, ty);
  }
  if (recolour) CHANGECOLOR(saved);
}

void CHECKSECONDKEY(uint8_t CSKEY) {
  DoorState& d = door();
  if (CSKEY == F2 && !d.ZEB_LOCAL) {
    d.ZEB_STATMODE = d.ZEB_STATMODE == SM_TIME    ? SM_HELP1
                     : d.ZEB_STATMODE == SM_HELP1 ? SM_COMM
                     : d.ZEB_STATMODE == SM_COMM  ? SM_VID
                                                  : SM_TIME;
    UPDATESTATLINE();
  } else if (CSKEY == F7 && d.ZEB_USETIME) {
    d.ZEB_TICKS.add(-TICKS_PER_MINUTE);
    UPDATESTATLINE();
  } else if (CSKEY == F8 && d.ZEB_USETIME) {
    d.ZEB_TICKS.add(TICKS_PER_MINUTE);
    UPDATESTATLINE();
  } else if (CSKEY == F9) {
    if (!d.ZEB_LOCAL) {
      auto* rnd = platform::host().random;
      uint32_t n = 8 + (rnd ? rnd->below(15) : 0);
      for (uint32_t i = 0; i < n; ++i) {
        char c = static_cast<char>(33 + (rnd ? rnd->below(222) : 0));
        SENDSTRING(std::string(1, c), false);
      }
      SENDSTRING("\x07", false);
      DROPCARRIER();
    }
    end_program(0);
  } else if (CSKEY == F10) {
    PORTWINDOW(1, 1, 80, d.ZEB_PAGELENGTH);
    CLRPORTSCR();
    SENDSTRING("The SysOp has terminated this program.", true);
    SENDSTRING("Please standby as control returns to the BBS.", false);
    paint_console();  // the operator sees the lines before the exit clears the screen
    end_program(0);
  }
}

void DOTIMEOUT(bool RINGBELL) {
  if (RINGBELL) SENDSTRING("\x07", true);
  local_screen().clrscr();
  SENDLOCAL("Program timeout.  ");
  if (CARRIER()) {
    SENDLOCAL("No input for 2 minutes.\r\n");
  } else {
    SENDLOCAL("Carrier Dropped.\r\n");
  }
  SENDLOCAL("Returning control to BBS.\r\n");
  paint_console();
  end_program(0);
}

int16_t LEFTTIME() {
  int32_t t = door().ZEB_TICKS.get();
  if (t <= 0) return -1;
  return static_cast<int16_t>(t / TICKS_PER_MINUTE);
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

}  // namespace zando
