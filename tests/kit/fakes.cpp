// The fakes of fakes.h.
#include "kit/fakes.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "doorstate/runtime.h"
#include "game/bet.h"
#include "game/cards.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/settings.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "serial/async.h"
#include "startup/getcmbbs.h"
#include "support/doorlib.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando::testing {

// Drives the door on simulated time. Tests queue input on the line and the console with a tick for
// each item; reads hand over what is due, and the waiter moves the shared clock to the next item
// or the deadline, so nothing really sleeps. TestHost installs the fakes in the platform host and
// resets the modules around each test. A remote line must also be known to the waiter, or its
// events would not wake the door.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string E(const std::string& rest) {
  return "\x1B" + rest;
}

// ProgramEnd carries the exit code out of f; any other exception passes through to the test.
int exit_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramEnd& e) {
    return e.code;
  }
  return -1;
}

std::string local_row(int y) {
  std::string r = local_screen().row_text(y);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

std::string local_text(int y, int x1, int x2) {
  // Both columns are included: 3 to 5 becomes substr(2, 3).
  return local_screen().row_text(y).substr(x1 - 1, x2 - x1 + 1);
}

std::string show(const std::string& bytes) {
  std::string out;
  // Unsigned, so that bytes from 128 up print as two hex digits instead of a sign-extended value.
  // The backslash is escaped too, which keeps it distinct from the escapes added here.
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

void FakeLine::type(const std::string& bytes, int64_t at_tick) {
  script_.push_back({at_tick < 0 ? clock_.ticks : at_tick, bytes});
  // Stable, so that input queued for the same tick arrives in the order it was typed.
  std::stable_sort(script_.begin(), script_.end(),
                   [](const Input& a, const Input& b) { return a.at < b.at; });
}

void FakeLine::hang_up(int64_t at_tick) {
  hangup_at_ = at_tick < 0 ? clock_.ticks : at_tick;
}

int64_t FakeClock::now_ticks() {
  // Counts down to a single signal: 0 fires on this read and leaves -1, which disarms it; 2 fires
  // on the third read.
  if (signal_at_read >= 0 && signal_at_read-- == 0) platform::set_hangup_signalled(true);
  return ticks;
}

long FakeLine::read_some(uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  // Joins all pieces already due, up to n bytes; what does not fit stays at the front of the queue
  // for the next read.
  while (got < n && !script_.empty() && script_.front().at <= clock_.ticks) {
    Input& in = script_.front();
    std::size_t k = std::min(n - got, in.bytes.size());
    std::copy_n(in.bytes.begin(), k, buf + got);
    got += k;
    in.bytes.erase(0, k);
    if (in.bytes.empty()) script_.pop_front();
  }
  // Input that is due goes out before the hang-up is reported, so the caller's last bytes are not
  // lost.
  if (got > 0) return static_cast<long>(got);
  if (hangup_at_ >= 0 && clock_.ticks >= hangup_at_) return -1;
  return 0;
}

long FakeLine::write_some(const uint8_t* buf, std::size_t n) {
  if (hangup_at_ >= 0 && clock_.ticks >= hangup_at_) return -1;
  if (!accept_writes) return 0;
  if (drop_after >= 0) {
    // With drop_after 10 and 8 bytes in sent, a write of 5 takes 2; the next finds no room and
    // fails.
    const std::size_t room =
        sent.size() < static_cast<std::size_t>(drop_after) ? drop_after - sent.size() : 0;
    if (room == 0) {
      // Recording the drop as a hang-up makes carrier() and later reads see it too.
      hangup_at_ = clock_.ticks;
      return -1;
    }
    n = std::min(n, room);
  }
  sent.append(reinterpret_cast<const char*>(buf), n);
  ++writes;
  return static_cast<long>(n);
}

bool FakeLine::carrier() {
  return !(hangup_at_ >= 0 && clock_.ticks >= hangup_at_);
}

int64_t FakeLine::next_event() const {
  int64_t next = platform::kNoDeadline;
  if (!script_.empty()) next = script_.front().at;
  if (hangup_at_ >= 0) next = std::min(next, hangup_at_);
  return next;
}

std::optional<platform::KeyEvent> FakeConsole::read_key() {
  if (keys_.empty() || keys_.front().at > clock_.ticks) return std::nullopt;
  platform::KeyEvent k = keys_.front().key;
  keys_.pop_front();
  return k;
}

void FakeConsole::press(uint8_t ch, int64_t at_tick) {
  keys_.push_back({at_tick < 0 ? clock_.ticks : at_tick, {ch, 0}});
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Press& a, const Press& b) { return a.at < b.at; });
}

void FakeConsole::press_scan(uint8_t scan, int64_t at_tick) {
  keys_.push_back({at_tick < 0 ? clock_.ticks : at_tick, {0, scan}});
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Press& a, const Press& b) { return a.at < b.at; });
}

void FakeConsole::press_text(const std::string& text, int64_t at_tick) {
  // With no tick given, each key gets the current one, and the stable sort in press() keeps the
  // text in order.
  for (unsigned char c : text) press(c, at_tick);
}

int64_t FakeConsole::next_event() const {
  return keys_.empty() ? platform::kNoDeadline : keys_.front().at;
}

void FakeWaiter::wait_until(int64_t deadline_tick) {
  ++waits;
  int64_t next = console_.next_event();
  if (line) next = std::min(next, line->next_event());
  // The earliest of deadline, key and line event wins: deadline 1500 with a key at 1200 stops at
  // 1200.
  int64_t target = std::min(deadline_tick, next);
  if (target == platform::kNoDeadline) {
    throw std::logic_error("the door waits for input and the test scripted none");
  }
  if (target - clock_.ticks > max_ticks_per_wait) {
    throw std::logic_error("the door waited longer than the test allows");
  }
  // An event already due leaves the clock alone, so time never runs backwards.
  if (target > clock_.ticks) clock_.ticks = target;
}

uint32_t FakeRandom::below(uint32_t n) {
  // A call with n of 0 uses up no value and avoids a division by zero.
  if (values.empty() || n == 0) return 0;
  uint32_t v = values.front();
  values.pop_front();
  return v % n;
}

void reset_modules() {
  platform::set_hangup_signalled(false);
  platform::set_replace_pause_hook(nullptr);
  clear_exit_chain();
  // Must come before reset_terminal(), which installs hooks of its own that this would wipe.
  hooks() = Hooks{};
  reset_door_state();
  reset_serial();
  reset_terminal();  // also puts its own hooks back
  reset_doorlib();
  PLAYERPOINTS() = 0;
  reset_getcmbbs();
  reset_players();
  reset_settings();  // also the board's name the end of game shows
  game() = GameState{};
  cards() = CardState{};
  hold() = HoldState{};
}

TestHost::TestHost() {
  platform::Host& h = platform::host();
  h.clock = &clock;
  h.waiter = &waiter;
  h.console = &console;
  h.random = &random;
  reset_modules();
}

TestHost::~TestHost() {
  // The modules are reset while the fakes still exist; then the host is cleared, so it keeps no
  // pointers to members about to be destroyed.
  reset_modules();
  platform::host() = platform::Host{};
}

FakeLine& TestHost::remote(ZEB_COMMODE mode) {
  auto l = std::make_unique<FakeLine>(clock);
  // The plain pointer is taken before the move, which leaves l empty.
  line = l.get();
  waiter.line = line;
  install_line(std::move(l), mode);
  door().ZEB_LOCAL = false;
  door().ZEB_ECHO = true;
  return *line;
}

FakeLine& TestHost::remote_ansi_colour() {
  FakeLine& l = remote();
  door().ZEB_R_GRMODE = GR_ANSI;
  door().ZEB_R_COLOR = true;
  return l;
}

}  // namespace zando::testing
