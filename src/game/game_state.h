// The game's own state: one set per run, reset by INITIALIZE at the start of every game.
#pragma once

#include <cstdint>
#include <string>

namespace zando {

inline constexpr const char* ZANDO_INS = "zando.INS";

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
