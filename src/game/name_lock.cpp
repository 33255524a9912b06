// The caller's name lock: one byte of the names lock file beside the players file.
#include "game/name_lock.h"

#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/players_file.h"
#include "platform/lock_file.h"

namespace zando {

namespace {

// This caller's name, held for the whole call.
platform::RangeLock& name_lock() {
  static platform::RangeLock lock;
  return lock;
}

std::string& locked_name() {
  static std::string name;
  return name;
}

}  // namespace

uint64_t name_lock_key(std::string_view name) {
  // FNV-1a, 64 bits: two names sharing a byte of the names lock file is a chance of one in
  // 2^62, and even then the second caller is only asked to try again later.
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

NameLockResult LOCKCALLERNAME() {
  const std::string name = door().ZEB_USERNAME.str();
  if (name_lock().held() && locked_name() == name) return NameLockResult::kHeld;
  name_lock().release();
  const std::string path = players_path() + NAMES_LOCK_SUFFIX;
  bool elsewhere = false;
  uint16_t rc = name_lock().try_acquire(path, name_lock_key(name), elsewhere);
  if (elsewhere) return NameLockResult::kInUse;
  if (rc != 0) end_on_file_error(rc, path, "lock");
  locked_name() = name;
  return NameLockResult::kHeld;
}

void release_name_lock() {
  name_lock().release();
  locked_name().clear();
}

}  // namespace zando
