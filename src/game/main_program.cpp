// The door's main program: puts the host's services in place, starts every module in its
// order, shows the opening screens and plays games until the caller leaves. Every end of the
// program, orderly or not, comes back here and runs the exit chain.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "game/maintenance.h"
#include "game/players.h"
#include "game/settings.h"
#include "game/zando.h"
#include "platform/curses_console.h"
#include "platform/host.h"
#include "platform/lines.h"
#include "platform/signals.h"
#include "serial/async.h"
#include "startup/gc_state.h"
#include "startup/getcmbbs.h"
#include "support/doorlib.h"
#include "support/endgame.h"
#include "support/opening.h"
#include "support/support_state.h"
#include "terminal/iolib.h"
#include "terminal/iosupp.h"

namespace zando {
namespace {

struct Services {
  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<platform::Waiter> waiter;
  std::unique_ptr<platform::Random> random;
  std::unique_ptr<platform::Console> headless;
  std::unique_ptr<platform::Console> console;
  bool attached = false;
};

Services& services() {
  static Services s;
  return s;
}

// The operator's console: the terminal the door was started on in local play; in a remote call
// the controlling terminal when it is not the caller's line; otherwise none (headless).
void attach_console() {
  Services& s = services();
  if (s.attached) return;
  s.attached = true;
  const DoorState& d = door();
  // Before the line is open (a start-up error), a command line that names a drop file or a
  // port may have its caller on standard input/output: then only another terminal is the
  // operator's. So it is when the line could not be opened.
  bool line_open = io().PORTSET;
  bool local = line_open ? d.ZEB_LOCAL : d.ZEB_LOCAL && !gc().GC_CALLNAMED;
  std::unique_ptr<platform::Console> c;
  if (local) {
    if (isatty(0) && isatty(1)) c = platform::make_curses_console(0, 1);
  } else {
    bool stdio_is_line =
        !line_open || d.ZEB_CMODE == COM_NONE || (d.ZEB_CMODE == COM_FOSSIL && !line_on_socket());
    platform::OperatorTty tty =
        stdio_is_line ? platform::open_operator_tty(0, 1) : platform::open_operator_tty(-1, -1);
    if (tty.in >= 0) {
      c = platform::make_curses_console(tty.in, tty.out);
      close(tty.in);
      close(tty.out);
    }
  }
  if (c) {
    s.console = std::move(c);
    platform::host().console = s.console.get();
  }
}

// A start-up error that no operator's console could show: one line on standard error once the
// terminals are given back, unless standard error is (or may be) the caller's line.
void report_unshown_error() {
  std::string report = unshown_error_report();
  if (report.empty()) return;
  const DoorState& d = door();
  if (gc().GC_CALLNAMED || !d.ZEB_LOCAL) {
    for (int fd : {0, 1, d.ZEB_SOCKETFD}) {
      if (platform::same_open_file(2, fd)) return;
    }
  }
  [[maybe_unused]] ssize_t n = write(2, report.data(), report.size());
}

void run_door(int argc, char** argv) {
  DoorState& d = door();
  // Start actions, in their order.
  ZEBDECL_START(argc > 0 ? argv[0] : "zando");
  IOLIB_START();
  READSETTINGS();
  CHECKENVIRONMENT();
  if (std::optional<int> code = run_maintenance({argv + std::min(argc, 1), argv + argc})) {
    end_program(*code);
  }
  GETCOMMAND(argc, argv);
  if (d.ZEB_LOCAL && !platform::host().console->present()) {
    // Local play takes its keys from the operator's keyboard; without a terminal none could
    // ever come and the door would wait for ever. No caller is connected: say so and leave.
    static const char kNoTerminal[] =
        "zando: local play needs a terminal; a call from a BBS needs its drop-file switch "
        "(see zandodor.DOC)\n";
    [[maybe_unused]] ssize_t n = write(2, kNoTerminal, sizeof kNoTerminal - 1);
    end_program(255);
  }
  if (d.ZEB_PAGELENGTH < 23) {
    ABORTGAME(23);
  }
  std::string modes = d.ZEB_ALLOWAVT ? "1234" : "12";
  QUERYUSER(modes);
  if (WRITECOPY(true)) GETINSTRUCTIONS();
  // A call that ends in the middle of a game (hang-up, time-out, operator key) keeps the
  // money and turns of the deals made so far; the stake of an unfinished hand is lost.
  push_exit_action("save progress", [] { SAVEPROGRESS(); });
  do {
    INITIALIZE();
    CLRPORTSCR();
    PLAYGAME();
    SAVEDATA();
    ENDGAME(HOF_TITLE, game().ZANDO_WON, ZEBS_POINTS, ZEBS_HIGHSCORE);
  } while (d.ZEB_REPLAY);
}

}  // namespace

int zando_main(int argc, char** argv) {
  platform::install_signal_handlers();
  Services& s = services();
  s.clock = platform::make_system_clock();
  s.waiter = platform::make_poll_waiter(*s.clock);
  s.random = platform::make_system_random();
  s.headless = platform::make_headless_console();
  platform::Host& h = platform::host();
  h.clock = s.clock.get();
  h.waiter = s.waiter.get();
  h.random = s.random.get();
  h.console = s.headless.get();
  reset_door_state();
  reset_serial();
  reset_terminal();
  hooks().attach_console = attach_console;
  hooks().file_error = REPORTFILEERROR;

  int code = 0;
  try {
    run_door(argc, argv);
  } catch (const ProgramEnd& e) {
    code = e.code;
  } catch (...) {
    // A fault of the door itself: the exit chain still gives the line and the terminal back.
    code = 1;
  }
  // The terminals go back to their usual modes now: a Ctrl-C, Ctrl-\ or Ctrl-Z typed from
  // here on must not take the exit code from the BBS.
  platform::ignore_keyboard_signals();
  if (int exit_error = run_exit_chain(); exit_error != 0) code = exit_error;
  try {
    FLUSHOUTPUT();
  } catch (const ProgramEnd&) {
  }
  if (s.console) s.console->shutdown();
  h.console = s.headless.get();
  report_unshown_error();
  return code;
}

}  // namespace zando
