// Fakes of the host services for tests: a clock that moves only when the door waits, a
// scripted caller's line and operator keyboard, a random generator that deals what a test
// asks for, and TestHost, which puts them in place and every module of the door back to its
// load state, so that no test needs to know which modules another one changed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "platform/host.h"
#include "platform/line.h"

namespace zando::testing {

// Bytes from a list of numbers, for golden byte strings ("\x16" "A" is easy to get wrong).
std::string B(std::initializer_list<int> bytes);
// An escape sequence: ESC and the rest.
std::string E(const std::string& rest);
// Printable rendering of bytes for failure messages: ESC as \e, others as \xNN.
std::string show(const std::string& bytes);

// Runs f, which must end the program: the exit code it ended with, or -1 (no exit code) when f
// returned. (The fuzz targets share this file, so it stays free of the test framework.)
int exit_code_of(const std::function<void()>& f);

// Row y (1-based) of the operator's screen without its trailing blanks, and its columns x1
// to x2 (1-based).
std::string local_row(int y);
std::string local_text(int y, int x1, int x2);

class FakeClock final : public platform::Clock {
 public:
  int64_t ticks = 1000;  // any start; tests look at differences
  platform::LocalTime time;
  // The BBS's hang-up signal arrives when the door reads the clock for the n-th time from now
  // (it does whenever it starts an answer, waits or counts time): a signal at many chosen
  // moments. -1: none.
  int64_t signal_at_read = -1;
  int64_t now_ticks() override;
  platform::LocalTime local_time() override { return time; }
};

class FakeLine final : public platform::LineDevice {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}
  // Bytes the caller sends, arriving at the given tick (now when omitted).
  void type(const std::string& bytes, int64_t at_tick = -1);
  // The line hangs up at the given tick (now when omitted).
  void hang_up(int64_t at_tick = -1);
  // Everything the door has written, and a way to start afresh.
  std::string sent;
  std::string take_sent() {
    std::string s;
    s.swap(sent);
    return s;
  }
  bool cts = true;
  bool accept_writes = true;  // false: the line takes nothing (a stalled line)
  // The line drops once this many bytes in all have been sent (-1: never): the bytes before
  // are taken, the rest of that write and everything after fail.
  long drop_after = -1;
  bool dropped = false;  // drop_dtr was called
  int writes = 0;        // write calls that took bytes

  long read_some(uint8_t* buf, std::size_t n) override;
  long write_some(const uint8_t* buf, std::size_t n) override;
  bool carrier() override;
  bool clear_to_send() override { return cts; }
  void drop_dtr() override { dropped = true; }

  // The tick of the next scripted event after now, or kNoDeadline.
  int64_t next_event() const;

 private:
  struct Input {
    int64_t at;
    std::string bytes;
  };
  FakeClock& clock_;
  std::deque<Input> script_;
  int64_t hangup_at_ = -1;
};

class FakeConsole final : public platform::Console {
 public:
  explicit FakeConsole(FakeClock& clock) : clock_(clock) {}
  bool present_ = true;
  bool present() const override { return present_; }
  void paint(const platform::ScreenCells& screen) override {
    last = screen;
    ++paints;
  }
  std::optional<platform::KeyEvent> read_key() override;
  int input_fd() const override { return -1; }
  void beep() override { ++beeps; }

  // An ordinary key, or an extended key by scan code, pressed at the given tick.
  void press(uint8_t ch, int64_t at_tick = -1);
  void press_scan(uint8_t scan, int64_t at_tick = -1);
  void press_text(const std::string& text, int64_t at_tick = -1);
  int64_t next_event() const;

  platform::ScreenCells last{};
  int paints = 0;
  int beeps = 0;

 private:
  struct Press {
    int64_t at;
    platform::KeyEvent key;
  };
  FakeClock& clock_;
  std::deque<Press> keys_;
};

// Moves the fake clock to the deadline or the next scripted event, whichever is first.
class FakeWaiter final : public platform::Waiter {
 public:
  FakeWaiter(FakeClock& clock, FakeConsole& console) : clock_(clock), console_(console) {}
  void wait_until(int64_t deadline_tick) override;
  FakeLine* line = nullptr;
  int waits = 0;
  // A wait with no deadline and nothing scripted would block forever: the test fails instead.
  int64_t max_ticks_per_wait = 1'000'000;

 private:
  FakeClock& clock_;
  FakeConsole& console_;
};

class FakeRandom final : public platform::Random {
 public:
  // Values handed out in order (each taken modulo n); 0 when the list is used up.
  std::deque<uint32_t> values;
  int reseeds = 0;
  uint32_t below(uint32_t n) override;
  void reseed() override { ++reseeds; }
};

// Every module of the door back to the state it has when the program is loaded: the door
// state, the exit chain and the hooks, the caller's line, the terminal, the identity table, the
// caller's score, the command line's state and its line opener, the players file and its name
// lock, the settings and the board's name, the game's own state, cards and holds; no hang-up
// signal and no pause between a file's replacement steps.
void reset_modules();

// Fakes in place and every module at its load state (at the start and again at the end);
// local play unless remote() is called.
class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // A caller on a fake line: ZEB_LOCAL false, ZEB_ECHO true, the line open as `mode`.
  FakeLine& remote(ZEB_COMMODE mode = COM_FOSSIL);
  // As remote(), the caller's terminal showing ANSI colour.
  FakeLine& remote_ansi_colour();

  FakeClock clock;
  FakeConsole console{clock};
  FakeWaiter waiter{clock, console};
  FakeRandom random;
  FakeLine* line = nullptr;  // owned by the serial driver once remote() ran
};

}  // namespace zando::testing
