// The real clock, idle wait, random generator and the headless console.
#include <poll.h>
#include <sched.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>

#include "platform/host.h"
#include "platform/signals.h"

namespace zando::platform {

Host& host() {
  static Host h;
  return h;
}

namespace {

constexpr int64_t kTickNum = 1193182;  // PIT input clock
constexpr int64_t kTickDen = 65536;    // ticks = seconds * 1193182 / 65536

class SystemClock final : public Clock {
 public:
  SystemClock() { clock_gettime(CLOCK_MONOTONIC, &start_); }
  int64_t now_ticks() override {
    return static_cast<int64_t>(elapsed_ns() * kTickNum / (kTickDen * __int128{1000000000}));
  }
  // Nanoseconds from now until the given tick begins (0 when it has).
  int64_t ns_until(int64_t tick) {
    __int128 target_ns = (__int128{tick} * kTickDen * 1000000000 + kTickNum - 1) / kTickNum;
    __int128 d = target_ns - elapsed_ns();
    return d > 0 ? static_cast<int64_t>(d) : 0;
  }
  LocalTime local_time() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv;
    localtime_r(&ts.tv_sec, &tmv);
    LocalTime t;
    t.year = tmv.tm_year + 1900;
    t.month = tmv.tm_mon + 1;
    t.day = tmv.tm_mday;
    t.weekday = tmv.tm_wday;
    t.hour = tmv.tm_hour;
    t.minute = tmv.tm_min;
    t.second = tmv.tm_sec;
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }

 private:
  __int128 elapsed_ns() const {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (__int128{now.tv_sec} - start_.tv_sec) * 1000000000 + (now.tv_nsec - start_.tv_nsec);
  }
  struct timespec start_ {};
};

class PollWaiter final : public Waiter {
 public:
  explicit PollWaiter(Clock& clock) : clock_(clock) {}
  void set_line_fd(int fd) override { line_fd_ = fd; }
  bool watches_line() const override { return line_fd_ >= 0; }
  LineLook last_line_look() const override { return look_; }
  void wait_until(int64_t deadline_tick) override {
    if (hangup_signalled()) return;
    struct pollfd fds[3];
    int n = 0;
    if (line_fd_ >= 0) fds[n++] = {line_fd_, POLLIN | POLLRDHUP, 0};
    int kfd = host().console ? host().console->input_fd() : -1;
    // A keyboard that hung up polls ready for ever: it no longer wakes the wait.
    if (kfd == hung_kfd_) kfd = -1;
    int kslot = n;
    if (kfd >= 0) fds[n++] = {kfd, POLLIN, 0};
    int sfd = signal_wake_fd();
    int sslot = n;
    if (sfd >= 0) fds[n++] = {sfd, POLLIN, 0};
    int timeout_ms = -1;
    if (deadline_tick != kNoDeadline) {
      auto* sc = dynamic_cast<SystemClock*>(&clock_);
      int64_t ns = 0;
      if (sc) {
        ns = sc->ns_until(deadline_tick);
      } else {
        int64_t left = deadline_tick - clock_.now_ticks();
        ns = left > 0 ? left * 54925493 : 0;  // about 54.9 ms a tick
      }
      if (ns <= 0) return;
      timeout_ms = static_cast<int>(std::min<int64_t>((ns + 999999) / 1000000, 1 << 30));
    }
    int r = poll(fds, n, timeout_ms);
    if (r >= 0 && line_fd_ >= 0) look_ = {look_.count + 1, fds[0].revents};
    if (r > 0 && kfd >= 0 && (fds[kslot].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      hung_kfd_ = kfd;
    }
    if (r > 0 && sfd >= 0 && fds[sslot].revents != 0) drain_signal_wake();
  }

 private:
  Clock& clock_;
  int line_fd_ = -1;
  int hung_kfd_ = -1;
  LineLook look_;
};

// xoshiro256** (Blackman and Vigna, 2018): 256 bits of state, a few instructions a number, and
// a state that is cheap to set whole. The game reseeds from the time of day before every card;
// a Mersenne Twister filled through a std::seed_seq cost some 40,000 instructions each time.
class Xoshiro256 {
 public:
  using result_type = uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~uint64_t{0}; }
  result_type operator()() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  uint64_t& word(int i) { return s_[i]; }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4] = {};
};

// SplitMix64's output function: a bijection of 64 bits that spreads every input bit over all of
// the output.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

class SystemRandom final : public Random {
 public:
  // Seeded when first needed: the game reseeds before every deal, and a call that never deals
  // (or hangs up at the first menu) need not pay for it at start-up.
  uint32_t below(uint32_t n) override {
    if (!seeded_) reseed();
    std::uniform_int_distribution<uint32_t> d(0, n - 1);
    return d(gen_);
  }
  void reseed() override {
    // The time of day mixed with the system's entropy, so a caller who knows the clock cannot
    // predict a deal. The entropy is drawn once; each reseed after that mixes the time of day
    // into numbers drawn from the state so far, which carries it on.
    if (!seeded_) {
      uint64_t entropy[4] = {};
      if (getrandom(entropy, sizeof entropy, GRND_NONBLOCK) != sizeof entropy) {
        std::random_device rd;
        for (auto& e : entropy) e = (uint64_t{rd()} << 32) | rd();
      }
      for (int i = 0; i < 4; ++i) gen_.word(i) = entropy[i];
      seeded_ = true;
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t now =
        static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    uint64_t carried[4];
    for (auto& c : carried) c = gen_();
    uint64_t any = 0;
    for (int i = 0; i < 4; ++i) {
      gen_.word(i) = mix64(carried[i] + now + 0x9E3779B97F4A7C15u * static_cast<uint64_t>(i + 1));
      any |= gen_.word(i);
    }
    if (any == 0) gen_.word(0) = 1;  // the one state the generator cannot leave
  }

 private:
  Xoshiro256 gen_;
  bool seeded_ = false;  // no numbers are drawn before the first seeding
};

class HeadlessConsole final : public Console {
 public:
  bool present() const override { return false; }
  void paint(const ScreenCells&) override {}
  std::optional<KeyEvent> read_key() override { return std::nullopt; }
  int input_fd() const override { return -1; }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() {
  return std::make_unique<SystemClock>();
}
std::unique_ptr<Waiter> make_poll_waiter(Clock& clock) {
  return std::make_unique<PollWaiter>(clock);
}
std::unique_ptr<Random> make_system_random() {
  return std::make_unique<SystemRandom>();
}
std::unique_ptr<Console> make_headless_console() {
  return std::make_unique<HeadlessConsole>();
}

void let_others_run() {
  sched_yield();
}

}  // namespace zando::platform
