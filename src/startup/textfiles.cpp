// The line-oriented drop files: finding the file a switch names, the time allowance, the twelve
// layouts with the extra steps of their BBSes, and DOOR32.SYS. A file is read once, whole, and
// each field is taken from its line; BBSes on this host write LF or CR LF line ends, any letter
// case in the file name, and sometimes a Ctrl-Z or blank lines at the end.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "doorstate/door_state.h"
#include "platform/lines.h"
#include "startup/dropfiles.h"
#include "startup/gc_state.h"
#include "startup/getcmbbs.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

constexpr char kDoor32[] = "door32.sys";

bool port_locked() {
  const DoorState& d = door();
  return d.BI_LOCKCOMM || d.BI_LOCKLOCAL || d.BI_LOCKIRQ;
}

// Reads the whole drop file into GC_BUFF; a file that cannot be read is error 5.
void read_dropfile(const std::string& path) {
  GcState& g = gc();
  g.TXT_FILE = path;
  DoorFile f;
  if (OPENTEXT(f, path, DENYNONE + READ_ONLY, TRESET) != 0) SHOWERROR(5, path);
  std::string bytes;
  bool ok = f.read_all(bytes, kMaxDropFileBytes);
  f.close();
  if (!ok) SHOWERROR(5, path);
  g.GC_BUFF = std::move(bytes);
}

// Minutes from a time line's number, held to what the allowance can take.
int16_t minutes_from(double value, bool is_minutes) {
  double m = std::trunc(is_minutes ? value : value / 60.0);
  if (!(m > 0)) return 0;
  return m >= 32767 ? int16_t{32767} : static_cast<int16_t>(m);
}

// The port character of a drop file: "0" a local call, "1".."4" COM1..COM4.
void port_from_char(char c) {
  DoorState& d = door();
  if (c == '0') {
    d.BI_SETLOCAL = true;
  } else if (c >= '1' && c <= '4') {
    d.ZEB_LOCAL = false;
    if (c == '2' || c == '4') d.IRQNUM = 3;
    d.ZEB_PORTNUM = static_cast<uint16_t>(c - '1');
  }
}

std::string cleaned(std::string s) {
  CLEANSTRING(s);
  return s;
}

// The time line, cleaned and converted; not a number is error 5.
double time_value(uint8_t line) {
  RESTART(line);
  double v = 0;
  if (!convert_real(cleaned(gc().GC_STR), v)) SHOWERROR(5, gc().TXT_FILE.str());
  return v;
}

}  // namespace

std::string host_path(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::optional<TextLayout> text_layout_for(char letter) {
  // file, name line, time line, minutes?, screen-length line (0 none), port line and position,
  // extra step
  auto L = [](const char* file, uint8_t name, uint8_t time, bool mins, uint8_t plen, uint8_t com,
              uint8_t byte, uint8_t extra) {
    TextLayout t;
    t.TXT_FILE = file;
    t.TXT_USENAME = true;
    t.TXT_USETIME = true;
    t.TXT_USEPLEN = plen != 0;
    t.TXT_ISMINS = mins;
    t.TXT_NAMELINE = name;
    t.TXT_TIMELINE = time;
    t.TXT_LINELINE = plen;
    t.TXT_COMLINE = com;
    t.TXT_COMBYTE = byte;
    t.TXT_EXTRA = extra;
    return t;
  };
  switch (letter) {
    case '2':
      return L("Jumper.Dat", 5, 8, true, 0, 9, 4, TX_2AM);
    case '4':
      return L("Chain.Txt", 2, 16, false, 10, 21, 1, TX_WWIV);
    case '5':
      return L("CurrUser.BBS", 1, 13, true, 0, 6, 1, TX_NONE);
    case '6':
      return L("SFDoors.Dat", 2, 7, true, 0, 6, 1, TX_SPITFIRE);
    case 'D':
      return L("Door.Sys", 1, 4, true, 0, 2, 1, TX_NONE);
    case 'F':
      return L("UserInfo.Txt", 1, 4, false, 0, 5, 1, TX_NONE);
    case 'G':
      return L("CallInfo.BBS", 1, 5, true, 23, 25, 1, TX_WILDCAT);
    case 'H':
      return L("Info.Txt", 1, 7, true, 0, 3, 1, TX_PHOENIX);
    case 'M':
      return L("Number.Txt", 1, 4, false, 0, 5, 1, TX_NONE);
    case 'R':
      return L("DoorInfo.Def", 7, 12, true, 0, 4, 4, TX_RBBS);
    case 'S':
      return L("Door.Sys", 10, 19, true, 21, 1, 4, TX_NONE);
    case 'W':
      return L("CallInfo.BBS", 1, 5, true, 23, 29, 4, TX_WILDCAT);
    default:
      return std::nullopt;
  }
}

void FINDDROPFILE(PATHSTR& DROPFILE) {
  DoorState& d = door();
  if (d.BI_FILEDONE) SHOWERROR(7, "");
  d.BI_FILEDONE = true;
  const std::string& s = gc().GC_STR;
  if (s.size() > 2) {
    std::string dir = s.substr(2);
    if (!dir.empty() && dir[0] == ':') dir.erase(0, 1);
    dir = host_path(dir);
    if (!dir.empty() && dir.back() != '/') dir += "/";
    PATHSTR joined = dir + DROPFILE.str();
    if (!joined.fits()) SHOWERROR(9, dir);  // longer than the system takes: never shortened
    DROPFILE = find_any_case(joined.str());
    if (!VALID(DROPFILE.str())) SHOWERROR(9, dir);
  } else {
    DROPFILE = find_any_case(DROPFILE.str());
  }
  if (!EXIST(DROPFILE.str())) SHOWERROR(4, DROPFILE.str());
}

void SETGAMETIME(int16_t SETTIME) {
  DoorState& d = door();
  d.ZEB_USETIME = true;
  d.ZEB_GAMETIME = SETTIME >= 10 ? static_cast<int16_t>(SETTIME - 2) : int16_t{8};
  if (d.BI_TIMEDONE) {
    uint16_t cap = static_cast<uint16_t>(d.BI_MINMAX - 2);  // a cap of 0 or 1 wraps: no cap
    d.ZEB_GAMETIME = static_cast<int16_t>(MIN(static_cast<uint16_t>(d.ZEB_GAMETIME), cap));
  }
  d.ZEB_GAMETIME = static_cast<int16_t>(MIN(static_cast<uint16_t>(d.ZEB_GAMETIME), 90));
}

void RESTART(uint8_t READLINE) {
  gc().GC_STR = text_line(gc().GC_BUFF, READLINE);
}

void PROCESSTEXT(const TextLayout& layout) {
  DoorState& d = door();
  GcState& g = gc();
  PATHSTR file = layout.TXT_FILE;
  FINDDROPFILE(file);
  read_dropfile(file.str());

  if (layout.TXT_USENAME) {
    RESTART(layout.TXT_NAMELINE);
    d.ZEB_USENAME = true;
    d.ZEB_USERNAME = g.GC_STR.substr(0, 39);
  } else {
    d.ZEB_USENAME = false;
  }

  if (layout.TXT_USETIME) {
    SETGAMETIME(minutes_from(time_value(layout.TXT_TIMELINE), layout.TXT_ISMINS));
  } else {
    d.ZEB_USETIME = false;
  }

  if (layout.TXT_USEPLEN) {
    RESTART(layout.TXT_LINELINE);
    int64_t n = 0;
    if (!convert_integer(cleaned(g.GC_STR), n)) SHOWERROR(5, file.str());
    n = std::clamp<int64_t>(n, 0, 255);
    // BBSes count the screen's own status lines; the door keeps two of them free.
    if (n > 23) n = std::max<int64_t>(n - 2, 23);
    d.ZEB_PAGELENGTH = static_cast<uint8_t>(n);
    g.GC_PAGEDONE = true;
  }

  if (!port_locked()) {
    RESTART(layout.TXT_COMLINE);
    if (layout.TXT_COMBYTE >= 1 && g.GC_STR.size() >= layout.TXT_COMBYTE) {
      port_from_char(g.GC_STR[layout.TXT_COMBYTE - 1]);
    }
  }

  switch (layout.TXT_EXTRA) {
    case TX_RBBS:
      DORBBS();
      break;
    case TX_WWIV:
      DOWWIV();
      break;
    case TX_WILDCAT:
      DOWILDCAT();
      break;
    case TX_2AM:
      DO2AM();
      break;
    case TX_PHOENIX:
      DOPHOENIX();
      break;
    case TX_SPITFIRE:
      DOSPITFIRE();
      break;
    default:
      break;
  }
  g.GC_BUFF.clear();
}

void DORBBS() {
  DoorState& d = door();
  RESTART(8);  // last name
  d.ZEB_USERNAME = cat255(d.ZEB_USERNAME.str(), " " + gc().GC_STR);
}

void DOWWIV() {
  DoorState& d = door();
  RESTART(15);
  std::string local = cleaned(gc().GC_STR);
  if (!local.empty() && local[0] == '0') d.BI_SETLOCAL = true;
  RESTART(3);
  d.ZEB_USEREAL = true;
  d.ZEB_REALNAME = gc().GC_STR;
  RESTART(1);  // user number
  d.ZEB_REALNAME = "#" + gc().GC_STR + " " + d.ZEB_REALNAME.str();
}

void DOWILDCAT() {
  RESTART(28);
  if (gc().GC_STR.find("LOCAL") != std::string::npos) door().BI_SETLOCAL = true;
}

void DO2AM() {
  DoorState& d = door();
  RESTART(6);  // last name
  d.ZEB_USERNAME = cat255(d.ZEB_USERNAME.str(), " " + gc().GC_STR);
  RESTART(3);
  d.ZEB_USEREAL = true;
  d.ZEB_REALNAME = gc().GC_STR;
}

void DOPHOENIX() {
  RESTART(2);
  if (gc().GC_STR.find("LOCAL") != std::string::npos) door().BI_SETLOCAL = true;
}

void DOSPITFIRE() {
  DoorState& d = door();
  RESTART(1);  // user number
  d.ZEB_USEREAL = true;
  d.ZEB_REALNAME = "#" + gc().GC_STR;
  RESTART(5);
  if (!gc().GC_STR.empty() && gc().GC_STR[0] == '0') d.BI_SETLOCAL = true;
}

void DOSEARCHLIGHT() {
  DoorState& d = door();
  if (d.BI_FILEDONE) SHOWERROR(7, "");
  d.BI_FILEDONE = true;
}

void DODOOR32(std::string_view PATH) {
  DoorState& d = door();
  GcState& g = gc();
  if (d.BI_FILEDONE) SHOWERROR(7, "");
  d.BI_FILEDONE = true;

  std::string path = host_path(std::string(PATH));
  PATHSTR file;
  std::error_code ec;
  if (path.empty()) {
    file = find_any_case(kDoor32);
  } else if (path.back() == '/' || std::filesystem::is_directory(path, ec)) {
    std::string dir = path.back() == '/' ? path : path + "/";
    PATHSTR joined = dir + kDoor32;
    if (!joined.fits()) SHOWERROR(9, dir);
    file = find_any_case(joined.str());
    if (!VALID(file.str())) SHOWERROR(9, dir);
  } else {
    PATHSTR given = path;
    if (!given.fits()) SHOWERROR(9, path);
    file = find_any_case(given.str());
  }
  if (!EXIST(file.str())) SHOWERROR(4, file.str());
  read_dropfile(file.str());

  // Line 7 is the alias the caller is known by; line 6 the real name, shown beside it.
  RESTART(6);
  std::string real = cleaned(g.GC_STR);
  RESTART(7);
  std::string alias = cleaned(g.GC_STR);
  d.ZEB_USENAME = true;
  d.ZEB_USERNAME = (alias.empty() ? real : alias).substr(0, 39);
  if (!alias.empty() && !real.empty() && real != alias) {
    d.ZEB_REALNAME = real;
    d.ZEB_USEREAL = true;
  }

  SETGAMETIME(minutes_from(time_value(9), true));

  // Lines 1 and 2 cannot be trusted on this host: the call is remote unless /L says local,
  // and the handle is taken only when it really is a socket of this process.
  if (!port_locked()) d.ZEB_LOCAL = false;
  RESTART(2);
  int64_t fd = -1;
  if (!g.GC_SOCKETDONE && convert_integer(cleaned(g.GC_STR), fd) && fd >= 0 && fd <= INT_MAX &&
      platform::line_fd_is_socket(static_cast<int>(fd))) {
    d.ZEB_SOCKETFD = static_cast<int>(fd);
  }
  g.GC_BUFF.clear();
}

std::string text_line(std::string_view bytes, unsigned READLINE) {
  std::size_t eof = bytes.find('\x1A');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::size_t pos = 0;
  for (unsigned line = 1; pos < bytes.size(); ++line) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    if (line == READLINE)
      return std::string(bytes.substr(pos, std::min<std::size_t>(stop - pos, 255)));
    if (end == std::string_view::npos) break;
    pos = end + 1;
    if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return std::string();
}

bool convert_integer(std::string_view s, int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= s.size()) return false;
  constexpr int64_t kHold = int64_t{1} << 32;  // far beyond any value a caller accepts
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    v = std::min(v * base + digit, kHold);
  }
  out = negative ? -v : v;
  return true;
}

bool convert_real(std::string_view s, double& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string_view body = s.substr(i);
  // Digits, an optional fraction and an optional exponent, and nothing else.
  std::size_t j = 0, digits = 0;
  while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++digits;
  }
  if (digits == 0) return false;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (j != body.size()) return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large is held later to the longest time; too small is no time at all.
    bool tiny =
        body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos;
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace zando
