// The operator's side of the terminal: the function keys, the end on inactivity or a lost
// carrier, and the minutes left.
#include "terminal/iosupp.h"

#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "serial/async.h"
#include "terminal/iolib.h"
#include "terminal/status_line.h"

namespace zando {

// Acts on the operator's extended keys, which LOCALKEYPRESSED hands over while it looks for
// ordinary ones, and ends the program when a wait for a key fails. F7 and F8 move the same tick
// count that LEFTTIME turns into minutes. F9, F10 and DOTIMEOUT finish in end_program, so their
// output has to go out before it.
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
      // Without a random source this sends eight "!" (character 33).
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
    // CLRPORTSCR clears only the current window, so the window is widened first.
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
  // Picks the reason shown: a silent caller still has a carrier.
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
  // -1 means no time left, while 0 is a last part-minute: 1091 ticks at 1092 a minute give 0.
  if (t <= 0) return -1;
  return static_cast<int16_t>(t / TICKS_PER_MINUTE);
}

}  // namespace zando
