// The command line: every switch the BBS may pass, the FOSSIL and AVATAR option words, the
// options this host adds (DOOR32.SYS, an inherited socket, raw telnet, UTF-8, the terminal probe,
// --help), and the final steps that settle local or remote play and open the caller's line.
#include "startup/getcmbbs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <utility>

#include "doorstate/door_state.h"
#include "doorstate/names.h"
#include "doorstate/runtime.h"
#include "serial/async.h"
#include "startup/detect.h"
#include "startup/dropfiles.h"
#include "startup/gc_state.h"
#include "support/doorlib.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

std::function<uint8_t()>& port_opener() {
  static std::function<uint8_t()> f;
  return f;
}

char upcase(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool is_hex_digit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// What follows the two characters of a switch, less one ":" directly after them.
std::string switch_value() {
  const std::string& s = gc().GC_STR;
  std::string v = s.size() > 2 ? s.substr(2) : std::string();
  if (!v.empty() && v[0] == ':') v.erase(0, 1);
  return v;
}

void GETCOMPORT() {
  DoorState& d = door();
  d.BI_LOCKCOMM = true;
  if (d.BI_LOCKLOCAL) SHOWERROR(16, "");
  d.ZEB_LOCAL = false;
  const std::string& s = gc().GC_STR;
  char last = s.back();
  if (last < '1' || last > '8') SHOWERROR(13, "");
  d.ZEB_PORTNUM = static_cast<uint16_t>(last - '1');
  if (d.ZEB_PORTNUM == 1 || d.ZEB_PORTNUM == 3) d.IRQNUM = 3;
}

void GETIRQINFO() {
  DoorState& d = door();
  d.BI_LOCKIRQ = true;
  if (d.BI_LOCKLOCAL) SHOWERROR(16, "");
  d.ZEB_LOCAL = false;
  d.FOSS_INIT |= 1;  // the line given by address is never a handed-over one
  std::string v = switch_value();
  if (v.empty() || !is_hex_digit(v[0])) SHOWERROR(17, "");
  char irq = v[0];
  d.IRQNUM = HEX(irq) & 0x0F;
  d.ZEB_PORTINT = d.IRQVECTOR[d.IRQNUM];
  d.ZEB_PICMASK = d.IRQMASK[d.IRQNUM];
  d.ZEB_PIC2MSK = d.IRQ2MSK[d.IRQNUM];
  d.ZEB_CASCADE = irq > '7';
  v.erase(0, 1);
  if (v.empty() || v[0] != ':') SHOWERROR(17, "");
  v.erase(0, 1);
  if (v.size() != 4) SHOWERROR(17, "");
  uint16_t addr = 0;
  for (char c : v) {
    if (!is_hex_digit(c)) SHOWERROR(18, v);
    addr = static_cast<uint16_t>(addr * 16 + HEX(c));
  }
  d.ZEB_PORTADD = addr;
}

void GETAGAIN() {
  DoorState& d = door();
  d.ZEB_REPLAY = true;
  std::string v = switch_value();
  if (v.empty()) {
    d.ZEB_AGAINTIME = 10;
    return;
  }
  int64_t n = 0;
  if (!convert_integer(v, n) || n > 65535) SHOWERROR(19, "");
  if (n < 5) SHOWERROR(20, "");
  d.ZEB_AGAINTIME = static_cast<uint16_t>(n);
}

void GETNAME() {
  DoorState& d = door();
  std::string v = switch_value();
  if (v.empty()) return;
  for (char& c : v) {
    if (c == '_') c = ' ';  // a BBS cannot pass blanks inside one argument
  }
  d.BI_LOCKNAME = true;
  d.ZEB_USENAME = true;
  d.ZEB_USERNAME = v;
}

void GETHOFLIM() {
  DoorState& d = door();
  if (gc().GC_STR.size() < 3) SHOWERROR(2, "");
  int64_t n = 0;
  if (!convert_integer(switch_value(), n)) SHOWERROR(11, "");
  if (n < 1 || n > 19) SHOWERROR(12, "");
  d.ZEB_HOFLIM = static_cast<uint8_t>(n);
}

void GETHOF() {
  DoorState& d = door();
  d.BI_HOFDONE = true;
  if (gc().GC_STR.size() < 3) SHOWERROR(2, "");
  std::string path = host_path(switch_value());
  bool dir = path.find('.') == std::string::npos || path.ends_with('/') || is_directory(path);
  if (dir) {
    // A directory (with a dot in its name or not): the hall of fame keeps its own file name.
    if (!path.empty() && !path.ends_with('/')) path += "/";
    path += TXTHOF().str();
  }
  PATHSTR whole = path;
  if (!whole.fits() || !VALID(whole.str())) SHOWERROR(8, "");
  d.ZEB_TEXTHOF = whole;
}

void GETTIMELIMIT() {
  DoorState& d = door();
  d.BI_TIMEDONE = true;
  if (gc().GC_STR.size() < 3) SHOWERROR(2, "");
  int64_t n = 0;
  if (!convert_integer(switch_value(), n) || n < 0) SHOWERROR(2, "");
  d.BI_MINMAX = static_cast<uint8_t>(n > 255 ? 255 : n);  // a longer cap caps nothing more
  uint16_t cap = static_cast<uint16_t>(d.BI_MINMAX - 2);  // 0 and 1 wrap: no cap at all
  // After a drop file that gave a time, cap it; after /9 (no time read) the cap is the time,
  // as when /Z comes first.
  if (d.BI_FILEDONE && d.ZEB_USETIME) {
    d.ZEB_GAMETIME = static_cast<int16_t>(MIN(static_cast<uint16_t>(d.ZEB_GAMETIME), cap));
  } else {
    d.ZEB_USETIME = true;
    d.ZEB_GAMETIME = static_cast<int16_t>(MIN(cap, 90));
  }
}

void DOPORTS() {
  DoorState& d = door();
  // Only COM1..COM4 have a base address; a higher port is reached by its device name alone.
  d.ZEB_PORTADD = d.ZEB_PORTNUM < d.BI_PORTARRAY.size() ? d.BI_PORTARRAY[d.ZEB_PORTNUM] : 0;
  d.ZEB_PORTINT = d.IRQVECTOR[d.IRQNUM & 0x0F];
  d.ZEB_PICMASK = d.IRQMASK[d.IRQNUM & 0x0F];
}

void text_dropfile(char letter) {
  std::optional<TextLayout> layout = text_layout_for(letter);
  if (layout) PROCESSTEXT(*layout);
}

void flag_switch(bool& flag, bool set_to) {
  if (flag == set_to) SHOWERROR(7, "");
  flag = set_to;
}

void do_switch(char letter) {
  DoorState& d = door();
  GcState& g = gc();
  switch (letter) {
    case '1':
      DOPCBOARD12("PCBoard.Sys");
      break;
    case '7':
      DOPCBOARD12("Auntie.Sys");
      break;
    case '0':
      SHOWERROR(3, "GT Power ");
    case '3':
      SHOWERROR(3, "Opus-CBCS 1.13 ");
    case '8':
      SHOWERROR(3, "Sapphire BBS ");
    case 'U':
      SHOWERROR(3, "UBBS ");
    case '9':
      DOSEARCHLIGHT();
      break;
    case '2':
    case '4':
    case '5':
    case '6':
    case 'D':
    case 'F':
    case 'G':
    case 'H':
    case 'M':
    case 'S':
    case 'W':
      text_dropfile(letter);
      break;
    case 'R': {
      TextLayout layout = *text_layout_for('R');
      if (g.GC_STR.size() > 2 && g.GC_STR[2] >= '0' && g.GC_STR[2] <= '9') {
        d.BI_CHAR = g.GC_STR[2];
        g.GC_STR.erase(2, 1);
        layout.TXT_FILE = std::string("DorInfo") + d.BI_CHAR + ".Def";
      }
      PROCESSTEXT(layout);
      break;
    }
    case 'O': {
      std::string file = "LastUser.Dat";
      if (g.GC_STR.size() > 3 && is_hex_digit(g.GC_STR[2]) && is_hex_digit(g.GC_STR[3])) {
        g.OPCHS = g.GC_STR.substr(2, 2);  // node characters keep the case they were typed in
        g.GC_STR.erase(2, 2);
        file = "LastUS" + g.OPCHS + ".Dat";
      }
      PROCESSFILE(opus114_layout(file));
      break;
    }
    case 'P':
      PROCESSFILE(pcboard14_layout());
      d.ZEB_DMODE = DF_PCB14X;
      break;
    case 'A':
      if (d.ZEB_REPLAY) SHOWERROR(7, "");
      GETAGAIN();
      break;
    case 'B':
      flag_switch(d.ZEB_CTSRTS, true);
      break;
    case 'K':
      flag_switch(d.ZEB_CHECKCD, false);
      break;
    case 'L':
      flag_switch(d.BI_LOCKLOCAL, true);
      break;
    case 'Q':
      flag_switch(d.ZEB_QUIET, true);
      break;
    case 'C':
      if (d.BI_LOCKCOMM || d.BI_LOCKIRQ) SHOWERROR(7, "");
      if (!d.BI_SETLOCAL) GETCOMPORT();  // a drop file that reported a local call wins
      break;
    case 'I':
      if (d.BI_LOCKCOMM || d.BI_LOCKIRQ) SHOWERROR(7, "");
      if (!d.BI_SETLOCAL) GETIRQINFO();
      break;
    case 'N':
      if (d.BI_LOCKNAME) SHOWERROR(7, "");
      GETNAME();
      break;
    case 'X':
      if (g.GC_HOFLIMDONE) SHOWERROR(7, "");
      GETHOFLIM();
      g.GC_HOFLIMDONE = true;
      break;
    case 'Y':
      if (d.BI_HOFDONE) SHOWERROR(7, "");
      GETHOF();
      break;
    case 'Z':
      if (d.BI_TIMEDONE) SHOWERROR(7, "");
      GETTIMELIMIT();
      break;
    default:
      break;  // a switch the door does not know is passed over
  }
}

// The options of this host, all beginning with "--". False when the argument is none of them.
bool do_long_option() {
  DoorState& d = door();
  GcState& g = gc();
  const std::string& s = g.GC_STR;
  if (s == "--door32") {
    DODOOR32("");
  } else if (s.starts_with("--door32=")) {
    DODOOR32(std::string_view(s).substr(9));
  } else if (s.starts_with("--socket=")) {
    if (g.GC_SOCKETDONE) SHOWERROR(7, "");
    int64_t fd = 0;
    std::string_view v = std::string_view(s).substr(9);
    bool digits = !v.empty();
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    if (!digits || !convert_integer(v, fd) || fd > INT_MAX) SHOWERROR(2, "");
    g.GC_SOCKETDONE = true;
    d.ZEB_SOCKETFD = static_cast<int>(fd);
  } else if (s == "--telnet") {
    if (g.GC_TELNETDONE) SHOWERROR(7, "");
    g.GC_TELNETDONE = true;
    d.ZEB_TELNET = true;
  } else if (s == "--stdio") {
    if (g.GC_STDIODONE) SHOWERROR(7, "");
    g.GC_STDIODONE = true;
    d.ZEB_STDIO = true;
  } else if (s == "--utf8") {
    if (g.GC_UTF8DONE) SHOWERROR(7, "");
    g.GC_UTF8DONE = true;
    d.ZEB_UTF8 = true;
  } else if (s == "--detect") {
    if (g.GC_DETECT) SHOWERROR(7, "");
    g.GC_DETECT = true;
  } else {
    return false;
  }
  return true;
}

void handle_argument() {
  DoorState& d = door();
  const std::string& s = gc().GC_STR;
  if (s.size() >= 2 && s[0] == '/') {
    do_switch(upcase(s[1]));
    return;
  }
  // An empty argument (possible here, never under DOS) reads as NUL, which the game claims.
  char first = s.empty() ? '\0' : s[0];
  if (PROGRAMSET(first)) return;
  if (upcase(first) == 'F') {
    if (s.find('-') != std::string::npos) {
      d.FOSS_INIT |= 1;
    } else if (s.find('+') != std::string::npos) {
      d.FOSS_INIT |= 2;
    }
    if (s.find('@') != std::string::npos) d.FOSS_INIT |= 4;
    return;
  }
  if (upcase(first) == 'A') {
    if (s.find('+') != std::string::npos) d.ZEB_ALLOWAVT = true;
    return;
  }
  if (s.starts_with("--") && do_long_option()) return;
  SHOWERROR(2, "");
}

// How long a telnet client gets to report its window size: one round trip, with room to spare.
constexpr int64_t kWindowReportTicks = 18;
// No drop file said how long the caller's screen is: the caller's own window says, through the
// telnet window-size report or the size of the terminal the line is, counted as a drop file's
// screen length is. When neither is known, the 24 lines start-up began with stand, so a caller
// whose window is unknown gets the same screens as before.
void caller_window() {
  DoorState& d = door();
  if (ask_window_size()) {
    const int64_t until = now_tick() + kWindowReportTicks;
    // Keys typed meanwhile stay in the ring for the game.
    for (;;) {
      CHARREADY();  // takes in what the line has, the report among it
      if (line_window_rows() > 0 || line_window_refused() || !CARRIER() || now_tick() >= until) {
        break;
      }
      ScopedDeadline dl(until);
      d.ZEB_WAIT();
    }
  }
  int rows = line_window_rows();
  if (rows <= 0) return;
  d.ZEB_PAGELENGTH = window_page_length(rows);
}

void final_steps() {
  DoorState& d = door();
  GcState& g = gc();
  if ((d.BI_LOCKCOMM || d.BI_LOCKIRQ) && d.BI_LOCKLOCAL) SHOWERROR(16, "");
  if (d.BI_LOCKLOCAL || d.BI_SETLOCAL) d.ZEB_LOCAL = true;
  d.ZEB_ECHO = !d.ZEB_LOCAL;
  if (!d.ZEB_LOCAL && !d.BI_LOCKIRQ) DOPORTS();
  if (!d.BI_HOFDONE) d.ZEB_TEXTHOF = d.ZEB_GAMEDIR.str() + TXTHOF().str();
  if (d.ZEB_USETIME) d.ZEB_TICKS.set(static_cast<int32_t>(d.ZEB_GAMETIME) * TICKS_PER_MINUTE);
  g.SPVAL = port_opener() ? port_opener()() : SETPORT();
  if (g.SPVAL != 0 && !line_gone_before_start().empty()) end_on_line_gone(line_gone_before_start());
  if (g.SPVAL != 0) SHOWERROR(g.SPVAL, "");
  if (!d.ZEB_LOCAL && !g.GC_PAGEDONE) caller_window();
  // The probe's rows count only where neither the drop file nor the caller's window said.
  if (!d.ZEB_LOCAL && g.GC_DETECT) DETECTTERMINAL(!g.GC_PAGEDONE && line_window_rows() <= 0);
}

// The caller's names as the command line and the drop file gave them, made safe here, once, for
// every screen, file and bulletin they reach; a blank name is no name, so the door asks for one.
void settle_names() {
  DoorState& d = door();
  if (d.ZEB_USENAME && is_blank_name(d.ZEB_USERNAME.str())) d.ZEB_USENAME = false;
  d.ZEB_USERNAME = safe_name(d.ZEB_USERNAME.str());
  d.ZEB_REALNAME = safe_name(d.ZEB_REALNAME.str());
}

// Whether the command line names a drop file or a port, told before any argument is handled:
// an error in an earlier argument must already know where the caller may be.
bool names_a_call(const std::vector<std::string>& args) {
  bool call = false, local = false;
  for (const std::string& a : args) {
    if (a.size() >= 2 && a[0] == '/') {
      char letter = upcase(a[1]);
      if (letter == 'L') local = true;
      // Every drop-file switch (those of formats not supported too) and both port switches.
      if (std::string_view("0123456789DFGHMOPRSUWCI").find(letter) != std::string_view::npos) {
        call = true;
      }
    } else if (a == "--door32" || a.starts_with("--door32=") || a.starts_with("--socket=")) {
      call = true;
    }
  }
  return call && !local;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

}  // namespace

GcState& gc() {
  static GcState g;
  return g;
}

void GETCOMMAND(const std::vector<std::string>& args) {
  DoorState& d = door();
  // Installed first, so that it also runs (and passes the chain on) after a start-up error.
  push_exit_action("GCEXIT", [] { GCEXIT(); });
  gc() = GcState{};
  d.ZEB_USETIME = false;
  d.ZEB_USENAME = false;
  d.ZEB_USEREAL = false;
  d.ZEB_TIMEXP = false;
  d.ZEB_PAGELENGTH = 24;
  for (const std::string& a : args) {
    if (a == "--help") {
      // Before anything is read or opened: a sysop asking for help wants only that.
      std::string text = usage_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      end_program(0);
    }
    if (a == "--version") {
      std::string text = DOORNAME() + " version " + VERSION() + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      end_program(0);
    }
  }
  gc().GC_CALLNAMED = names_a_call(args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    gc().GC_LOOP = i + 1;
    // The whole argument: one that names a directory must never be cut to another.
    gc().GC_STR = args[i];
    handle_argument();
  }
  settle_names();
  final_steps();
}

void GETCOMMAND(int argc, char** argv) {
  GETCOMMAND(arguments(argc, argv));
}

uint8_t window_page_length(int rows) {
  rows = std::min(rows, 255);
  if (rows > 23) rows = std::max(rows - 2, 23);
  return static_cast<uint8_t>(std::max(rows, 0));
}

void set_port_opener(std::function<uint8_t()> opener) {
  port_opener() = std::move(opener);
}

void reset_getcmbbs() {
  gc() = GcState{};
  port_opener() = nullptr;
}

std::string usage_text() {
  // Every line fits in 79 columns, so a sysop's 80-column terminal never wraps it.
  return DOORNAME() + " version " + VERSION() +
         "\n"
         "Usage: zando [switches] [options]   (in the game directory, see zandodor.DOC)\n"
         "\n"
         "Drop file (give one; dir is where the BBS wrote it, a \":\" before it optional):\n"
         "  /S[dir]     DOOR.SYS (GAP, 52 or 31 lines)  /D[dir]  Door.Sys (short form)\n"
         "  --door32[=path]  DOOR32.SYS in the working directory, or the directory or\n"
         "              file named\n"
         "  /R[n][dir]  DorInfo<n>.Def or DoorInfo.Def  /4[dir]  Chain.Txt (WWIV)\n"
         "  /2[dir]     Jumper.Dat (2AM)                /5[dir]  CurrUser.BBS\n"
         "  /6[dir]     SFDoors.Dat (Spitfire)          /F[dir]  UserInfo.Txt\n"
         "  /G[dir]     CallInfo.BBS (Wildcat 2)        /W[dir]  CallInfo.BBS (Wildcat 3)\n"
         "  /H[dir]     Info.Txt (Phoenix)              /M[dir]  Number.Txt\n"
         "  /P[dir]     PCBoard.Sys (PCBoard 14)        /1[dir]  PCBoard.Sys (PCBoard 12)\n"
         "  /7[dir]     Auntie.Sys                      /9       no drop file\n"
         "  /O[hh][dir] LastUser.Dat or LastUS<hh>.Dat (Opus 1.14)\n"
         "\n"
         "Settings:\n"
         "  /N[:]name   caller's name, _ for blanks     /Z[:]nn  at most nn minutes\n"
         "  /A[:]nn     offer another game while more than nn minutes remain (default 10)\n"
         "  /X[:]nn     hall-of-fame places one name may hold, 1-19\n"
         "  /Y[:]path   text hall of fame: a directory or a file\n"
         "  /L          local play                      /Q       no bell at the console\n"
         "  /C[:]n      serial port COMn, 1-8           /K       do not watch the carrier\n"
         "  /I[:]i:nnnn IRQ i, port address nnnn (hex)  /B       CTS/RTS flow noted\n"
         "\n"
         "The caller's line:\n"
         "  F-          never use a handed-over line; use the serial device\n"
         "  F+          a handed-over line is required\n"
         "  F@          release the handed-over line at exit\n"
         "  A+          offer the AVATAR display modes\n"
         "  --socket=FD the caller's connection is the inherited socket FD\n"
         "  --telnet    the connection is the caller's raw telnet socket\n"
         "  --stdio     standard input/output are the caller's line whenever they are\n"
         "              one, before any socket DOOR32.SYS names\n"
         "  --utf8      the caller's terminal shows UTF-8 rather than code page 437\n"
         "  --detect    measure the caller's terminal: UTF-8 or code page 437, rows\n"
         "\n"
         "Maintenance (alone, from a shell in the game directory; safe while nodes play):\n"
         "  --players              list the players file\n"
         "  --remove-player=NAME   free that player's record\n"
         "  --new-month            what the first calls of a new month do; nothing once\n"
         "                         the month has begun\n"
         "  --new-month --force    start a new period now (the all-time best stays)\n"
         "  --hall-of-fame         print the hall-of-fame bulletin\n"
         "  A command that would change the record of a caller who is playing is\n"
         "  refused with exit code 75.\n"
         "\n"
         "  --help      this summary                    --version  name and version\n"
         "\n"
         "Start-up errors are shown on the operator's screen and added to " +
         LOGFILE().str() +
         "\n"
         "(ZEBLOG may name another directory or file).\n";
}

}  // namespace zando
