// Lock files: a file beside a data file (created when missing, never removed) whose locks the
// nodes take to serialise their work. FileLock takes the whole file (or a span of it), waiting a
// bounded time for another node, or, with acquire_in_turn, in the order the nodes asked for it;
// RangeLock takes one byte chosen by a key, or every key's byte, without waiting. A node that
// waits in turn may leave a request for the node before it to carry out. All are
// open-file-description locks, so a node killed outright loses them with its descriptors. Only
// a regular file is a lock file: anything else of that name (a FIFO, a socket, a device, a
// directory) is refused at once with 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_errors.h"
#include "platform/shared_file.h"

namespace zando::platform {

// A lock held through an open lock file for as long as the object lives; closing the file
// releases it.
class HeldLock {
 public:
  HeldLock() = default;
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  void release();
  bool held() const { return fd_ >= 0; }

 protected:
  int fd_ = -1;
  int turn_fd_ = -1;  // the queue file holding this node's place (acquire_in_turn), let go last
};

// The bytes of a lock file a lock covers, and how. Keys take the bytes below kSharingMarkers;
// the bytes from there on are for locks that no key can meet.
struct LockSpan {
  int64_t start = 0;
  int64_t length = 0;   // 0: from `start` to the end of the file and beyond
  bool shared = false;  // others may hold the span shared at the same time
};
// The byte of `key`, every key's byte, and the n-th byte past the keys.
LockSpan key_span(uint64_t key);
LockSpan all_keys_span();
LockSpan past_keys_span(int64_t n);

// The whole of a lock file (or `span` of it), exclusively unless the span is shared. acquire()
// waits for another node at most `max_wait_ms` milliseconds and then gives up with 5. Nothing of
// the door runs while it waits, so callers hold such a lock only around file work, never around
// a key wait.
//
// acquire_in_turn() takes the whole lock file exclusively, as acquire() does, but in turn: the
// node first draws a ticket from the queue file `queue_path` (a lock file of its own beside the
// lock file) and waits for the node with the ticket before it to be done, so that the nodes
// have the lock in the order they asked for it, each waking only the next. The queue only
// orders: the lock file's whole-file lock stays the mutual exclusion (also against programs
// that wait for it alone), and a node killed in the queue loses its place with its
// descriptors, its successor then going on to the lock. The wait is bounded by progress, not
// by its length: it gives up with 5 when the queue has not moved for `max_stall_ms` (no node
// took its turn), or when the lock file itself stays held that long once this node's turn has
// come. A queue file that cannot be used leaves the plain wait of acquire().
//
// While a lock had in turn is held, note_work() records in the queue file that the holder's work
// (a save) is under way or done; work_cut_short() tells the next holder that the one before it
// was killed in the middle of its work (also when that cannot be known: no queue file).
//
// Changes carried for the nodes waiting: a node that queues with a `request` (at most
// kRequestMax bytes; empty: none) may leave it for a node before it to carry out. A node that
// will carry requests (`carries`) begins a batch when it queues; the nodes with a request that
// queue after it, up to the next node that queues for a turn of its own, join that batch (at
// most 256), leave their requests in the queue file and wait together on the batch's gate,
// outside the queue. In its turn the node that began the batch makes its own change and then
// theirs, in the order they asked, in its one write (waiting_requests(), then carried() for
// each once the write is in place), and lets go of the gate: all of them wake at once, and
// each finds its result (carried_result()) and need not write. The changes land in the order
// the nodes asked, as if each had written in turn. A node killed while it waits is not
// carried; a node whose request was not carried (the node before it killed, or unable to make
// the change) queues for a turn of its own.
inline constexpr std::size_t kRequestMax = 300;

struct WaitingRequest {
  uint64_t ticket = 0;
  std::string bytes;
};

class FileLock : public HeldLock {
 public:
  uint16_t acquire(const std::string& lock_path, int max_wait_ms, LockSpan span = {});
  uint16_t acquire_in_turn(const std::string& lock_path, const std::string& queue_path,
                           int max_stall_ms, std::string_view request = {}, bool carries = false);
  bool work_cut_short() const { return cut_short_; }
  void note_work(bool under_way);

  // The requests that joined the holder's batch (see above), at most `most` of them; the batch
  // takes no more.
  std::vector<WaitingRequest> waiting_requests(std::size_t most);
  // Tells each node of `requests` that its request was carried, with the result of one byte
  // beside it.
  void carried(const std::vector<WaitingRequest>& requests, const std::vector<uint8_t>& results);
  // The result the holder before this node left when it carried this node's request; -1 when
  // it did not. A node whose request was carried holds no lock after acquire_in_turn: its turn
  // has passed.
  int carried_result() const { return carried_result_; }

 private:
  bool cut_short_ = true;
  uint64_t ticket_ = 0;
  int carried_result_ = -1;
  uint64_t batch_ = 0;  // the batch this holder began, plus one; 0: none
};

// Bytes of a lock file (one key's, or all of them), exclusively and without waiting.
// try_acquire gives 0, or 5 with held_elsewhere set when another open of the file holds any of
// those bytes, or another DOS-style number.
class RangeLock : public HeldLock {
 public:
  uint16_t try_acquire(const std::string& lock_path, uint64_t key, bool& held_elsewhere);
  uint16_t try_acquire(const std::string& lock_path, LockSpan span, bool& held_elsewhere);
};

// How many tickets the queue file has handed out: the places taken in it so far (tests watch a
// node join the queue with it). 0 when there is no such file.
uint64_t tickets_drawn(const std::string& queue_path);

// A test that takes no lock: which of `spans` another open of the lock file holds now, in any
// way (held[i] for spans[i]). 0 or a DOS-style number.
uint16_t spans_held(const std::string& lock_path, const std::vector<LockSpan>& spans,
                    std::vector<bool>& held);

}  // namespace zando::platform
