// The door's error reports: the end of a door that cannot start (a report on the operator's
// console, never on the caller's line, an entry appended to the error log, a five-second pause
// so the operator can read it, and exit code 255), and the report of an I/O error that ends a
// call (one line to the caller and an entry in the error log).
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "platform/signals.h"
#include "startup/getcmbbs.h"
#include "support/doorlib.h"
#include "support/error_log.h"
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
  bool saved = append_log_entry("Abnormal termination of program", PARAM, OUTSTR);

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
  append_log_entry("Abnormal termination of program", code, detail);
}

void end_on_line_gone(std::string_view seen) {
  door().ZEB_CDLOST = true;
  append_log_note("Caller gone before the door started", "NO CARRIER", std::string(seen) + ".");
  end_program(0);
}

std::string unshown_error_report() {
  return unshown();
}

}  // namespace zando
