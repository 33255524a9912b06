// One call per caller name at a time, across the nodes, and no call beside a sysop's command that
// changes that caller's record. A caller's name is locked for the whole call, so that one caller
// cannot play on two nodes at once; a command that changes records holds the names of the
// records it changes (every name, for a new month) for as long as it runs, so that no call can
// start under those names meanwhile and no call that is under way can save over the change.
//
// The names lock file (players.dat.names beside the players file) has one byte per name and one
// gate byte past them. A command holds the gate exclusively for as long as it runs; a call holds
// it shared only while it takes its name. So a call never finds its name held by a command (it
// waits at the gate, as long as a save waits for a lock), and a command that finds a name held
// knows a call holds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock_file.h"

namespace zando {

inline constexpr const char* NAMES_LOCK_SUFFIX = ".names";
// The names lock file beside the players file.
std::string names_lock_path();

// A call's name: taken before the caller's record is read and held until the program ends.
// kInUse when another node's call holds that name now; an I/O error on the lock file, or a
// command that runs for longer than a save may wait, ends the call.
enum class NameLockResult { kHeld, kInUse };
NameLockResult LOCKCALLERNAME();
// The byte of the names lock file a name locks.
uint64_t name_lock_key(std::string_view name);

// Lets the name go (tests: back to the load state).
void release_name_lock();

// The names a sysop's command changes, held for as long as the object lives: the gate first
// (waiting for another command, as a save waits), then the names without waiting for a call.
class CommandNamesLock {
 public:
  // `name`: one caller's name; none: every name. 0 with `playing` false: held. 0 with `playing`
  // true: a call holds (one of) the names, and nothing is held. Else a DOS-style number.
  uint16_t take(const std::string* name, bool& playing);

 private:
  // Declared in this order so that the names go before the gate: a call let through the gate
  // must find its name free.
  platform::FileLock gate_;
  platform::RangeLock names_;
};

// Of `names`, those a call holds now (each at most once, in the order given). 0 or a DOS-style
// number.
uint16_t names_playing(const std::vector<std::string>& names, std::vector<std::string>& playing);

}  // namespace zando
