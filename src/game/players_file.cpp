// The players file's bytes and the table they hold.
#include "game/players_file.h"

#include "terminal/fileutil.h"
#include "terminal/little_endian.h"

namespace zando {

// Converts the player table to and from packed bytes, one fixed-size record after another.
// append_player sets the field order and decode_player reads it back by fixed offsets, so a layout
// change must touch both and PLAYER_BYTES. players_format bundles the whole-table conversions with
// the size and the starting table.
std::string players_path() {
  return find_any_case(USERFILE);
}

namespace {

void append_player(std::string& out, const PLAYER& p) {
  const std::string& name = p.NAME.str();
  out.push_back(static_cast<char>(name.size()));
  out.append(name);
  // Keeps HISCORE at offset 256 for any name: "nobody" takes 1 + 6 + 249 bytes. A name over 255
  // would wrap the subtraction.
  out.append(255 - name.size(), '\0');
  put32(out, static_cast<uint32_t>(p.HISCORE));
  put32(out, static_cast<uint32_t>(p.SCORE));
  out.push_back(static_cast<char>(p.TURNS));
  put16(out, p.YEAR);
  put16(out, p.MONTH);
  put16(out, p.DAY);
}

}  // namespace

std::string encode_player(const PLAYER& p) {
  std::string out;
  out.reserve(PLAYER_BYTES);
  append_player(out, p);
  return out;
}

PLAYER decode_player(std::string_view bytes) {
  PLAYER p;
  // Where char is signed, a length of 200 would go negative without the cast and substr would run
  // on into the scores.
  p.NAME = bytes.substr(1, static_cast<uint8_t>(bytes[0]));
  p.HISCORE = static_cast<int32_t>(get32(bytes, 256));
  p.SCORE = static_cast<int32_t>(get32(bytes, 260));
  p.TURNS = static_cast<uint8_t>(bytes[264]);
  p.YEAR = get16(bytes, 265);
  p.MONTH = get16(bytes, 267);
  p.DAY = get16(bytes, 269);
  return p;
}

std::string encode_players(const PLAYERARRAY& table) {
  std::string out;
  out.reserve(PLAYERS_FILE_BYTES);
  for (const PLAYER& p : table.rec) append_player(out, p);
  return out;
}

bool decode_players(std::string_view bytes, PLAYERARRAY& table) {
  // Tested before the loop, so short input leaves table unchanged.
  if (bytes.size() < PLAYERS_FILE_BYTES) return false;
  std::size_t at = 0;
  for (PLAYER& p : table.rec) {
    p = decode_player(bytes.substr(at, PLAYER_BYTES));
    at += PLAYER_BYTES;
  }
  return true;
}

const TableFormat<PLAYERARRAY>& players_format() {
  static const TableFormat<PLAYERARRAY> format{
      PLAYERS_FILE_BYTES,
      [](std::string_view bytes) {
        PLAYERARRAY table;
        decode_players(bytes, table);
        return table;
      },
      encode_players, PLAYERARRAY{},  // all free, dates 0
  };
  return format;
}

}  // namespace zando
