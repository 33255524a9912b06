// Display files as a sysop might write them, shown to a caller on a fake line: the first
// bytes choose the caller's and the operator's screen modes, the page length and the keys the
// caller presses (or a hang-up) while the file is shown; the rest is the file. The display
// must end, never crash, and leave every cursor on its screen.
#include <stdexcept>
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "harness.h"
#include "serial/async.h"
#include "support/display.h"
#include "terminal/console_driver.h"
#include "terminal/iolib.h"
#include "terminal/text_screen.h"

namespace {

using zando::fuzz::Input;

void check_cursor(const zando::TextScreen& s, const char* which) {
  FUZZ_CHECK(s.cursor_x() >= 1 && s.cursor_x() <= s.cols() && s.cursor_y() >= 1 &&
                 s.cursor_y() <= s.rows(),
             std::string(which) + " cursor at " + std::to_string(s.cursor_x()) + "," +
                 std::to_string(s.cursor_y()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zando;
  Input in(data, size);
  const uint8_t modes = in.byte();
  const uint8_t page = static_cast<uint8_t>(23 + in.byte() % 233);  // what start-up lets through
  const uint8_t nkeys = in.byte() % 8;

  fuzz::Door run;
  DoorState& d = door();
  const bool local = modes & 0x80;
  testing::FakeLine* line = local ? nullptr : &run.host.remote();
  const ZEB_GRMODE remote_modes[] = {GR_ASCII, GR_ANSI, GR_AVT, GR_ANSI};
  d.ZEB_R_GRMODE = remote_modes[modes & 3];
  d.ZEB_R_COLOR = modes & 4;
  d.ZEB_L_COLOR = modes & 8;
  d.ZEB_UTF8 = modes & 0x40;
  d.ZEB_PAGELENGTH = page;
  const ZEB_GRMODE local_modes[] = {GR_TPCRT, GR_ANSI, GR_AVT, GR_ASCII};
  SETLOCALGRAPHMODE(local_modes[(modes >> 4) & 3]);

  // The caller's keys (the operator's, in local play), each some ticks after the last.
  int64_t at = run.host.clock.ticks;
  for (int i = 0; i < nkeys; ++i) {
    const uint8_t key = in.byte();
    at += in.byte();
    if (line) {
      if (key == 0xFF && (modes & 0x20)) {
        line->hang_up(at);
      } else {
        line->type(std::string(1, static_cast<char>(key)), at);
      }
    } else {
      run.host.console.press(key, at);
    }
  }
  const std::string_view text = in.rest();
  const bool avatar = d.ZEB_R_GRMODE == GR_AVT || d.ZEB_L_GRMODE == GR_AVT;
  if (avatar && fuzz::may_chain_avatar_patterns(text)) return -1;
  const std::string path = fuzz::scratch_dir() + "show.INS";
  fuzz::write_file(path, text);

  try {
    try {
      DISPLAYTEXT(path);
      FLUSHOUTPUT();
    } catch (const ProgramEnd&) {
      // A caller who stays silent or hangs up ends the door; that is an outcome, not a fault.
    }
  } catch (const std::logic_error&) {
    // The operator's keyboard ran out of scripted keys: in local play the door would simply
    // wait for the next one.
    if (line) throw;
  }

  check_cursor(local_screen(), "operator's");
  if (line) {
    // What the caller received, on a terminal of the caller's page length.
    TextScreen caller(80, page);
    ConsoleDriver term(caller, d.ZEB_R_GRMODE == GR_AVT ? ConsoleDriver::Mode::kAvatar
                                                        : ConsoleDriver::Mode::kAnsi);
    term.feed(line->sent);
    check_cursor(caller, "caller's");
  }
  return 0;
}
