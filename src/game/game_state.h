// The game's own state: one set per run, reset by INITIALIZE at the start of every game; and the
// names the game gives its instructions file and its list in the hall of fame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zando {

inline constexpr const char* ZANDO_INS = "zando.INS";
// The title of this month's list in the hall-of-fame bulletin.
inline constexpr std::string_view HOF_TITLE = "Zando Rivel";

struct GameState {
  uint8_t ZANDO_CHAR = 0;
  bool QUIT = false;
  bool ZANDO_WON = false;
  uint8_t TURNS = 0;
  int16_t MAXTURNS = 0;
  int16_t FIRSTAMOUNT = 0;
  int32_t BET = 0;
  bool BETPLACED = false;
  bool CARDSDELT = false;
  bool DOUBLED = false;
  std::string LINEIN;
};

GameState& game();

}  // namespace zando
