// Lock files and their locks. A FileLock that must wait blocks in the kernel, which hands the
// lock on the moment it is free; a timer signal interrupts that wait often enough to give up in
// time.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/shared_file.h"

namespace zando::platform {

namespace {

extern "C" void on_lock_timer(int) {}

// While it lives, SIGALRM arrives every 50 ms, so that a blocking lock request returns with
// EINTR at least that often (also when a tick came just before the request began to block).
class LockTimer {
 public:
  LockTimer() {
    struct sigaction sa {};
    sa.sa_handler = on_lock_timer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the request must come back
    sigaction(SIGALRM, &sa, &old_action_);
    struct itimerval tick {};
    tick.it_value.tv_usec = 50000;
    tick.it_interval.tv_usec = 50000;
    setitimer(ITIMER_REAL, &tick, &old_timer_);
  }
  ~LockTimer() {
    struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_action_, nullptr);
    setitimer(ITIMER_REAL, &old_timer_, nullptr);
  }
  LockTimer(const LockTimer&) = delete;
  LockTimer& operator=(const LockTimer&) = delete;

 private:
  struct sigaction old_action_ {};
  struct itimerval old_timer_ {};
};

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A lock file: created when missing, never through a link someone else could have planted, and
// only a regular file (a FIFO would block the open, a device is no place for locks; a socket
// cannot be opened at all).
int open_lock_file(const std::string& lock_path, uint16_t& error) {
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | nofollow_flag(lock_path);
  int fd = open(lock_path.c_str(), flags, 0666);
  if (fd < 0) {
    error = open_error(errno, lock_path, flags);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    note_error("not a regular file");
    error = kDosAccessDenied;
    return -1;
  }
  return fd;
}

// The lock request for a span.
struct flock request(LockSpan span) {
  struct flock fl {};
  fl.l_type = span.shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(span.start);
  fl.l_len = static_cast<off_t>(span.length);
  return fl;
}

}  // namespace

void HeldLock::release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

LockSpan key_span(uint64_t key) {
  return {static_cast<int64_t>(key % static_cast<uint64_t>(kSharingMarkers)), 1, false};
}

LockSpan all_keys_span() {
  return {0, kSharingMarkers, false};
}

LockSpan past_keys_span(int64_t n) {
  return {kSharingMarkers + n, 1, false};
}

uint16_t FileLock::acquire(const std::string& lock_path, int max_wait_ms, LockSpan span) {
  release();
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  struct flock fl = request(span);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
    fd_ = fd;
    return 0;
  }
  // Another node is writing (a few milliseconds): wait in the kernel and give up after
  // max_wait_ms.
  const int64_t give_up = monotonic_ms() + max_wait_ms;
  LockTimer timer;
  for (;;) {
    int err = errno;
    if (err != EAGAIN && err != EACCES && err != EINTR) {
      close(fd);
      return dos_error(err, IoOp::kOpen);
    }
    if (monotonic_ms() >= give_up) {
      close(fd);
      note_error("held by another node for too long");
      return kDosAccessDenied;
    }
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
      fd_ = fd;
      return 0;
    }
  }
}

uint16_t RangeLock::try_acquire(const std::string& lock_path, uint64_t key, bool& held_elsewhere) {
  return try_acquire(lock_path, key_span(key), held_elsewhere);
}

uint16_t RangeLock::try_acquire(const std::string& lock_path, LockSpan span, bool& held_elsewhere) {
  release();
  held_elsewhere = false;
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  // A lock needs no data at its offset: one byte per key below the sharing markers.
  struct flock fl = request(span);
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    close(fd);
    if (err == EAGAIN || err == EACCES) {
      held_elsewhere = true;
      note_error("held by another node");
      return kDosAccessDenied;
    }
    return dos_error(err, IoOp::kOpen);
  }
  fd_ = fd;
  return 0;
}

uint16_t spans_held(const std::string& lock_path, const std::vector<LockSpan>& spans,
                    std::vector<bool>& held) {
  held.assign(spans.size(), false);
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Asking as a writer finds every lock another open holds there, shared or not.
    struct flock fl = request({spans[i].start, spans[i].length, false});
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
      const int err = errno;
      close(fd);
      return dos_error(err, IoOp::kOpen);
    }
    held[i] = fl.l_type != F_UNLCK;
  }
  close(fd);
  return 0;
}

}  // namespace zando::platform
