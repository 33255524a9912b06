// players.dat: any bytes as the file's contents. Either the table alone is decoded and encoded
// again (a valid file must come back byte for byte), or a whole game's use of the file is
// played: read at a game's start for a caller of any name on any date, then a progress save
// and the final save. No caller's record may be lost or damaged by another caller's game, and
// the file is always left whole: as it was, or 50 records of 271 bytes.
#include <algorithm>
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "game/players.h"
#include "harness.h"
#include "support/support_state.h"

namespace {

using zando::fuzz::Input;

bool same(const zando::PLAYER& a, const zando::PLAYER& b) {
  return a.NAME.str() == b.NAME.str() && a.HISCORE == b.HISCORE && a.SCORE == b.SCORE &&
         a.TURNS == b.TURNS && a.YEAR == b.YEAR && a.MONTH == b.MONTH && a.DAY == b.DAY;
}

bool freed_from(const zando::PLAYER& now, const zando::PLAYER& was) {
  return now.NAME == zando::FREE_PLAYER && now.HISCORE == 0 && now.SCORE == 0 && now.TURNS == 0 &&
         now.YEAR == was.YEAR && now.MONTH == was.MONTH && now.DAY == was.DAY;
}

// Name bytes past each record's length are all zero, as the door writes them.
bool canonical(std::string_view bytes) {
  for (std::size_t r = 0; r < zando::MAXPLAYERS; ++r) {
    const std::size_t at = r * zando::PLAYER_BYTES;
    const std::size_t len = static_cast<uint8_t>(bytes[at]);
    for (std::size_t i = 1 + len; i < 256; ++i) {
      if (bytes[at + i] != '\0') return false;
    }
  }
  return true;
}

void table_round_trip(std::string bytes, bool pad) {
  using namespace zando;
  if (pad && bytes.size() < PLAYERS_FILE_BYTES) bytes.resize(PLAYERS_FILE_BYTES, '\0');
  PLAYERARRAY t;
  const bool ok = decode_players(bytes, t);
  FUZZ_CHECK(ok == (bytes.size() >= PLAYERS_FILE_BYTES), "a short file decoded or a whole one not");
  if (!ok) return;
  const std::string once = encode_players(t);
  FUZZ_CHECK(once.size() == PLAYERS_FILE_BYTES, "encoded table of the wrong size");
  PLAYERARRAY again;
  FUZZ_CHECK(decode_players(once, again), "the door's own file does not decode");
  for (int i = 1; i <= MAXPLAYERS; ++i) FUZZ_CHECK(same(t[i], again[i]), "record changed");
  if (canonical(bytes)) {
    FUZZ_CHECK(once == std::string_view(bytes).substr(0, PLAYERS_FILE_BYTES),
               "a valid file does not come back byte for byte");
  }
}

void whole_game(Input& in) {
  using namespace zando;
  fuzz::Door run;
  DoorState& d = door();
  GameState& g = game();
  auto& line = run.host.remote();
  d.ZEB_USERNAME = in.until('\0').substr(0, 60);
  d.ZEB_USENAME = true;
  auto& clock = run.host.clock.time;
  clock.year = 1980 + in.byte();
  clock.month = 1 + in.byte() % 12;
  clock.day = 1 + in.byte() % 31;
  g.MAXTURNS = in.byte();
  g.FIRSTAMOUNT = static_cast<int16_t>(1 + in.u16() % 32767);
  g.TURNS = 0;
  PLAYERPOINTS() = g.FIRSTAMOUNT;
  const uint8_t played = in.byte();
  const int32_t money = in.i32();
  const bool file_exists = !in.flag();
  // The greeting of a returning caller waits for a key.
  for (int i = 1; i <= 3; ++i) line.type("\r", run.host.clock.ticks + 20 * i);

  const std::string before(in.rest());
  PLAYERARRAY was;
  const bool was_whole = decode_players(before, was);
  if (file_exists) fuzz::write_file(USERFILE, before);

  int code = -1;
  try {
    READDATA();
    g.TURNS = played;
    PLAYERPOINTS() = money;
    SAVEPROGRESS();
    SAVEDATA();
  } catch (const ProgramEnd& e) {
    code = e.code;
  }

  const auto after = fuzz::read_file(USERFILE);
  if (code > 0) {
    // An error ends the door before anything is written.
    FUZZ_CHECK(file_exists == after.has_value() && (!after || *after == before),
               "a failed start changed players.dat");
    return;
  }
  FUZZ_CHECK(after.has_value(), "no players.dat after a game");
  if (file_exists && *after == before) return;  // nothing needed saving before a time-out
  FUZZ_CHECK(after->size() == PLAYERS_FILE_BYTES,
             "players.dat of " + std::to_string(after->size()) + " bytes");
  PLAYERARRAY now;
  FUZZ_CHECK(decode_players(*after, now), "players.dat does not decode");
  if (code == 0) return;  // timed out in the greeting: the saves did not all run

  const int me = CURUSER();
  FUZZ_CHECK(me >= 1 && me <= MAXPLAYERS, "no record chosen");
  FUZZ_CHECK(now[me].NAME.str() == d.ZEB_USERNAME.str(), "the caller's record has another name");
  FUZZ_CHECK(now[me].SCORE == money && now[me].TURNS == played, "the caller's money or turns lost");
  if (!file_exists || !was_whole) return;
  // Every other caller's record is as it was, or freed by a new month's first game.
  for (int i = 1; i <= MAXPLAYERS; ++i) {
    if (i == me) continue;
    FUZZ_CHECK(same(now[i], was[i]) || freed_from(now[i], was[i]),
               "record " + std::to_string(i) + " of another caller changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.byte();
  if (mode & 1) {
    whole_game(in);
  } else {
    table_round_trip(std::string(in.rest()), mode & 2);
  }
  return 0;
}
