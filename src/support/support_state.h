// State that the game support keeps for every door game built on the kit.
#pragma once

#include <cstdint>

namespace zando {

// The caller's money in whole dollars: the game changes it, the end of game reads it as the
// final score.
int32_t& PLAYERPOINTS();

}  // namespace zando
