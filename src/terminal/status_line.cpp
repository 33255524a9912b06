// The status line of the operator's screen. In the ANSI and AVATAR local modes it is one line
// on row 25 (ANSI: the cursor is saved and put back around it; AVATAR: it goes to the status
// line's own console window); in direct-video mode it is rows 24 and 25. The layout of the
// single line follows the F2 toggle (ZEB_STATMODE).
#include "terminal/status_line.h"

#include <cstdio>

#include "doorstate/door_state.h"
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

std::string status_row25_text() {
  std::string row = kStatusRow25;
  const std::string& found = door().ZEB_PROBESTR.str();
  if (found.empty()) return row;
  // Columns 34..52: the blank of columns 33..53 less one column on either side.
  constexpr int kFirst = 34, kWidth = 19;
  std::string_view text = std::string_view(found).substr(0, kWidth);
  place(row, kFirst + (kWidth - static_cast<int>(text.size())) / 2, text);
  return row;
}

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
    SENDLOCAL(ansi_code("[s") + ansi_code("[25;1H") + status_line_text() + ansi_code("[u"));
  } else if (lm == GR_AVT) {
    scr.textattr = static_cast<uint8_t>((scr.textattr & 0x8F) | (4 << 4));
    SENDLOCAL(avatar_code({CTRLV, AVT_SELECT_WINDOW, STATUS_AVWIN, AVT_CLS}) + status_line_text() +
              avatar_code({CTRLV, AVT_SELECT_WINDOW, io().IO_L_AVWIN}));
  } else if (lm == GR_TPCRT) {
    scr.textattr = static_cast<uint8_t>((scr.textattr & 0x8F) | (1 << 4));
    int tx = scr.wherex(), ty = scr.wherey();
    int x1 = scr.win_x1(), y1 = scr.win_y1(), x2 = scr.win_x2(), y2 = scr.win_y2();
    scr.window(1, 1, 80, 25);
    scr.gotoxy(1, 24);
    scr.write(status_row24_text());
    scr.gotoxy(1, 25);
    scr.write(status_row25_text());
    scr.window(x1, y1, x2, y2);
    scr.gotoxy(tx, ty);
  }
  if (recolour) CHANGECOLOR(saved);
}

}  // namespace zando
