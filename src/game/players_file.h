// The players file as stored: players.dat in the working directory, 50 records of 271 bytes,
// one per caller, and the table they make in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorstate/text.h"
#include "terminal/data_file.h"

namespace zando {

inline constexpr int MAXPLAYERS = 50;
inline constexpr std::size_t PLAYER_BYTES = 271;
inline constexpr std::size_t PLAYERS_FILE_BYTES = PLAYER_BYTES * MAXPLAYERS;  // 13,550
inline constexpr const char* USERFILE = "players.dat";
inline constexpr const char* FREE_PLAYER = "nobody";

// One record: NAME (length byte + 255 bytes, unused bytes written as 0), HISCORE, SCORE (signed
// 32-bit), TURNS (8-bit), YEAR, MONTH, DAY (16-bit), little-endian, no gaps.
struct PLAYER {
  Str255 NAME = FREE_PLAYER;
  int32_t HISCORE = 0;
  int32_t SCORE = 0;
  uint8_t TURNS = 0;
  uint16_t YEAR = 0;
  uint16_t MONTH = 0;
  uint16_t DAY = 0;
};

// The whole file in memory, indexed 1..50 like the file's records.
struct PLAYERARRAY {
  std::array<PLAYER, MAXPLAYERS> rec{};
  PLAYER& operator[](int i) { return rec.at(static_cast<std::size_t>(i - 1)); }
  const PLAYER& operator[](int i) const { return rec.at(static_cast<std::size_t>(i - 1)); }
};

// One record's bytes, and the record from them (at least PLAYER_BYTES).
std::string encode_player(const PLAYER& p);
PLAYER decode_player(std::string_view bytes);

// The players file, found in any letter case.
std::string players_path();

// The file's bytes for a table, and a table from the file's bytes (false when fewer than
// 13,550 bytes; more are ignored).
std::string encode_players(const PLAYERARRAY& table);
bool decode_players(std::string_view bytes, PLAYERARRAY& table);
// The file's format: 13,550 bytes; a directory without the file starts from a table of free
// records dated 0.
const TableFormat<PLAYERARRAY>& players_format();

}  // namespace zando
