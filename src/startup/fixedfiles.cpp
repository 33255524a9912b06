// The drop files that are records rather than lines: PCBOARD.SYS of PCBoard 14 and Opus's
// LASTUSER.DAT (one reader driven by a table of offsets), and PCBOARD.SYS of PCBoard 12 with
// AUNTIE.SYS, whose time left is a Microsoft single-precision number.
#include <algorithm>
#include <cmath>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "startup/dropfiles.h"
#include "startup/gc_state.h"
#include "startup/getcmbbs.h"
#include "terminal/fileutil.h"

namespace zando {
namespace {

constexpr int kDiskReadError = 100;  // the run-time's number for a failed read

bool port_locked() {
  const DoorState& d = door();
  return d.BI_LOCKCOMM || d.BI_LOCKLOCAL || d.BI_LOCKIRQ;
}

// Reads the whole record file into GC_BUFF. A file too short to hold every field the layout
// reads is refused as a broken drop file rather than read as zeros.
void read_record_file(const std::string& path, std::size_t needed) {
  GcState& g = gc();
  g.TXT_FILE = path;
  DoorFile f;
  uint16_t r = OPENFILE(f, path, 1, DENYNONE + READ_ONLY, TRESET);
  if (r != 0) end_program(r);
  std::string bytes;
  bool ok = f.read_all(bytes, kMaxDropFileBytes);
  f.close();
  if (!ok) end_program(kDiskReadError);
  if (bytes.size() < needed) SHOWERROR(5, path);
  g.GC_BUFF = std::move(bytes);
}

uint8_t byte_at(std::size_t off) {
  return static_cast<uint8_t>(gc().GC_BUFF[off]);
}

int16_t word_at(std::size_t off) {
  return static_cast<int16_t>(byte_at(off) | (byte_at(off + 1) << 8));
}

std::size_t needed_size(const BinLayout& b) {
  std::size_t n = 0;
  if (b.BIN_USENAME) n = std::max<std::size_t>(n, b.BIN_NAMEOFF + b.BIN_NAMESIZ);
  if (b.BIN_USETIME) n = std::max<std::size_t>(n, b.BIN_TIMEOFF + 2u);
  if (b.BIN_USEPLEN) n = std::max<std::size_t>(n, b.BIN_LINEOFF + 1u);
  n = std::max<std::size_t>(n, b.BIN_COMMOFF + 1u);
  if (b.BIN_EXTRA == 1) n = std::max<std::size_t>({n, b.BIN_LOCAL + 1u, 36u});
  return n;
}

int16_t minutes_of_seconds(double seconds) {
  double m = std::trunc(seconds / 60.0);
  if (!(m > 0)) return 0;
  return m >= 32767 ? int16_t{32767} : static_cast<int16_t>(m);
}

}  // namespace

BinLayout pcboard14_layout() {
  BinLayout b;
  b.BIN_FILE = "PCBoard.Sys";
  b.BIN_USENAME = true;
  b.BIN_USETIME = true;
  b.BIN_USEPLEN = false;
  b.BIN_ISMINS = true;
  b.BIN_NAMEOFF = 84;
  b.BIN_NAMESIZ = 25;
  b.BIN_TIMEOFF = 109;
  b.BIN_LINEOFF = 0;
  b.BIN_COMMOFF = 125;
  b.BIN_LOCAL = 18;
  b.BIN_EXTRA = 0;
  return b;
}

BinLayout opus114_layout(std::string file) {
  BinLayout b;
  b.BIN_FILE = std::move(file);
  b.BIN_USENAME = true;
  b.BIN_USETIME = true;
  b.BIN_USEPLEN = true;
  b.BIN_ISMINS = true;
  b.BIN_NAMEOFF = 104;
  b.BIN_NAMESIZ = 32;
  b.BIN_TIMEOFF = 1030;
  b.BIN_LINEOFF = 173;
  b.BIN_COMMOFF = 1026;
  b.BIN_LOCAL = 1024;
  b.BIN_EXTRA = 1;
  return b;
}

std::string fixed_name(std::string_view field) {
  std::size_t nul = field.find('\0');
  // A NUL ends the name; a NUL in the first byte leaves no name at all.
  if (nul != std::string_view::npos) return std::string(field.substr(0, nul));
  std::string s(field);
  CLEANSTRING(s);
  return s;
}

double mbf_single(const uint8_t bytes[4]) {
  uint8_t exponent = bytes[3];
  if (exponent == 0) return 0.0;
  uint32_t fraction = (static_cast<uint32_t>(bytes[2] & 0x7F) << 16) |
                      (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
  double v = std::ldexp(1.0 + fraction / 8388608.0, exponent - 129);
  return (bytes[2] & 0x80) ? -v : v;
}

void PROCESSFILE(const BinLayout& layout) {
  DoorState& d = door();
  GcState& g = gc();
  PATHSTR file = layout.BIN_FILE;
  FINDDROPFILE(file);
  d.GC_EXITFILE = file;
  read_record_file(file.str(), needed_size(layout));

  if (layout.BIN_USENAME && !d.BI_LOCKNAME) {
    d.ZEB_USERNAME =
        fixed_name(std::string_view(g.GC_BUFF).substr(layout.BIN_NAMEOFF, layout.BIN_NAMESIZ));
    d.ZEB_USENAME = true;
  } else if (!layout.BIN_USENAME) {
    d.ZEB_USENAME = false;
  }

  if (layout.BIN_USETIME) {
    int16_t t = word_at(layout.BIN_TIMEOFF);
    if (!layout.BIN_ISMINS) t = minutes_of_seconds(t);
    d.ZEB_GAMETIME = t;
    SETGAMETIME(t);
  } else {
    d.ZEB_USETIME = false;
  }

  if (layout.BIN_USEPLEN) {
    int n = byte_at(layout.BIN_LINEOFF);
    if (layout.BIN_EXTRA == 1) n += 2;  // Opus counts the lines below its own status lines
    if (n > 24) n -= 1;
    d.ZEB_PAGELENGTH = static_cast<uint8_t>(std::min(n, 255));
    gc().GC_PAGEDONE = true;
  }

  if (!port_locked()) {
    uint8_t port = byte_at(layout.BIN_COMMOFF);
    if (layout.BIN_EXTRA == 1) {
      if (byte_at(layout.BIN_LOCAL) == 0) {
        d.BI_SETLOCAL = true;
      } else {
        d.ZEB_LOCAL = false;
        if (port == 1 || port == 3) d.IRQNUM = 3;
        d.ZEB_PORTNUM = port;
      }
    } else if (port == 0 || port == '0' || port == 'L') {
      d.BI_SETLOCAL = true;
    } else if ((port >= 1 && port <= 4) || (port >= '1' && port <= '4')) {
      int n = port >= '1' ? port - '0' : port;
      d.ZEB_LOCAL = false;
      if (n == 2 || n == 4) d.IRQNUM = 3;
      d.ZEB_PORTNUM = static_cast<uint16_t>(n - 1);
    }
  }

  if (layout.BIN_EXTRA == 1) DOOPUS114();
  g.GC_BUFF.clear();
}

void DOOPUS114() {
  DoorState& d = door();
  d.ZEB_REALNAME = fixed_name(std::string_view(gc().GC_BUFF).substr(0, 36));
  if (d.ZEB_REALNAME.empty()) return;
  if (d.ZEB_USERNAME.empty()) {
    d.ZEB_USERNAME = d.ZEB_REALNAME.str();  // no alias: the full name is the name
  } else {
    d.ZEB_USEREAL = true;
  }
}

void DOPCBOARD12(const std::string& PC_FILE) {
  DoorState& d = door();
  GcState& g = gc();
  PATHSTR file = PC_FILE;
  FINDDROPFILE(file);
  read_record_file(file.str(), 80);

  d.ZEB_USERNAME = fixed_name(std::string_view(g.GC_BUFF).substr(14, 25));
  d.ZEB_USENAME = true;

  uint8_t mbf[4] = {byte_at(76), byte_at(77), byte_at(78), byte_at(79)};
  SETGAMETIME(minutes_of_seconds(mbf_single(mbf)));

  if (!port_locked() && byte_at(10) == 'L') d.BI_SETLOCAL = true;
  g.GC_BUFF.clear();
}

}  // namespace zando
