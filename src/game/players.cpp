// The players file and the daily turns: reading the table at a game's start, the day and month
// rules that decide the caller's money and turns, the greeting of a returning caller, and the
// saves. Each save is one locked read-change-write cycle of the whole file, so that callers on
// other nodes never lose each other's records, and a crash leaves the old file or the new one.
#include "game/players.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "doorstate/date.h"
#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "game/name_lock.h"
#include "platform/file_errors.h"
#include "platform/files.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {

namespace {

constexpr const char* kShortFile = "shorter than its 50 records (13,550 bytes)";

// What a save re-checks under the lock before it frees every record.
enum class Clear { kNone, kIfNoFile, kIfFirstInMonth };

struct PlayersState {
  PLAYERARRAY user;
  uint8_t curuser = 0;
  bool newdatafile = false;
  Clear pending_clear = Clear::kNone;  // set by INITPLAYERDATA for its save
  bool pending_renewal = false;        // set by NEWPLAYER: the record starts over
};

// A save puts an earlier SAVEPROGRESS_AFTER_ANSWER's save in its own place.
void no_save_due() {
  hooks().after_answer = nullptr;
}

PlayersState& S() {
  static PlayersState s;
  return s;
}

bool is_free(const PLAYER& p) {
  return p.NAME == FREE_PLAYER;
}

auto date_of(const PLAYER& p) {
  return std::make_tuple(p.YEAR, p.MONTH, p.DAY);
}

int find_by_name(const PLAYERARRAY& t, std::string_view name) {
  for (int i = 1; i <= MAXPLAYERS; ++i) {
    if (t[i].NAME == name) return i;
  }
  return 0;
}

// The record a new caller gets: the lowest free one; when all are in use, the one whose last
// day played is the oldest (the lowest on a tie), so that nothing is written outside the table.
int next_user(const PLAYERARRAY& t) {
  int oldest = 1;
  for (int i = 1; i <= MAXPLAYERS; ++i) {
    if (is_free(t[i])) return i;
    if (date_of(t[i]) < date_of(t[oldest])) oldest = i;
  }
  return oldest;
}

// The caller's record in a table read under the lock: the one this node chose while it still
// bears the caller's name, else theirs by name, else the chosen one if it is free, else the
// next one a new caller would get.
int resolve(const PLAYERARRAY& t, std::string_view name, int chosen) {
  const bool in_table = chosen >= 1 && chosen <= MAXPLAYERS;
  if (in_table && t[chosen].NAME == name) return chosen;
  if (int i = find_by_name(t, name)) return i;
  if (in_table && is_free(t[chosen])) return chosen;
  return next_user(t);
}

void free_all(PLAYERARRAY& t) {
  for (PLAYER& p : t.rec) {
    p.NAME = FREE_PLAYER;
    p.SCORE = 0;
    p.TURNS = 0;
    p.HISCORE = 0;  // the date fields keep what they held
  }
}

bool month_seen(const PLAYERARRAY& t, uint16_t month) {
  return std::any_of(t.rec.begin(), t.rec.end(), [&](const PLAYER& p) { return p.MONTH == month; });
}

// The players file as the game reads it: the first 50 records of a longer file are the table.
DataFile game_file() {
  return {players_path(), PLAYERS_FILE_BYTES};
}

// The file as it is now; a file that cannot be read or is short ends the program with the
// I/O error, as any unexpected file error does.
void load_table(PLAYERARRAY& t) {
  const DataFile file = game_file();
  const TableRead<PLAYERARRAY> read = read_table(file, players_format());
  end_on_failure(read, file.path, kShortFile);
  t = read.table;
}

// Puts `rec` in place as its caller's record (see resolve), keeping the best amount the file
// holds for that caller when asked; gives the record's number.
int put_in_place(PLAYERARRAY& t, const PLAYER& rec, int chosen, bool keep_best) {
  const int index = resolve(t, rec.NAME.str(), chosen);
  PLAYER r = rec;
  if (keep_best && t[index].NAME == rec.NAME.str())
    r.HISCORE = std::max(r.HISCORE, t[index].HISCORE);
  t[index] = r;
  return index;
}

// A save another node may make for this one while it waits its turn: the record this node
// chose, then the record; made as put_in_place with the best amount kept.
std::string progress_request(const PLAYER& rec, int chosen) {
  return static_cast<char>(chosen) + encode_player(rec);
}

// Makes the waiting nodes' saves, in their order, until one cannot be read.
void make_waiting_saves(PLAYERARRAY& t, Carrying& carrying) {
  carrying.results.assign(carrying.waiting.size(), -1);
  for (std::size_t i = 0; i < carrying.waiting.size(); ++i) {
    const std::string& w = carrying.waiting[i];
    if (w.size() != 1 + PLAYER_BYTES) return;
    const PLAYER rec = decode_player(std::string_view(w).substr(1));
    if (rec.NAME == FREE_PLAYER || rec.NAME.str().empty()) return;
    carrying.results[i] = put_in_place(t, rec, static_cast<uint8_t>(w[0]), true);
  }
}

// One locked cycle: re-read, free every record if the pending condition still holds, put this
// caller's record in place, write the whole file, with the saves of the nodes waiting behind
// this one. A progress save may instead be made by the node before this one (its result is
// then the record's number). The table in memory becomes the file's.
void commit(const PLAYER& mine, Clear clear, bool keep_best, bool progress = false) {
  PlayersState& s = S();
  const Date d = today();
  int index = 0;
  const DataFile file = game_file();
  Carrying carrying;
  if (progress) {
    carrying.request = progress_request(mine, s.curuser);
    carrying.known_result = s.curuser;
  }
  const TableCycle<PLAYERARRAY> c = update_table<PLAYERARRAY>(
      file, players_format(),
      [&](PLAYERARRAY& t, bool exists) {
        if (carrying.carried_result >= 0) {
          index = carrying.carried_result;
          return false;
        }
        if (exists && clear == Clear::kIfFirstInMonth) players_start_month(t, d.month);
        // kIfNoFile: a file another node has made meanwhile is kept as it is.
        index = put_in_place(t, mine, s.curuser, keep_best);
        make_waiting_saves(t, carrying);
        return true;
      },
      {}, &carrying);
  if (c.file.ok() && carrying.carried_result >= 0 &&
      carrying.carried_result == carrying.known_result) {
    // Carried into the record this node chose: the record there is the one it sent, which is
    // this node's own (only this node saves its caller, so the best amount it sent is the
    // file's), and nothing else of the table is used before the next save reads the file.
    return;
  }
  if (c.damaged) end_on_file_error(platform::kDosReadFault, file.path, "read", kShortFile);
  // Every other failure of the cycle is reported as the update it was.
  if (!c.file.ok()) end_on_file_error(c.file.code, file.path, "update");
  s.user = c.table;
  s.curuser = static_cast<uint8_t>(index);
}

void greet(std::string_view middle) {
  GameState& g = game();
  SENDSTRING("Welcome back ", false);
  SENDSTRING(cat255(door().ZEB_USERNAME.str(), "!"), true);
  SENDSTRING(middle, false);
  // A count above the day's allowance (the setting was lowered) shows as none left.
  int left = std::max(0, g.MAXTURNS - g.TURNS);
  SENDSTRING(cat255(INTSTR(left, 0), " turns and $"), false);
  SENDSTRING(INTSTR(PLAYERPOINTS(), 0), true);
  SENDSTRING("", true);
  SENDSTRING("Press ENTER to begin!", false);
  READPORTKEY();
}

}  // namespace

PLAYERARRAY& USER() {
  return S().user;
}
uint8_t& CURUSER() {
  return S().curuser;
}
bool& NEWDATAFILE() {
  return S().newdatafile;
}

void free_players(PLAYERARRAY& table) {
  free_all(table);
}

bool players_start_month(PLAYERARRAY& table, uint16_t month) {
  if (month_seen(table, month)) return false;
  free_all(table);
  return true;
}

void READDATA() {
  PlayersState& s = S();
  s.newdatafile = false;
  std::string path = players_path();
  if (platform::path_kind(path) == platform::PathKind::kMissing) {
    // The file is made whole by the first save below; an empty one is never left for others.
    s.newdatafile = true;
    s.curuser = 0;
  } else {
    load_table(s.user);
    ASSIGNDATA();
  }
  if (s.newdatafile) {
    s.curuser = 1;
    INITPLAYERDATA();
    NEWPLAYER();
  }
}

void ASSIGNDATA() {
  PlayersState& s = S();
  GameState& g = game();
  const int nextuser = next_user(s.user);
  const Date d = today();
  const int x = find_by_name(s.user, door().ZEB_USERNAME.str());
  if (x == 0) {
    s.curuser = static_cast<uint8_t>(nextuser);
    NEWPLAYER();  // a new caller is not greeted
    return;
  }
  // The record is made the caller's (so that a dropped call saves into it) only once the game's
  // money and turns are the record's: before, they are a new game's start.
  PLAYER& p = s.user[x];
  std::string_view middle = "You have ";
  if (p.DAY == d.day && p.MONTH == d.month) {
    // Played today (the year is not compared).
    PLAYERPOINTS() = p.SCORE;
    g.TURNS = p.TURNS;
    s.curuser = static_cast<uint8_t>(x);
    middle = "You have already played today. You have ";
  } else if (p.MONTH == d.month) {
    // A new day of the same month: the money stays, the turns start again.
    p.YEAR = d.year;
    p.MONTH = d.month;
    p.DAY = d.day;
    PLAYERPOINTS() = p.SCORE < 1 ? g.FIRSTAMOUNT : p.SCORE;
    p.TURNS = g.TURNS;
    s.curuser = static_cast<uint8_t>(x);
  } else {
    // A new month for this caller, who starts afresh; the first such caller frees every record.
    s.curuser = static_cast<uint8_t>(x);
    if (!month_seen(s.user, d.month)) INITPLAYERDATA();
    NEWPLAYER();
  }
  // Drawn only now: a call dropped while the greeting is sent saves what the caller had.
  PORTWINDOW(1, 1, 80, 25);
  CLRPORTSCR();
  PORTCOLOR(2, 1);
  greet(middle);
}

void NEWPLAYER() {
  PlayersState& s = S();
  const Date d = today();
  PLAYER& p = s.user[s.curuser];
  p.NAME = door().ZEB_USERNAME.str();
  p.HISCORE = 0;
  p.SCORE = PLAYERPOINTS();
  p.TURNS = game().TURNS;
  p.YEAR = d.year;
  p.MONTH = d.month;
  p.DAY = d.day;
  s.pending_renewal = true;
  SAVEDATA();
}

void INITPLAYERDATA() {
  PlayersState& s = S();
  free_all(s.user);
  // Saved by NEWPLAYER, which always follows: one save frees every record (if the condition
  // still holds under the lock) and writes the caller's new one.
  s.pending_clear = s.newdatafile ? Clear::kIfNoFile : Clear::kIfFirstInMonth;
}

void SAVEDATA() {
  PlayersState& s = S();
  no_save_due();
  const Clear clear = std::exchange(s.pending_clear, Clear::kNone);
  const bool renewal = std::exchange(s.pending_renewal, false);
  if (s.curuser == 0) return;
  GameState& g = game();
  PLAYER& p = s.user[s.curuser];
  p.NAME = door().ZEB_USERNAME.str();
  p.SCORE = PLAYERPOINTS();
  p.TURNS = g.TURNS;
  if (p.HISCORE < PLAYERPOINTS() && g.TURNS > 0) {
    p.HISCORE = PLAYERPOINTS();
    g.ZANDO_WON = true;
  }
  commit(p, clear, !renewal);
}

void SAVEPROGRESS() {
  PlayersState& s = S();
  no_save_due();
  if (s.curuser == 0) return;
  PLAYER& p = s.user[s.curuser];
  p.NAME = door().ZEB_USERNAME.str();
  p.SCORE = PLAYERPOINTS();
  p.TURNS = game().TURNS;
  commit(p, Clear::kNone, true, true);
}

void SAVEPROGRESS_AFTER_ANSWER() {
  hooks().after_answer = [] { SAVEPROGRESS(); };
}

void reset_players() {
  S() = PlayersState{};
  release_name_lock();
}

}  // namespace zando
