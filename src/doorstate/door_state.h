// The door state: everything more than one module must know about the current call, in one
// instance. Fields keep the names the whole kit uses (ZEB_ shared, BI_ start-up bookkeeping),
// with their load values. The three tick counters are derived from the host clock so that
// they move exactly as if a timer interrupt ticked them 18.2 times a second.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "doorstate/text.h"
#include "platform/host.h"

namespace zando {

enum ZEB_GRMODE : uint8_t { GR_NONE = 0, GR_ASCII = 1, GR_ANSI = 2, GR_AVT = 3, GR_TPCRT = 4 };
enum ZEB_COMMODE : uint8_t { COM_NONE = 0, COM_LOCAL = 1, COM_INTERNAL = 2, COM_FOSSIL = 3 };
enum ZEB_DROPMODE : uint8_t { DF_NONE = 0, DF_PCB14X = 1, DF_OTHER = 2 };
enum ZEB_STATMODES : uint8_t { SM_HELP1 = 0, SM_TIME = 1, SM_COMM = 2, SM_VID = 3 };
enum TASKTYPE : uint8_t { NOTASK = 0, DV = 1, DOS5 = 2, WIN = 3, OS2 = 4 };
enum FACCTYPE : uint8_t { TRESET = 0, TREWRITE = 1, TAPPEND = 2 };

inline constexpr const char* ZEB_VERSION = "2.00";
inline constexpr uint8_t READ_ONLY = 0, WRITEONLY = 1, READWRITE = 2;
inline constexpr uint8_t DENYALL = 16, DENYWRITE = 32, DENYREAD = 48, DENYNONE = 64;
inline constexpr int32_t TICKS_PER_MINUTE = 1092;

using TIMEARR = std::array<uint16_t, 5>;  // indexed 1..4; element 0 unused
using BASEARR = std::array<uint8_t, 16>;
using PORTYPE = std::array<uint16_t, 4>;
using IRQTYPE = std::array<uint8_t, 16>;
using STDPROC = std::function<void()>;

// A signed 32-bit counter that moves by one every timer tick (up or down), read and set from
// the host clock so that no tick is ever lost or counted twice.
class TickCounter {
 public:
  TickCounter(int32_t load_value, int direction) : value_(load_value), dir_(direction) {}
  int32_t get() const;
  void set(int32_t v);
  void add(int32_t d) {
    set(static_cast<int32_t>(static_cast<uint32_t>(get()) + static_cast<uint32_t>(d)));
  }
  // Restart the counter at its value as of clock tick `at` (used when the clock is replaced).
  void rebase(int64_t at, int32_t v) {
    base_tick_ = at;
    value_ = v;
  }
  // The clock tick at which get() reaches v (moving in its direction).
  int64_t tick_when(int32_t v) const;

 private:
  int32_t value_;
  int dir_;
  int64_t base_tick_ = 0;
};

struct DoorState {
  // Connection and terminal.
  bool ZEB_LOCAL = true;
  bool ZEB_ECHO = false;
  bool ZEB_QUIET = false;
  bool ZEB_CTSRTS = false;
  bool ZEB_CHECKCD = true;
  bool ZEB_CDLOST = false;
  bool ZEB_ALLOWAVT = false;
  ZEB_GRMODE ZEB_R_GRMODE = GR_ANSI;
  ZEB_GRMODE ZEB_L_GRMODE = GR_TPCRT;
  bool ZEB_R_COLOR = false;
  bool ZEB_L_COLOR = false;
  BASEARR ZEB_ANSIARR = {30, 34, 32, 36, 31, 35, 33, 37, 30, 34, 32, 36, 31, 35, 33, 37};
  ZEB_STATMODES ZEB_STATMODE = SM_TIME;
  uint8_t ZEB_PAGELENGTH = 24;

  // Serial port.
  uint16_t ZEB_PORTNUM = 0;
  uint16_t ZEB_PORTADD = 0x03F8;
  uint16_t ZEB_PORTINT = 0x0C;
  uint8_t ZEB_PICMASK = 0xEF;
  uint8_t ZEB_PIC2MSK = 0;
  bool ZEB_CASCADE = false;
  uint8_t IRQNUM = 4;
  uint8_t FOSS_INIT = 0;
  ZEB_COMMODE ZEB_CMODE = COM_NONE;
  Str255 ZEB_CSTR = " No Comm";
  // Linux line options (start-up fills them): the inherited socket named with --socket or by
  // DOOR32.SYS (-1 none), the line is the caller's raw telnet socket (--telnet), standard
  // input/output are the caller's line whenever they are one, before any socket (--stdio), the
  // caller's terminal takes UTF-8 (--utf8), and serial devices mapped to COM ports by the
  // settings file (index 0 is COM1; empty means /dev/ttyS<n>).
  int ZEB_SOCKETFD = -1;
  bool ZEB_TELNET = false;
  bool ZEB_STDIO = false;
  bool ZEB_UTF8 = false;
  // Set by the terminal probe (--detect): the caller's path shows code page 437 but drops the
  // suit bytes 0x03..0x06, which then go out as letters; and what the probe found, for the
  // operator's status line (empty when no probe ran).
  bool ZEB_SUITLETTERS = false;
  Str255 ZEB_PROBESTR;
  std::array<std::string, 8> ZEB_COMDEVICE{};

  // Caller.
  Str255 ZEB_USERNAME;
  bool ZEB_USENAME = false;
  STR39 ZEB_REALNAME;
  bool ZEB_USEREAL = false;

  // Time.
  int16_t ZEB_GAMETIME = 0;
  bool ZEB_USETIME = false;
  TickCounter ZEB_TICKS{1572480, -1};
  TickCounter ZEB_TIMER{0, +1};
  TickCounter ZEB_STALL{0, +1};
  bool ZEB_TIMEXP = false;
  bool ZEB_REPLAY = false;
  uint16_t ZEB_AGAINTIME = 10;
  TIMEARR ZEB_STARTTIME{};
  TIMEARR ZEB_STARTDATE{};

  // Files.
  PATHSTR ZEB_GAMEPATH;
  PATHSTR ZEB_GAMEDIR;
  Str<8> ZEB_GAMENAME;
  Str<4> ZEB_GAMEEXT;
  PATHSTR ZEB_TEXTHOF;
  uint8_t ZEB_HOFLIM = 1;
  ZEB_DROPMODE ZEB_DMODE = DF_NONE;
  PATHSTR GC_EXITFILE;

  // Multitasker: there is none on Linux; the idle wait blocks in poll.
  TASKTYPE ZEB_TASKER = NOTASK;
  bool ZEB_TINTR = false;
  STDPROC ZEB_WAIT;
  STDPROC ZEB_CRIT;
  STDPROC ZEB_SAFE;
  const uint8_t* IN_DOS = nullptr;  // DOS's busy flag: always clear here

  // Start-up bookkeeping of the command-line module.
  bool BI_TIMEDONE = false;
  bool BI_FILEDONE = false;
  bool BI_HOFDONE = false;
  bool BI_LOCKCOMM = false;
  bool BI_LOCKIRQ = false;
  bool BI_LOCKLOCAL = false;
  bool BI_LOCKNAME = false;
  bool BI_SETLOCAL = false;
  char BI_CHAR = 0;
  uint8_t BI_MINMAX = 0;

  // Hardware tables.
  PORTYPE BI_PORTARRAY = {0x03F8, 0x02F8, 0x03E8, 0x02E8};
  IRQTYPE IRQVECTOR = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                       0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};
  IRQTYPE IRQMASK = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F,
                     0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB};
  IRQTYPE IRQ2MSK = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
};

// The one door state of the run. Inline: the door asks for it for every byte it sends.
inline DoorState& door() {
  static DoorState d;
  return d;
}

// Puts every field back to its load value and restarts the tick counters at the clock's current
// tick (tests call it between cases; main calls it once after the host is filled in).
void reset_door_state();

// True while DOS would be busy; never on Linux, kept so the waits read as they do elsewhere.
inline bool dos_busy() {
  return door().IN_DOS != nullptr && *door().IN_DOS != 0;
}

}  // namespace zando
