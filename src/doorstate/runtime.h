// How the door ends, how it waits and how a lower layer reaches an upper one.
//
// Every end of the program goes through end_program(), which throws ProgramEnd; main catches it
// once and runs the exit chain newest first. The idle wait blocks on the host until input, a
// signal or a deadline, never spinning; a wait loop names its deadline with ScopedDeadline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace zando {

// Thrown to end the program with an exit code; caught once in main.
struct ProgramEnd {
  int code;
};

[[noreturn]] void end_program(int code);

// An I/O error that ends the call: the caller is told in one line and the error log names the
// file, the operation ("read", "write", ...) and the reason (the system's words for the last
// failure when `reason` is empty), through hooks().file_error; then the program ends with the
// run-time's error number `code`.
[[noreturn]] void end_on_file_error(int code, const std::string& path, std::string_view operation,
                                    std::string_view reason = {});

// The exit chain: actions run newest first, each once, at every end of the program. An action
// that itself ends the program (a send to a dead line, an I/O error) stops only that action;
// the last non-zero code such an action ended with is returned (0 when none did), so that an
// I/O error met at exit still reaches the BBS.
void push_exit_action(std::string name, std::function<void()> action);
int run_exit_chain();
void clear_exit_chain();  // tests
std::size_t exit_chain_size();

// Calls that go up the layers, filled in by the layer that owns them.
struct Hooks {
  // Before the door blocks: flush the caller's output and paint the operator's console.
  std::function<void()> before_wait;
  // Set by before_wait when input arrived meanwhile (taken from the line while flushing): the
  // wait must not sleep then, for those bytes no longer wake it.
  bool input_arrived = false;
  // Work put off until the caller's answer has left (the save of a settled deal), or none:
  // run_after_answer() runs it once what was collected for the caller is written
  // (FLUSHOUTPUT), before every idle wait, and before a key is read.
  std::function<void()> after_answer;
  // The time-out report that ends the program (`DOTIMEOUT`); must not return.
  std::function<void(bool ringbell)> dotimeout;
  // Puts the operator's console in place once start-up knows where the caller is (or when a
  // start-up error must be shown before that).
  std::function<void()> attach_console;
  // Reports an I/O error that ends the call (see end_on_file_error); must return.
  std::function<void(int code, const std::string& path, std::string_view operation,
                     std::string_view reason)>
      file_error;
};
Hooks& hooks();
// Runs the work put off until the caller's answer has left, once (hooks().after_answer).
void run_after_answer();

// The current clock tick.
int64_t now_tick();

// The idle wait behind `ZEB_WAIT`: flushes output, then blocks until input may be waiting, a
// signal arrives or the innermost ScopedDeadline passes (one tick ahead when none is set).
void idle_wait();
// Blocks as idle_wait() does, but until the given clock tick at the latest.
void idle_wait_until(int64_t deadline_tick);

// Names the deadline of a wait loop; kNoDeadline waits for input alone.
class ScopedDeadline {
 public:
  explicit ScopedDeadline(int64_t deadline_tick);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

 private:
  int64_t saved_;
};

// Start action of the door-state module: records the start date and time, the program's own
// path and directory, installs the idle procedures and the exit action `ZEBEXIT`.
void ZEBDECL_START(const char* argv0);

}  // namespace zando
