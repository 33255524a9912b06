// The players file: one fixed-size record per caller, 50 of them, holding the caller's money,
// best amount, the deals made on the last day played and that day's date. It gives the game its
// daily rhythm: so many deals a day, money kept from day to day within a month, and everyone
// starting afresh in a new month.
//
// Several nodes may run the game over one file. Every write takes the file's lock, reads the
// file as it is now, applies this caller's change to the caller's own record (found by name, or
// a free one), and replaces the whole file through a flushed temporary file; no lock on the
// file is ever held while a key is awaited. Only the caller's name is locked for the whole
// call, so that one caller cannot play on two nodes at once.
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

PLAYERARRAY& USER();
// Index 1..50 of the caller's record; 0 until READDATA has chosen one.
uint8_t& CURUSER();
// The players file did not exist when this game started.
bool& NEWDATAFILE();

// At every game's start (from INITIALIZE, after the name is known and PLAYERPOINTS holds the
// starting money): loads the file, finds or makes the caller's record, sets PLAYERPOINTS and
// TURNS for the day and greets a returning caller.
void READDATA();
void ASSIGNDATA();
void NEWPLAYER();
void INITPLAYERDATA();
// At a game's end: stores the caller's money and turns, raises the best amount (and sets
// ZANDO_WON) when the game ended above it after a deal made today.
void SAVEDATA();
// During a game: stores the caller's money and turns (and the day) without touching the best
// amount or ZANDO_WON, so that a dropped line keeps what was lost. Does nothing until READDATA
// has set the game's money and turns from the caller's record (or made a new record).
void SAVEPROGRESS();

// One call per caller name at a time: a lock on the caller's byte of the names lock file
// (players.dat.names beside the players file) held until the program ends, taken before the
// caller's record is read. kInUse when another node holds that name now; an I/O error on the
// lock file ends the call.
inline constexpr const char* NAMES_LOCK_SUFFIX = ".names";
enum class NameLockResult { kHeld, kInUse };
NameLockResult LOCKCALLERNAME();
// The byte of the names lock file a name locks.
uint64_t name_lock_key(std::string_view name);

// The file's bytes for a table, and a table from the file's bytes (false when fewer than
// 13,550 bytes; more are ignored).
std::string encode_players(const PLAYERARRAY& table);
bool decode_players(std::string_view bytes, PLAYERARRAY& table);
// The file's format: 13,550 bytes; a directory without the file starts from a table of free
// records dated 0.
const TableFormat<PLAYERARRAY>& players_format();

// Frees every record as the first call of a new month does: names "nobody", money, turns and
// best amount 0; the dates stay, so that the month counts as begun.
void free_players(PLAYERARRAY& table);

// Back to the load state (tests).
void reset_players();

}  // namespace zando
