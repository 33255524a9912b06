// Lock files: a file beside a data file (created when missing, never removed) whose locks the
// nodes take to serialise their work. FileLock takes the whole file, waiting a bounded time for
// another node; RangeLock takes one byte chosen by a key, without waiting. Both are open-file-
// description locks, so a node killed outright loses them with its descriptors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_errors.h"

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
};

// The whole of a lock file, exclusively. acquire() waits for another node at most
// `max_wait_ms` milliseconds and then gives up with 5. Nothing of the door runs while it
// waits, so callers hold such a lock only around file work, never around a key wait.
class FileLock : public HeldLock {
 public:
  uint16_t acquire(const std::string& lock_path, int max_wait_ms);
};

// One byte of a lock file, chosen by `key`, exclusively and without waiting. try_acquire gives
// 0, or 5 with held_elsewhere set when another open of the file holds that byte, or another
// DOS-style number.
class RangeLock : public HeldLock {
 public:
  uint16_t try_acquire(const std::string& lock_path, uint64_t key, bool& held_elsewhere);
};

}  // namespace zando::platform
