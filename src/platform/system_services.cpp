// The real clock, idle wait, random generator and the headless console.
#include <poll.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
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
  void wait_until(int64_t deadline_tick) override {
    if (hangup_signalled()) return;
    struct pollfd fds[3];
    int n = 0;
    if (line_fd_ >= 0) fds[n++] = {line_fd_, POLLIN, 0};
    int kfd = host().console ? host().console->input_fd() : -1;
    // A keyboard that hung up polls ready for ever: it no longer wakes the wait.
    if (kfd == hung_kfd_) kfd = -1;
    int kslot = n;
    if (kfd >= 0) fds[n++] = {kfd, POLLIN, 0};
    int sfd = signal_wake_fd();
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
    if (r > 0 && kfd >= 0 && (fds[kslot].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      hung_kfd_ = kfd;
    }
    if (r > 0 && sfd >= 0) drain_signal_wake();
  }

 private:
  Clock& clock_;
  int line_fd_ = -1;
  int hung_kfd_ = -1;
};

class SystemRandom final : public Random {
 public:
  // Seeded when first needed: the game reseeds before every deal, and a call that never deals
  // (or hangs up at the first menu) need not pay for it at start-up.
  uint32_t below(uint32_t n) override {
    if (!gen_) reseed();
    std::uniform_int_distribution<uint32_t> d(0, n - 1);
    return d(*gen_);
  }
  void reseed() override {
    // The time of day mixed with the system's entropy, so a caller who knows the clock cannot
    // predict a deal.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint32_t entropy[4] = {};
    if (getrandom(entropy, sizeof entropy, GRND_NONBLOCK) != sizeof entropy) {
      std::random_device rd;
      for (auto& e : entropy) e = rd();
    }
    std::seed_seq seq{static_cast<uint32_t>(ts.tv_sec),
                      static_cast<uint32_t>(ts.tv_nsec),
                      entropy[0],
                      entropy[1],
                      entropy[2],
                      entropy[3]};
    gen_.emplace(seq);
  }

 private:
  std::optional<std::mt19937> gen_;  // none until first seeded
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

}  // namespace zando::platform
