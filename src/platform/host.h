// The services the door kit needs from the machine it runs on, each behind a small interface.
// The real versions live in this folder; tests put fakes of their own in their place. Nothing
// here includes a system header, so every layer may use these declarations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zando::platform {

// Ticks of the PC timer: 1193182 / 65536 a second, 1092 a minute.
inline constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

struct LocalTime {
  int year = 1980, month = 1, day = 1, weekday = 0;  // weekday 0 is Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Timer ticks since an arbitrary start; never goes backwards.
  virtual int64_t now_ticks() = 0;
  virtual LocalTime local_time() = 0;
};

// One key from the operator's keyboard: ch is the character code, or 0 for an extended key
// (function, cursor or Alt key) whose scan code is in scan.
struct KeyEvent {
  uint8_t ch = 0;
  uint8_t scan = 0;
};

// The in-memory 80x25 PC text screen as the operator's console shows it: one code-page-437
// byte and one attribute per cell, and the cursor (1-based).
struct ScreenCells {
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  std::array<uint8_t, kCols * kRows> ch{};
  std::array<uint8_t, kCols * kRows> attr{};
  int cursor_x = 1;
  int cursor_y = 1;
  uint8_t& ch_at(int x, int y) { return ch[(y - 1) * kCols + (x - 1)]; }
  uint8_t& attr_at(int x, int y) { return attr[(y - 1) * kCols + (x - 1)]; }
  uint8_t ch_at(int x, int y) const { return ch[(y - 1) * kCols + (x - 1)]; }
  uint8_t attr_at(int x, int y) const { return attr[(y - 1) * kCols + (x - 1)]; }
};

// The operator's console: shows the local screen and reads the local keyboard. A headless
// console (no terminal) shows nothing and never has a key.
class Console {
 public:
  virtual ~Console() = default;
  virtual bool present() const = 0;
  // Bring the operator's terminal up to date with the screen.
  virtual void paint(const ScreenCells& screen) = 0;
  // The next key, without waiting.
  virtual std::optional<KeyEvent> read_key() = 0;
  // Descriptor to poll for keys, or -1.
  virtual int input_fd() const = 0;
  // The terminal went away (end of file, EIO or a hang-up): it has no keys any more and
  // input_fd() is -1 from then on.
  virtual bool gone() const { return false; }
  virtual void beep() {}
  // Give the terminal back as it was found; called once at the end.
  virtual void shutdown() {}
};

// The idle wait's looks at the caller's line: how many so far, and the poll events (POLLIN,
// POLLRDHUP, POLLHUP, ...) the last one returned.
struct LineLook {
  uint64_t count = 0;
  int events = 0;
};

// The idle wait: blocks until input may be waiting (line or keyboard), a signal arrived, or the
// tick deadline passed. It may return early; callers re-test their conditions.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void wait_until(int64_t deadline_tick) = 0;
  // Descriptors that count as input while waiting (the caller's line); -1 to clear a slot.
  virtual void set_line_fd(int fd) { (void)fd; }
  // True when a wait ends at once on the line's bytes and its hang-up (POLLIN | POLLRDHUP).
  virtual bool watches_line() const { return false; }
  virtual LineLook last_line_look() const { return {}; }
};

class Random {
 public:
  virtual ~Random() = default;
  // Uniform in 0..n-1; n must be at least 1.
  virtual uint32_t below(uint32_t n) = 0;
  // Reseed from the time of day (mixed with the system's entropy in the real generator).
  virtual void reseed() = 0;
};

// Everything the door uses of its host. Filled once by main (the real services) or by a test.
struct Host {
  Clock* clock = nullptr;
  Waiter* waiter = nullptr;
  Console* console = nullptr;
  Random* random = nullptr;
};

Host& host();

// Real services.
std::unique_ptr<Clock> make_system_clock();
// The poll-based idle wait; it watches the keyboard of whichever console host() holds.
std::unique_ptr<Waiter> make_poll_waiter(Clock& clock);
std::unique_ptr<Random> make_system_random();
std::unique_ptr<Console> make_headless_console();

// Gives the processor, once, to a program that is ready to run on it: the reader of an answer
// just written (a host's relay, or the kernel's side of a local connection) then takes it before
// the door goes on with work of its own.
void let_others_run();

}  // namespace zando::platform
