// The end of a door that cannot start: a report on the operator's console (never on the
// caller's line), an entry appended to the error log, a five-second pause so the operator can
// read it, and exit code 255. Also the exit action that blanks PCBoard 14's drop file after a
// lost carrier, as PCBoard expects of its doors.
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "startup/dropfiles.h"
#include "startup/gc_state.h"
#include "startup/getcmbbs.h"
#include "support/doorlib.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

// Five seconds of timer ticks (18.2 a second).
constexpr int64_t kPauseTicks = 91;

// The door kit's notice lines of the report.
constexpr const char* kKitNotices[] = {
    "Door kit library code copyright (c) 1994 by its authors.",
    "All rights reserved.",
    "Questions go to the sysop of this board, who can reach the distributor.",
};

void local_line(std::string_view text) {
  std::string s(text);
  s += "\r\n";
  SENDLOCAL(s);
}

// "9:5:7  3/14/1993": the door's start time and date, without leading zeros.
std::string start_stamp() {
  const DoorState& d = door();
  auto n = [](uint16_t v) { return std::to_string(v); };
  return n(d.ZEB_STARTTIME[1]) + ":" + n(d.ZEB_STARTTIME[2]) + ":" + n(d.ZEB_STARTTIME[3]) + "  " +
         n(d.ZEB_STARTDATE[2]) + "/" + n(d.ZEB_STARTDATE[3]) + "/" + n(d.ZEB_STARTDATE[1]);
}

// Appends one entry to the error log, creating the log when it is missing. False when the log
// could not be written.
bool append_to_log(const std::string& entry) {
  std::string path = LOGFILE().str();
  DoorFile S;
  uint16_t r = OPENTEXT(S, path, DENYWRITE + WRITEONLY, TAPPEND);
  if (r == 2) {
    // No log yet: create it without emptying it, for another node may have made it and
    // written its entry since our first look; then append as before.
    platform::create_new_file(path);
    r = OPENTEXT(S, path, DENYWRITE + WRITEONLY, TAPPEND);
  }
  if (r != 0) return false;
  bool ok = S.write_all(entry);
  return S.close() == 0 && ok;
}

// Waits five seconds without spinning; keys pressed meanwhile are dropped, and a hang-up
// signal from the BBS or the operator's terminal going away ends the wait at once. The wait
// is the host's own: the door's idle procedure would end a local door there with exit code 0.
void pause_five_seconds() {
  int64_t deadline = now_tick() + kPauseTicks;
  auto* c = platform::host().console;
  while (now_tick() < deadline && !platform::hangup_signalled() && !(c && c->gone())) {
    if (auto* w = platform::host().waiter) w->wait_until(deadline);
    if (c) {
      while (c->read_key()) {
      }
    }
  }
}

// The report as one line, kept when no operator's console could show it.
std::string& unshown() {
  static std::string s;
  return s;
}

}  // namespace

std::string error_message(uint8_t PARAM, std::string_view PASSTR) {
  std::string_view p = PASSTR.substr(0, 255);
  switch (PARAM) {
    case 2:
      return "Unknown or incorrect argument on command line.";
    case 3:
      return cat255(p, " file format not supported yet.");
    case 4:
      return cat255(cat255("Unable to find ", p), ".  Check implementation or notify Sysop.");
    case 5:
      return cat255(cat255("Error in ", p), ".  Check implementation.");
    case 7:
      return "Duplicate directives.";
    case 8:
      return "Path/Filename for Hall of Fame is not valid.";
    case 9:
      return cat255(p, " is not a valid path.");
    case 11:
      return "Invalid or missing numeric in /X:nn.";
    case 12:
      return "Hall of Fame limit out of range, must be in 1-19.";
    case 13:
      return "Invalid or missing value in /C:n.  'n' should be 1-8";
    case 16:
      return "/L can not be used with either /C or /I";
    case 17:
      return "Invalid format in /I:i:nnnn.";
    case 18:
      return cat255(p, " is not a valid Hexadecimal address in /I statement.");
    case 19:
      return "Invalid numeric in /A:x.";
    case 20:
      return "/A timeleft should be at least 5.";
    case 31:
      return "Unable to find/initialize FOSSIL driver.";
    default:
      return "";
  }
}

void SHOWERROR(uint8_t PARAM, std::string_view PASSTR) {
  // The operator's console may not be up yet: start-up brings it up once the call is known.
  if (hooks().attach_console) hooks().attach_console();
  local_screen().clrscr();

  std::string number = std::to_string(PARAM);
  local_line(DOORNAME() + " version " + VERSION() + ".");
  for (const char* notice : kKitNotices) local_line(notice);
  local_line("");
  local_line("Abnormal termination of program:");
  local_line("");
  local_line("ERROR " + number);

  std::string OUTSTR = error_message(PARAM, PASSTR);
  local_line(OUTSTR);
  // One write for the whole entry, so that entries of several nodes never interleave.
  bool saved =
      append_to_log(DOORNAME() + "\r\n" + "Abnormal termination of program at " + start_stamp() +
                    ".\r\n" + "ERROR " + number + "\r\n" + OUTSTR + "\r\n\r\n");

  local_line("");
  local_line("Check " + INFOFILE().str() + " for proper installation of this program.");
  local_line("Report error message to SysOp.");
  local_line("");
  std::string where =
      (saved ? "Error saved in " : "Error could not be saved in ") + LOGFILE().str() + ".";
  local_line(where);
  if (auto* c = platform::host().console; !c || !c->present()) {
    unshown() = DOORNAME() + ": ERROR " + number + ": " + OUTSTR + "  " + where + "\n";
  }
  paint_console();
  pause_five_seconds();
  local_line("Now returning to BBS.");
  paint_console();
  end_program(255);
}

void REPORTFILEERROR(int code, const std::string& path, std::string_view operation,
                     std::string_view reason) {
  try {
    SENDSTRING("", true);
    SENDSTRING(kFilesUnusableLine, true);
  } catch (const ProgramEnd&) {
    // The line is gone; the log entry below is what matters now.
  }
  std::string detail = "Cannot " + std::string(operation) + " " + path + ": " + std::string(reason);
  append_to_log(DOORNAME() + "\r\n" + "Abnormal termination of program at " + start_stamp() +
                ".\r\n" + "ERROR " + std::to_string(code) + "\r\n" + detail + "\r\n\r\n");
}

std::string unshown_error_report() {
  return unshown();
}

void GCEXIT() {
  const DoorState& d = door();
  if (d.ZEB_DMODE != DF_PCB14X || d.ZEB_LOCAL || !d.ZEB_CDLOST) return;
  std::string path = d.GC_EXITFILE.str();
  DoorFile F;
  uint16_t r = OPENFILE(F, path, 1, DENYNONE + READ_ONLY, TRESET);
  if (r != 0) end_on_file_error(r, path, "open");
  std::string EXITBUFF;
  bool ok = F.read_all(EXITBUFF, kMaxDropFileBytes);
  F.close();
  if (!ok) end_on_file_error(100, path, "read");
  // PCBoard reads a blank caller record as "the caller is gone".
  for (std::size_t i = 9; i < EXITBUFF.size(); ++i) EXITBUFF[i] = ' ';
  // Written over the old bytes in place: the length is the same, so the file is never short.
  r = OPENFILE(F, path, 1, DENYALL + WRITEONLY, TRESET);
  if (r != 0) end_on_file_error(r, path, "open");
  ok = F.write_all(EXITBUFF);
  uint16_t c = F.close();
  if (!ok) end_on_file_error(101, path, "write");
  if (c != 0) end_on_file_error(c, path, "write");
}

}  // namespace zando
