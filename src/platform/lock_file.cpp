// Lock files and their locks. A lock that must wait blocks in the kernel, which hands it on the
// moment it is free; a timer signal interrupts that wait now and then, so that the waiter can
// give up in time. Nodes that take a data file's lock in turn each block on a lock no other node
// waits for (the place of the node before them in the queue), so an interruption never costs a
// waiter its place, and a release wakes one node, not all of them.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "platform/files.h"
#include "platform/shared_file.h"

namespace zando::platform {

namespace {

// How often a blocked request is interrupted to check its bound: the lock file and the queue's
// counter (each held for milliseconds at most), and a place in the queue (where the wait is as
// long as the queue ahead, and only its progress counts).
constexpr int kLockTickMs = 50;
constexpr int kQueueTickMs = 250;

// The queue file. Its data: the next ticket to hand out, the ticket whose turn came last, and
// whether the holder of the lock is in the middle of its work (8 bytes each, little-endian).
// Its locks: the counter's byte, held while a ticket is drawn, and one byte for each place,
// held by the node with that ticket until it is done (tickets kPlaces apart share a byte).
constexpr off_t kNextTicketAt = 0, kServingAt = 8, kWorkAt = 16;
constexpr int64_t kCounterByte = 0;
constexpr int64_t kPlacesFrom = 64, kPlaces = 65536;
// The slots where waiting nodes leave their requests, one for each of kSlots places in turn
// (tickets kSlots apart share one, the later taking it over): the ticket plus one (0: never
// used), the state, the result, the request's length (2 bytes) and the request. Written and
// read under the counter's lock, so that a slot is never seen half written.
constexpr off_t kSlotsAt = 4096;
constexpr uint64_t kSlots = 512;
constexpr std::size_t kSlotHead = 12, kSlotBytes = 320;
static_assert(kSlotHead + kRequestMax <= kSlotBytes);
constexpr uint8_t kSlotWaiting = 1, kSlotCarried = 2;
// The byte a node with a request holds while it lives, one for each slot: only that node ever
// locks it (a place's byte is also locked for a moment by the nodes that wait for it).
constexpr int64_t kAliveFrom = kPlacesFrom + kPlaces;

extern "C" void on_lock_timer(int) {}

// While it lives, SIGALRM arrives every `interval_ms`, so that a blocking lock request returns
// with EINTR at least that often (also when a tick came just before the request began to block).
class LockTimer {
 public:
  explicit LockTimer(int interval_ms) {
    struct sigaction sa {};
    sa.sa_handler = on_lock_timer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the request must come back
    sigaction(SIGALRM, &sa, &old_action_);
    struct itimerval tick {};
    tick.it_value.tv_sec = interval_ms / 1000;
    tick.it_value.tv_usec = (interval_ms % 1000) * 1000;
    tick.it_interval = tick.it_value;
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

void unlock(int fd, LockSpan span) {
  struct flock fl = request(span);
  fl.l_type = F_UNLCK;
  fcntl(fd, F_OFD_SETLK, &fl);
}

// Blocks until `fl` is had on `fd`, asking `keep_waiting` before each request (every
// `tick_ms` while it must wait). 0 when had; EAGAIN when keep_waiting said no; else the errno
// of the failure.
int wait_for_lock(int fd, struct flock fl, int tick_ms, const std::function<bool()>& keep_waiting) {
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return errno;
  LockTimer timer(tick_ms);
  for (;;) {
    if (!keep_waiting()) return EAGAIN;
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) return 0;
    if (errno != EINTR && errno != EAGAIN && errno != EACCES) return errno;
  }
}

// The DOS-style number of a wait that did not end with the lock.
uint16_t wait_failure(int err, const char* gave_up) {
  if (err == EAGAIN) {
    note_error(gave_up);
    return kDosAccessDenied;
  }
  return dos_error(err, IoOp::kOpen);
}

uint64_t read_word(int fd, off_t at) {
  unsigned char b[8] = {};
  if (pread(fd, b, sizeof b, at) != static_cast<ssize_t>(sizeof b)) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

void write_word(int fd, off_t at, uint64_t v) {
  unsigned char b[8];
  for (unsigned char& c : b) {
    c = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
  // The queue's numbers only order the nodes now running: they are never flushed to disk, and
  // a failed write costs at most a node's place in the order.
  [[maybe_unused]] ssize_t n = pwrite(fd, b, sizeof b, at);
}

LockSpan place_of(uint64_t ticket) {
  return {kPlacesFrom + static_cast<int64_t>(ticket % kPlaces), 1, false};
}

LockSpan alive_of(uint64_t ticket) {
  return {kAliveFrom + static_cast<int64_t>(ticket % kSlots), 1, false};
}

off_t slot_of(uint64_t ticket) {
  return kSlotsAt + static_cast<off_t>((ticket % kSlots) * kSlotBytes);
}

struct Slot {
  uint64_t ticket = 0;
  uint8_t state = 0, result = 0;
  std::string request;
};

// The slot of `ticket`, when it is that ticket's.
bool read_slot(int fd, uint64_t ticket, Slot& slot) {
  unsigned char b[kSlotBytes];
  const ssize_t n = pread(fd, b, sizeof b, slot_of(ticket));
  if (n < static_cast<ssize_t>(kSlotHead)) return false;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  if (v != ticket + 1) return false;
  slot.ticket = ticket;
  slot.state = b[8];
  slot.result = b[9];
  const std::size_t length = b[10] | (std::size_t{b[11]} << 8);
  if (length > kRequestMax || kSlotHead + length > static_cast<std::size_t>(n)) return false;
  slot.request.assign(reinterpret_cast<const char*>(b) + kSlotHead, length);
  return true;
}

bool write_slot_head(int fd, uint64_t ticket, uint8_t state, uint8_t result,
                     std::string_view request) {
  unsigned char b[kSlotBytes];
  uint64_t v = ticket + 1;
  for (int i = 0; i < 8; ++i, v >>= 8) b[i] = static_cast<unsigned char>(v & 0xFF);
  b[8] = state;
  b[9] = result;
  b[10] = static_cast<unsigned char>(request.size() & 0xFF);
  b[11] = static_cast<unsigned char>(request.size() >> 8);
  std::copy(request.begin(), request.end(), b + kSlotHead);
  const std::size_t n = kSlotHead + request.size();
  return pwrite(fd, b, n, slot_of(ticket)) == static_cast<ssize_t>(n);
}

// Whether another open of the queue file holds `span` now.
bool held_by_another(int fd, LockSpan span) {
  struct flock fl = request(span);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace

void HeldLock::release() {
  // The lock first, then the place in the queue: the node after this one, woken by the place,
  // finds the lock free.
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (turn_fd_ >= 0) {
    close(turn_fd_);
    turn_fd_ = -1;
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
  cut_short_ = true;
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  // Another node is writing (a few milliseconds): wait in the kernel and give up after
  // max_wait_ms.
  const int64_t give_up = monotonic_ms() + max_wait_ms;
  const int err =
      wait_for_lock(fd, request(span), kLockTickMs, [&] { return monotonic_ms() < give_up; });
  if (err != 0) {
    close(fd);
    return wait_failure(err, "held by another node for too long");
  }
  fd_ = fd;
  return 0;
}

uint16_t FileLock::acquire_in_turn(const std::string& lock_path, const std::string& queue_path,
                                   int max_stall_ms, std::string_view request_bytes) {
  release();
  cut_short_ = true;
  carried_result_ = -1;
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  int queue = open_lock_file(queue_path, error);
  if (queue < 0) {
    close(fd);
    return acquire(lock_path, max_stall_ms);
  }
  auto fail = [&](int err, const char* gave_up) {
    close(queue);
    close(fd);
    return wait_failure(err, gave_up);
  };

  // A ticket, drawn under the counter's lock, and this node's place taken before the next node
  // can draw one.
  int64_t stall_end = monotonic_ms() + max_stall_ms;
  const LockSpan counter{kCounterByte, 1, false};
  int err = wait_for_lock(queue, request(counter), kLockTickMs,
                          [&] { return monotonic_ms() < stall_end; });
  if (err != 0) return fail(err, "the queue for it held by another node for too long");
  const uint64_t ticket = read_word(queue, kNextTicketAt);
  write_word(queue, kNextTicketAt, ticket + 1);
  struct flock mine = request(place_of(ticket));
  // Held only by a node kPlaces tickets back that is still waiting: then this node goes on
  // without a place, and the one after it does not wait for it.
  const bool placed = fcntl(queue, F_OFD_SETLK, &mine) == 0;
  // The slot is written before the counter is let go: a holder reads the slots under it.
  bool asked = false;
  if (placed && !request_bytes.empty() && request_bytes.size() <= kRequestMax) {
    struct flock alive = request(alive_of(ticket));
    asked = fcntl(queue, F_OFD_SETLK, &alive) == 0 &&
            write_slot_head(queue, ticket, kSlotWaiting, 0, request_bytes);
  }
  unlock(queue, counter);

  // The nodes before this one are done once their places are free: the one just before, and,
  // when it left the queue before its turn came (killed), the ones before it down to the last
  // whose turn came.
  uint64_t served = read_word(queue, kServingAt);
  for (uint64_t k = ticket; k > 0;) {
    --k;
    LockSpan before = place_of(k);
    before.shared = true;
    err = wait_for_lock(queue, request(before), kQueueTickMs, [&] {
      const uint64_t now_served = read_word(queue, kServingAt);
      if (now_served != served) {
        served = now_served;
        stall_end = monotonic_ms() + max_stall_ms;
      }
      return monotonic_ms() < stall_end;
    });
    if (err != 0) return fail(err, "no other node took its turn for too long");
    unlock(queue, before);
    served = read_word(queue, kServingAt);
    if (served >= k || ticket - k >= static_cast<uint64_t>(kPlaces)) break;
    k = std::max(k, served + 1);  // the turn of `served` came: its place is the last to wait for
  }
  write_word(queue, kServingAt, ticket);

  // A node whose request the holder before it carried has nothing left to do: it lets go of
  // its place at once, so that the next node's turn comes without this one taking the lock.
  // (The holder marked the slot before it let go of its own place.)
  Slot slot;
  if (asked && read_slot(queue, ticket, slot) && slot.state == kSlotCarried) {
    carried_result_ = slot.result;
    close(queue);
    close(fd);
    return 0;
  }

  // This node's turn: the lock file itself, which a node that does not queue may still hold.
  const int64_t give_up = monotonic_ms() + max_stall_ms;
  err = wait_for_lock(fd, request({}), kLockTickMs, [&] { return monotonic_ms() < give_up; });
  if (err != 0) return fail(err, "held by another node for too long");
  cut_short_ = read_word(queue, kWorkAt) != 0;
  ticket_ = ticket;
  fd_ = fd;
  turn_fd_ = queue;  // holding the place, when it was had
  return 0;
}

void FileLock::note_work(bool under_way) {
  if (fd_ >= 0 && turn_fd_ >= 0) write_word(turn_fd_, kWorkAt, under_way ? 1 : 0);
}

std::vector<WaitingRequest> FileLock::waiting_requests(std::size_t most) {
  std::vector<WaitingRequest> out;
  if (fd_ < 0 || turn_fd_ < 0) return out;
  const LockSpan counter{kCounterByte, 1, false};
  struct flock fl = request(counter);
  // The counter is held for a moment at a time: a holder that cannot have it now carries none.
  if (fcntl(turn_fd_, F_OFD_SETLK, &fl) != 0) return out;
  const uint64_t next = read_word(turn_fd_, kNextTicketAt);
  for (uint64_t t = ticket_ + 1; t < next && t - ticket_ < kSlots && out.size() < most; ++t) {
    // A node that waits without a request (or whose slot a later ticket took over) ends the
    // run. A node killed while it waits has let go of its slot's byte: it is passed over.
    Slot slot;
    if (!read_slot(turn_fd_, t, slot) || slot.state != kSlotWaiting) {
      if (held_by_another(turn_fd_, place_of(t))) break;
      continue;  // killed before its turn, or it left no slot and is gone
    }
    if (!held_by_another(turn_fd_, alive_of(t))) continue;
    out.push_back({t, std::move(slot.request)});
  }
  unlock(turn_fd_, counter);
  return out;
}

void FileLock::carried(const std::vector<WaitingRequest>& requests,
                       const std::vector<uint8_t>& results) {
  if (fd_ < 0 || turn_fd_ < 0 || requests.empty()) return;
  const LockSpan counter{kCounterByte, 1, false};
  // Unmarked, a node makes its change itself when its turn comes: the wait is short.
  const int64_t give_up = monotonic_ms() + 1000;
  if (wait_for_lock(turn_fd_, request(counter), kLockTickMs,
                    [&] { return monotonic_ms() < give_up; }) != 0) {
    return;
  }
  for (std::size_t i = 0; i < requests.size() && i < results.size(); ++i) {
    Slot slot;
    if (read_slot(turn_fd_, requests[i].ticket, slot) && slot.state == kSlotWaiting) {
      write_slot_head(turn_fd_, requests[i].ticket, kSlotCarried, results[i], slot.request);
    }
  }
  unlock(turn_fd_, counter);
}

uint64_t tickets_drawn(const std::string& queue_path) {
  const int fd = open(queue_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  const uint64_t n = read_word(fd, kNextTicketAt);
  close(fd);
  return n;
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
