// One call per caller name at a time, across the nodes: a caller's name is locked for the whole
// call, so that one caller cannot play on two nodes at once.
#pragma once

#include <cstdint>
#include <string_view>

namespace zando {

// One call per caller name at a time: a lock on the caller's byte of the names lock file
// (players.dat.names beside the players file) held until the program ends, taken before the
// caller's record is read. kInUse when another node holds that name now; an I/O error on the
// lock file ends the call.
inline constexpr const char* NAMES_LOCK_SUFFIX = ".names";
enum class NameLockResult { kHeld, kInUse };
NameLockResult LOCKCALLERNAME();
// The byte of the names lock file a name locks.
uint64_t name_lock_key(std::string_view name);

// Lets the name go (tests: back to the load state).
void release_name_lock();

}  // namespace zando
