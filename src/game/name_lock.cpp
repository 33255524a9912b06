// The caller's name lock and the sysop's command's names: bytes of the names lock file beside
// the players file, and the gate byte that keeps calls and commands apart.
#include "game/name_lock.h"

#include <algorithm>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/players_file.h"
#include "terminal/data_file.h"

namespace zando {

namespace {

// The gate: the first byte past the names'.
platform::LockSpan gate(bool shared) {
  platform::LockSpan span = platform::past_keys_span(0);
  span.shared = shared;
  return span;
}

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

std::string names_lock_path() {
  return players_path() + NAMES_LOCK_SUFFIX;
}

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
  const std::string path = names_lock_path();
  // Through the gate: a command that runs now (milliseconds) is waited for, so that its names
  // are never taken for another node's call.
  platform::FileLock through;
  if (uint16_t rc = through.acquire(path, kLockWaitMs, gate(true))) {
    end_on_file_error(rc, path, "lock");
  }
  bool elsewhere = false;
  uint16_t rc = name_lock().try_acquire(path, name_lock_key(name), elsewhere);
  through.release();
  if (elsewhere) return NameLockResult::kInUse;
  if (rc != 0) end_on_file_error(rc, path, "lock");
  locked_name() = name;
  return NameLockResult::kHeld;
}

void release_name_lock() {
  name_lock().release();
  locked_name().clear();
}

uint16_t CommandNamesLock::take(const std::string* name, bool& playing) {
  playing = false;
  const std::string path = names_lock_path();
  if (uint16_t rc = gate_.acquire(path, kLockWaitMs, gate(false))) return rc;
  const platform::LockSpan names =
      name ? platform::key_span(name_lock_key(*name)) : platform::all_keys_span();
  uint16_t rc = names_.try_acquire(path, names, playing);
  if (rc != 0) gate_.release();
  return playing ? 0 : rc;
}

uint16_t names_playing(const std::vector<std::string>& names, std::vector<std::string>& playing) {
  playing.clear();
  std::vector<platform::LockSpan> spans;
  for (const std::string& n : names) spans.push_back(platform::key_span(name_lock_key(n)));
  std::vector<bool> held;
  if (uint16_t rc = platform::spans_held(names_lock_path(), spans, held)) return rc;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (held[i] && std::find(playing.begin(), playing.end(), names[i]) == playing.end()) {
      playing.push_back(names[i]);
    }
  }
  return 0;
}

}  // namespace zando
