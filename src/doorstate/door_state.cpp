// The one door state, its tick counters, the exit chain and the idle wait.
#include "doorstate/door_state.h"

#include <utility>
#include <vector>

#include "doorstate/runtime.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/shared_file.h"

namespace zando {
namespace {
const uint8_t kDosNeverBusy = 0;

// Without a clock the tick stays at 0, so counters stand still instead of failing.
int64_t clock_tick() {
  auto* c = platform::host().clock;
  return c ? c->now_ticks() : 0;
}

struct ExitEntry {
  std::string name;
  std::function<void()> action;
};
std::vector<ExitEntry>& chain() {
  static std::vector<ExitEntry> c;
  return c;
}

int64_t g_deadline = -1;  // -1: none named, one tick ahead
}  // namespace

int32_t TickCounter::get() const {
  int64_t moved = clock_tick() - base_tick_;
  // The sum is done in unsigned arithmetic because it wraps at 32 bits, where signed overflow
  // would be undefined. With value_ 1572480, dir_ -1 and 18 ticks gone, the result is 1572462.
  return static_cast<int32_t>(static_cast<uint32_t>(value_) + static_cast<uint32_t>(dir_ * moved));
}

void TickCounter::set(int32_t v) {
  value_ = v;
  base_tick_ = clock_tick();
}

int64_t TickCounter::tick_when(int32_t v) const {
  int64_t now = clock_tick();
  int64_t cur = get();
  // Multiplying by dir_ makes the distance positive while v still lies ahead, whichever way the
  // counter runs. Counting down from 100 to 40 gives (40 - 100) * -1 = 60 ticks from now; a value
  // already reached or passed gives the current tick.
  int64_t dist = (static_cast<int64_t>(v) - cur) * dir_;
  return dist <= 0 ? now : now + dist;
}

void reset_door_state() {
  DoorState& d = door();
  d = DoorState{};
  int64_t t = clock_tick();
  // A fresh DoorState has its counters based at tick 0, so without these calls they would count
  // every tick the clock had already made.
  d.ZEB_TICKS.rebase(t, 1572480);
  d.ZEB_TIMER.rebase(t, 0);
  d.ZEB_STALL.rebase(t, 0);
  d.IN_DOS = &kDosNeverBusy;
  d.ZEB_WAIT = [] { idle_wait(); };
  d.ZEB_CRIT = [] {};
  d.ZEB_SAFE = [] {};
  g_deadline = -1;
}

void end_program(int code) {
  throw ProgramEnd{code};
}

void end_on_file_error(int code, const std::string& path, std::string_view operation,
                       std::string_view reason) {
  std::string why(reason);
  // Fetched before the hook runs, since the hook's own work could replace the system's last error.
  if (why.empty()) why = platform::last_error_text();
  if (why.empty()) why = "error " + std::to_string(code);
  if (hooks().file_error) {
    try {
      hooks().file_error(code, path, operation, why);
    } catch (const ProgramEnd&) {
      // The caller's line went while the report was sent: the code below still counts.
    }
  }
  end_program(code);
}

void push_exit_action(std::string name, std::function<void()> action) {
  chain().push_back({std::move(name), std::move(action)});
}

int run_exit_chain() {
  int code = 0;
  while (!chain().empty()) {
    // The entry leaves the chain before its action runs, so an action that throws is not run
    // again, and one pushed by an action runs next.
    ExitEntry e = std::move(chain().back());
    chain().pop_back();
    try {
      e.action();
    } catch (const ProgramEnd& end) {
      // The action met a dead line or an I/O error; the rest of the chain still runs.
      if (end.code != 0) code = end.code;
    }
  }
  return code;
}

void clear_exit_chain() {
  chain().clear();
}
std::size_t exit_chain_size() {
  return chain().size();
}

Hooks& hooks() {
  static Hooks h;
  return h;
}

void run_after_answer() {
  // The slot is emptied before the work starts, so a call back into this function from the work
  // finds nothing and cannot run it twice.
  if (std::function<void()> work = std::exchange(hooks().after_answer, nullptr)) {
    // The answer has just been written: its reader, often woken on this processor, forwards
    // or shows it first, and the work (a save, with its disk writes) waits that moment.
    platform::let_others_run();
    work();
  }
}

int64_t now_tick() {
  return clock_tick();
}

void idle_wait_until(int64_t deadline_tick) {
  Hooks& h = hooks();
  // Cleared first, because a flag left from an earlier wait would make this one return without
  // blocking.
  h.input_arrived = false;
  if (h.before_wait) h.before_wait();
  if (h.input_arrived) return;
  if (auto* w = platform::host().waiter) w->wait_until(deadline_tick);
}

void idle_wait() {
  idle_wait_until(g_deadline >= 0 ? g_deadline : clock_tick() + 1);
}

// The previous deadline is kept for the destructor, so scopes nest; the inner one applies even if
// it is later than the outer.
ScopedDeadline::ScopedDeadline(int64_t deadline_tick) : saved_(g_deadline) {
  g_deadline = deadline_tick;
}
// This also runs when ProgramEnd unwinds a wait loop, so exit actions do not inherit its deadline.
ScopedDeadline::~ScopedDeadline() {
  g_deadline = saved_;
}

void ZEBDECL_START(const char* argv0) {
  DoorState& d = door();
  push_exit_action("ZEBEXIT", [] {});
  if (auto* c = platform::host().clock) {
    platform::LocalTime t = c->local_time();
    d.ZEB_STARTDATE = {0, static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                       static_cast<uint16_t>(t.day), static_cast<uint16_t>(t.weekday)};
    d.ZEB_STARTTIME = {0, static_cast<uint16_t>(t.hour), static_cast<uint16_t>(t.minute),
                       static_cast<uint16_t>(t.second), static_cast<uint16_t>(t.hundredths)};
  }
  std::string path = platform::own_program_path(argv0 ? argv0 : "");
  d.ZEB_GAMEPATH = path;
  std::string::size_type slash = path.rfind('/');
  // The slash stays with the directory, so a file name can be appended directly:
  // "/opt/door/zando.bin" splits into "/opt/door/" and "zando.bin".
  std::string dir = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  d.ZEB_GAMEDIR = dir;
  std::string::size_type dot = file.rfind('.');
  // A leading dot does not start an extension: ".door" is all name, while "zando.bin" gives
  // "zando" and ".bin", dot included.
  if (dot == std::string::npos || dot == 0) {
    d.ZEB_GAMENAME = file;
    d.ZEB_GAMEEXT = "";
  } else {
    d.ZEB_GAMENAME = file.substr(0, dot);
    d.ZEB_GAMEEXT = file.substr(dot);
  }
  d.ZEB_TASKER = NOTASK;
  d.ZEB_TINTR = false;
}

}  // namespace zando
