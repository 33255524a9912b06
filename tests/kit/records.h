// The door's two stored formats, laid out byte by byte from their descriptions and read back
// the same way, independently of the door's own encoder: the players file (players.dat) and the
// hall-of-fame list (zandohi.DAT). Numbers are little-endian without gaps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zando::testing {

// `v` as `n` bytes, least significant first, and the number in the n bytes at `p`.
std::string le(uint32_t v, int n);
uint32_t from_le(const unsigned char* p, int n);

// The local date, as the door stamps its files.
struct LocalDate {
  int year, month, day;
};
LocalDate local_today();
// A day of last month (the 20th).
LocalDate day_last_month();

// ---- players.dat: 50 records of 271 bytes ----

// A record: the name (a length byte and 255 bytes), the best amount and the money (signed
// 32-bit), the turns used (8-bit) and the day played (year, month, day; 16-bit). A free record
// is named "nobody".
struct PlayerRecord {
  std::string name = "nobody";
  int32_t best = 0;
  int32_t money = 0;
  uint8_t turns = 0;
  uint16_t year = 0, month = 0, day = 0;
  // The 255 bytes after the length byte when they are not just the name (zero-filled).
  std::string name_bytes = "";
};
inline constexpr std::size_t kPlayerRecordSize = 271;
inline constexpr int kPlayerRecords = 50;

std::string encode_player_record(const PlayerRecord& r);
// Fifty records: those given, then free ones dated 0.
std::string encode_player_file(const std::vector<PlayerRecord>& records);
// All 50 records; empty when the file is shorter than 13,550 bytes.
std::vector<PlayerRecord> decode_player_file(std::string_view bytes);
// The record of that name, or nullptr.
const PlayerRecord* find_player(const std::vector<PlayerRecord>& records, std::string_view name);
// A caller's record, last played on `d`.
PlayerRecord played(const std::string& name, int32_t best, int32_t money, int turns, LocalDate d);

// ---- zandohi.DAT: 14 slots of 51 bytes ----

// A slot: the name (a length byte and 40 bytes), the score (signed 32-bit), and the date as
// month, day and year (16-bit).
struct HofEntry {
  std::string name;
  int32_t score = 0;
  uint16_t month = 0, day = 0, year = 0;
  // The 40 bytes after the length byte when they are not just the name (zero-filled).
  std::string name_bytes = "";
  // The length byte when it is not the name's length (-1).
  int length = -1;
};
inline constexpr std::size_t kHallSize = 714;

// Slots 1..10 this month, 11..13 last month's top three, 14 the all-time best; [0] is unused.
using Hall = std::array<HofEntry, 15>;

std::string encode_hall(const Hall& hall);
// An empty list when the file is shorter than 714 bytes; a length byte over 40 reads 40.
Hall decode_hall(std::string_view bytes);
// An entry dated `d`.
HofEntry dated(const std::string& name, int32_t score, LocalDate d);

}  // namespace zando::testing
