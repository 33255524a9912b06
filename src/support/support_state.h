// State that the game support keeps for every door game built on the kit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zando {

// The caller's money in whole dollars: the game changes it, the end of game reads it as the
// final score.
int32_t& PLAYERPOINTS();

// The name of the bulletin board, an operator setting: the heading of the hall-of-fame bulletin
// and the goodbye lines use it. The game's settings reader sets it at start-up.
void set_bbs_name(std::string_view name);
const std::string& bbs_name();

}  // namespace zando
