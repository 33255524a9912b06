// Lock files and their locks. A lock that must wait blocks in the kernel, which hands it on the
// moment it is free; a timer signal interrupts that wait now and then, so that the waiter can
// give up in time. Nodes that take a data file's lock in turn each block on a lock no other node
// waits for (the place of the node before them in the queue), so an interruption never costs a
// waiter its place, and a release wakes one node, not all of them. Nodes that leave a request
// for the node before them to carry all wait on one byte that node holds, and all wake at once
// when it lets go.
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

// The queue file. Its data: the next ticket to hand out, the ticket whose turn came last,
// whether the holder of the lock is in the middle of its work, the ticket plus one of the last
// node that queued for a turn of its own (0: none), the batch now taking requests (its number
// plus one; 0: none), how many requests it took, and the batches begun so far (8 bytes each,
// little-endian). Its locks: the counter's byte, held while a ticket is drawn, and one byte for
// each place, held by a node that queued for a turn of its own until it is done (tickets
// kPlaces apart share a byte).
constexpr off_t kNextTicketAt = 0, kServingAt = 8, kWorkAt = 16, kLastInTurnAt = 24,
                kOpenBatchAt = 32, kOpenCountAt = 40, kBatchesAt = 48;
constexpr std::size_t kHeadBytes = 56;
constexpr int64_t kCounterByte = 0;
constexpr int64_t kPlacesFrom = 64, kPlaces = 65536;
// The slots where nodes leave their requests, one for each of kSlots tickets in turn (tickets
// kSlots apart share one, the later taking it over): the ticket plus one (0: never used), the
// state, the result, the request's length (2 bytes), the request, and in the slot's last 8
// bytes the batch the request joined (its number plus one). Written and read under the
// counter's lock, so that a slot is never seen half written.
constexpr off_t kSlotsAt = 4096;
constexpr uint64_t kSlots = 512;
constexpr std::size_t kSlotHead = 12, kSlotBytes = 320, kSlotBatchAt = kSlotBytes - 8;
static_assert(kSlotHead + kRequestMax <= kSlotBatchAt);
constexpr uint8_t kSlotWaiting = 1, kSlotCarried = 2;
// The byte a node with a request holds while it lives, one for each slot: only that node ever
// locks it.
constexpr int64_t kAliveFrom = kPlacesFrom + kPlaces;
// The batches: the node that begins one holds its gate byte (batches kGates apart share one)
// until its write is done and the requests it carried are marked; the nodes whose requests
// joined the batch wait for the gate, shared, and all wake when it is let go. A batch takes at
// most kBatchMost requests, all from tickets right after that of the node that began it.
constexpr int64_t kGatesFrom = kAliveFrom + static_cast<int64_t>(kSlots);
constexpr uint64_t kGates = 512;
constexpr uint64_t kBatchMost = 256;

extern "C" void on_lock_timer(int) {}

// While it lives, SIGALRM arrives every `interval_ms`, so that a blocking lock request returns
// with EINTR at least that often (also when a tick came just before the request began to block).
// The handler, which does nothing, is put in place at the first wait and stays: nothing else in
// the door uses SIGALRM, and a tick is only ever made while a timer lives.
class LockTimer {
 public:
  explicit LockTimer(int interval_ms) {
    static const bool handled = [] {
      struct sigaction sa {};
      sa.sa_handler = on_lock_timer;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = 0;  // no restart: the request must come back
      return sigaction(SIGALRM, &sa, nullptr) == 0;
    }();
    if (!handled) return;  // no tick without the handler: a tick would end the door
    struct itimerval tick {};
    tick.it_value.tv_sec = interval_ms / 1000;
    tick.it_value.tv_usec = (interval_ms % 1000) * 1000;
    tick.it_interval = tick.it_value;
    armed_ = setitimer(ITIMER_REAL, &tick, nullptr) == 0;
  }
  ~LockTimer() {
    if (!armed_) return;
    struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
  }
  LockTimer(const LockTimer&) = delete;
  LockTimer& operator=(const LockTimer&) = delete;

 private:
  bool armed_ = false;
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

// The queue file's numbers: 8 bytes, little-endian.
void put_word(unsigned char* b, uint64_t v) {
  for (int i = 0; i < 8; ++i, v >>= 8) b[i] = static_cast<unsigned char>(v & 0xFF);
}

uint64_t get_word(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

uint64_t read_word(int fd, off_t at) {
  unsigned char b[8] = {};
  if (pread(fd, b, sizeof b, at) != static_cast<ssize_t>(sizeof b)) return 0;
  return get_word(b);
}

void write_word(int fd, off_t at, uint64_t v) {
  unsigned char b[8];
  put_word(b, v);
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

LockSpan gate_of(uint64_t batch) {
  return {kGatesFrom + static_cast<int64_t>(batch % kGates), 1, false};
}

off_t slot_of(uint64_t ticket) {
  return kSlotsAt + static_cast<off_t>((ticket % kSlots) * kSlotBytes);
}

struct Slot {
  uint64_t ticket = 0;
  uint8_t state = 0, result = 0;
  uint64_t batch = 0;
  std::string request;
};

// The slot of `ticket`, when it is that ticket's.
bool read_slot(int fd, uint64_t ticket, Slot& slot) {
  unsigned char b[kSlotBytes];
  if (pread(fd, b, sizeof b, slot_of(ticket)) != static_cast<ssize_t>(sizeof b)) return false;
  if (get_word(b) != ticket + 1) return false;
  slot.ticket = ticket;
  slot.state = b[8];
  slot.result = b[9];
  const std::size_t length = b[10] | (std::size_t{b[11]} << 8);
  if (length > kRequestMax) return false;
  slot.request.assign(reinterpret_cast<const char*>(b) + kSlotHead, length);
  slot.batch = get_word(b + kSlotBatchAt);
  return true;
}

bool write_slot(int fd, uint64_t ticket, std::string_view request, uint64_t batch) {
  unsigned char b[kSlotBytes] = {};
  put_word(b, ticket + 1);
  b[8] = kSlotWaiting;
  b[9] = 0;
  b[10] = static_cast<unsigned char>(request.size() & 0xFF);
  b[11] = static_cast<unsigned char>(request.size() >> 8);
  std::copy(request.begin(), request.end(), b + kSlotHead);
  put_word(b + kSlotBatchAt, batch);
  return pwrite(fd, b, sizeof b, slot_of(ticket)) == static_cast<ssize_t>(sizeof b);
}

void mark_carried(int fd, uint64_t ticket, uint8_t result) {
  const unsigned char b[2] = {kSlotCarried, result};
  [[maybe_unused]] ssize_t n = pwrite(fd, b, sizeof b, slot_of(ticket) + 8);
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
                                   int max_stall_ms, std::string_view request_bytes, bool carries) {
  release();
  cut_short_ = true;
  carried_result_ = -1;
  batch_ = 0;
  uint16_t error = 0;
  int queue = open_lock_file(queue_path, error);
  if (queue < 0) return acquire(lock_path, max_stall_ms);
  int fd = -1;  // the lock file, opened for a turn of its own (a batch's node never needs it)
  auto fail = [&](int err, const char* gave_up) {
    close(queue);
    if (fd >= 0) close(fd);
    return wait_failure(err, gave_up);
  };
  // Every wait below goes on while the queue moves: a node takes its turn now and then.
  // (The first look only starts the count: the turn last served is not known before it.)
  int64_t stall_end = monotonic_ms() + max_stall_ms;
  uint64_t served = 0;
  auto queue_moves = [&] {
    const uint64_t now_served = read_word(queue, kServingAt);
    if (now_served != served) {
      served = now_served;
      stall_end = monotonic_ms() + max_stall_ms;
    }
    return monotonic_ms() < stall_end;
  };
  const LockSpan counter{kCounterByte, 1, false};
  const bool may_join = !request_bytes.empty() && request_bytes.size() <= kRequestMax;

  // A node with a request joins the batch the node before it began, when there is one with
  // room: it leaves its request and waits for that node's gate, with the others of the batch.
  // Its request carried, it is done. Otherwise (the node that began the batch was killed, or
  // could not make the change) it queues for a turn of its own, at the end of the queue.
  for (bool joined = false;;) {
    int err = wait_for_lock(queue, request(counter), kLockTickMs, queue_moves);
    if (err != 0) return fail(err, "the queue for it held by another node for too long");
    // The words written under the counter's lock, read at once.
    unsigned char head[kHeadBytes] = {};
    [[maybe_unused]] ssize_t got = pread(queue, head, sizeof head, 0);
    const uint64_t ticket = get_word(head + kNextTicketAt);
    write_word(queue, kNextTicketAt, ticket + 1);
    const uint64_t open_batch = get_word(head + kOpenBatchAt);
    const uint64_t open_count = get_word(head + kOpenCountAt);
    if (may_join && !joined && open_batch != 0 && open_count < kBatchMost) {
      struct flock alive = request(alive_of(ticket));
      if (fcntl(queue, F_OFD_SETLK, &alive) == 0 &&
          write_slot(queue, ticket, request_bytes, open_batch)) {
        write_word(queue, kOpenCountAt, open_count + 1);
        unlock(queue, counter);
        LockSpan gate = gate_of(open_batch);
        gate.shared = true;
        err = wait_for_lock(queue, request(gate), kQueueTickMs, queue_moves);
        if (err != 0) return fail(err, "no other node took its turn for too long");
        Slot slot;
        if (read_slot(queue, ticket, slot) && slot.state == kSlotCarried) {
          carried_result_ = slot.result;
          close(queue);
          return 0;
        }
        unlock(queue, gate);
        unlock(queue, alive_of(ticket));
        joined = true;
        continue;
      }
      unlock(queue, alive_of(ticket));
    }

    // A turn of its own. The batch taking requests is closed (the requests of the nodes after
    // this one must not land before its change), and, when this node will carry requests, a
    // batch of its own begins. The place is taken before the next node can draw a ticket.
    struct flock mine = request(place_of(ticket));
    // Held only by a node kPlaces tickets back that is still waiting: then this node goes on
    // without a place, and the nodes after it do not wait for it.
    const bool placed = fcntl(queue, F_OFD_SETLK, &mine) == 0;
    const uint64_t last_in_turn = get_word(head + kLastInTurnAt);
    unsigned char* tail = head + kLastInTurnAt;  // the words from here on, written back at once
    put_word(head + kOpenBatchAt, 0);
    if (placed) {
      put_word(head + kLastInTurnAt, ticket + 1);
      if (carries) {
        const uint64_t batch = get_word(head + kBatchesAt) + 1;
        put_word(head + kBatchesAt, batch);
        // Held only by the node that began a batch kGates back and still waits: then none.
        struct flock gate = request(gate_of(batch));
        if (fcntl(queue, F_OFD_SETLK, &gate) == 0) {
          put_word(head + kOpenBatchAt, batch);
          put_word(head + kOpenCountAt, 0);
          batch_ = batch;
        }
      }
    }
    [[maybe_unused]] ssize_t put = pwrite(queue, tail, head + kHeadBytes - tail, kLastInTurnAt);
    unlock(queue, counter);

    // The node that queued for its turn before this one is done once its place is free; when
    // it left the queue before its turn came (killed), the ones before it down to the last
    // whose turn came.
    for (uint64_t k = last_in_turn; k > 0;) {
      --k;
      LockSpan before = place_of(k);
      before.shared = true;
      err = wait_for_lock(queue, request(before), kQueueTickMs, queue_moves);
      if (err != 0) return fail(err, "no other node took its turn for too long");
      unlock(queue, before);
      served = read_word(queue, kServingAt);
      if (served >= k || ticket - k >= static_cast<uint64_t>(kPlaces)) break;
      k = std::max(k, served + 1);  // the turn of `served` came: its place is the last to wait for
    }
    write_word(queue, kServingAt, ticket);

    // This node's turn: the lock file itself, which a node that does not queue may still hold.
    fd = open_lock_file(lock_path, error);
    if (fd < 0) {
      close(queue);
      return error;
    }
    const int64_t give_up = monotonic_ms() + max_stall_ms;
    err = wait_for_lock(fd, request({}), kLockTickMs, [&] { return monotonic_ms() < give_up; });
    if (err != 0) return fail(err, "held by another node for too long");
    cut_short_ = read_word(queue, kWorkAt) != 0;
    ticket_ = ticket;
    fd_ = fd;
    turn_fd_ = queue;  // holding the place (when it was had) and the batch's gate
    return 0;
  }
}

void FileLock::note_work(bool under_way) {
  if (fd_ >= 0 && turn_fd_ >= 0) write_word(turn_fd_, kWorkAt, under_way ? 1 : 0);
}

std::vector<WaitingRequest> FileLock::waiting_requests(std::size_t most) {
  std::vector<WaitingRequest> out;
  if (fd_ < 0 || turn_fd_ < 0 || batch_ == 0) return out;
  const LockSpan counter{kCounterByte, 1, false};
  // Held for a moment at a time; a holder that cannot have it within a second carries none,
  // and the batch's nodes then queue for their own turns.
  const int64_t give_up = monotonic_ms() + 1000;
  if (wait_for_lock(turn_fd_, request(counter), kLockTickMs,
                    [&] { return monotonic_ms() < give_up; }) != 0) {
    return out;
  }
  // The batch closes: a node with a request that comes now begins the next one.
  if (read_word(turn_fd_, kOpenBatchAt) == batch_) write_word(turn_fd_, kOpenBatchAt, 0);
  const uint64_t next = read_word(turn_fd_, kNextTicketAt);
  for (uint64_t t = ticket_ + 1; t < next && t - ticket_ < kSlots && out.size() < most; ++t) {
    // The batch's requests came right after this node's ticket; the first ticket that is not
    // the batch's ends it. A node killed while it waited has let go of its slot's byte: it is
    // passed over.
    Slot slot;
    if (!read_slot(turn_fd_, t, slot) || slot.batch != batch_) break;
    if (slot.state != kSlotWaiting || !held_by_another(turn_fd_, alive_of(t))) continue;
    out.push_back({t, std::move(slot.request)});
  }
  unlock(turn_fd_, counter);
  return out;
}

void FileLock::carried(const std::vector<WaitingRequest>& requests,
                       const std::vector<uint8_t>& results) {
  if (fd_ < 0 || turn_fd_ < 0 || requests.empty()) return;
  const LockSpan counter{kCounterByte, 1, false};
  // Unmarked, a node makes its change itself once the gate is let go: the wait is short.
  const int64_t give_up = monotonic_ms() + 1000;
  if (wait_for_lock(turn_fd_, request(counter), kLockTickMs,
                    [&] { return monotonic_ms() < give_up; }) != 0) {
    return;
  }
  for (std::size_t i = 0; i < requests.size() && i < results.size(); ++i) {
    Slot slot;
    if (read_slot(turn_fd_, requests[i].ticket, slot) && slot.state == kSlotWaiting &&
        slot.batch == batch_) {
      mark_carried(turn_fd_, requests[i].ticket, results[i]);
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
