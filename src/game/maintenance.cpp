// The sysop's maintenance commands. Each is one locked cycle over a data file, the same cycle a
// node's save makes: take the file's lock (waiting at most as long as a save waits), read the
// file as it is now, check it is whole, apply the change, replace the file through a flushed
// temporary file. A file of the wrong size is reported and left exactly as it is.
#include "game/maintenance.h"

#include <cstdio>
#include <functional>
#include <tuple>

#include "doorstate/door_state.h"
#include "game/players.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "support/doorlib.h"
#include "support/endgame.h"
#include "terminal/fileutil.h"

namespace zando {
namespace {

// As long as a node's save waits for another node's.
constexpr int kLockWaitMs = 10'000;

constexpr int kNoSuchPlayer = 2;
constexpr int kDamaged = 100;  // the game's own exit code for a damaged data file
constexpr int kUsage = 255;

enum class Command { kPlayers, kRemovePlayer, kNewMonth, kHallOfFame };

struct Request {
  Command command;
  std::string name;  // --remove-player
};

void print(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

int refuse(int code, const std::string& message) {
  print(stderr, "zando: " + message + "\n");
  return code;
}

// What went wrong with a file, from the DOS-style number of a failed cycle.
std::string failure(uint16_t rc) {
  switch (rc) {
    case 5:
      return "access denied, or another node held its lock for ten seconds; nothing was changed";
    case 101:
      return "could not be written (disk full?); nothing was changed";
    default:
      return "error " + std::to_string(rc) + "; nothing was changed";
  }
}

struct Date {
  int year, month, day;
};

Date today() {
  const platform::LocalTime t = platform::host().clock->local_time();
  return {t.year, t.month, t.day};
}

std::string two(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

std::string date_text(int year, int month, int day) {
  return std::to_string(year) + "-" + two(month) + "-" + two(day);
}

// A name as the sysop's terminal should show it: the PC glyph of every byte, control bytes
// as "?" so that a name can never move the cursor or change the terminal's settings.
std::string shown_name(std::string_view name, std::size_t& width) {
  std::string out;
  width = 0;
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else {
      out += platform::cp437_to_utf8(b);
    }
    ++width;
  }
  return out;
}

std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// ---- The players file ----

struct PlayersCycle {
  bool missing = false;
  bool damaged = false;
  std::size_t damaged_size = 0;
  uint16_t rc = 0;
};

// One locked cycle over players.dat: `change` sees the whole table and returns true to have it
// written back. A missing or damaged file is never passed to it (one byte past the format is
// read, so that a longer file shows as damaged instead of being cut).
PlayersCycle players_cycle(const std::function<bool(PLAYERARRAY&)>& change) {
  PlayersCycle out;
  const std::string path = find_any_case(USERFILE);
  // Run in a directory without a players file, a command leaves no lock file behind either.
  if (platform::path_kind(path) == platform::PathKind::kMissing) {
    out.missing = true;
    return out;
  }
  out.rc =
      update_file(path, PLAYERS_FILE_BYTES + 1, kLockWaitMs, [&](std::string& bytes, bool exists) {
        if (!exists) {
          out.missing = true;
          return false;
        }
        PLAYERARRAY table;
        if (bytes.size() != PLAYERS_FILE_BYTES || !decode_players(bytes, table)) {
          out.damaged = true;
          out.damaged_size = bytes.size();
          return false;
        }
        if (!change(table)) return false;
        bytes = encode_players(table);
        return true;
      });
  return out;
}

// The refusal for a failed players cycle, or nothing when it went through.
std::optional<int> players_refusal(const PlayersCycle& c) {
  if (c.damaged) {
    return refuse(kDamaged, std::string(USERFILE) + " is damaged (" +
                                std::to_string(c.damaged_size) +
                                " bytes, not 13550); nothing was changed");
  }
  if (c.rc != 0) return refuse(c.rc, std::string(USERFILE) + ": " + failure(c.rc));
  return std::nullopt;
}

int list_players() {
  PLAYERARRAY table;
  const PlayersCycle c = players_cycle([&](PLAYERARRAY& now) {
    table = now;
    return false;
  });
  if (auto refusal = players_refusal(c)) return *refusal;
  if (c.missing) {
    print(stdout, "No players file (" + std::string(USERFILE) + ") here yet.\n");
    return 0;
  }
  const Date t = today();
  std::string out = "Name" + std::string(22, ' ') + " " + right("Money", 10) + " " +
                    right("Today", 6) + " " + right("Best", 10) + "  Last played\n";
  int used = 0;
  for (const PLAYER& p : table.rec) {
    if (p.NAME == FREE_PLAYER) continue;
    ++used;
    std::size_t width = 0;
    std::string name = shown_name(p.NAME.str(), width);
    if (width < 26) name += std::string(26 - width, ' ');
    // Turns count for the day they were used on; the game compares the day and month.
    const bool played_today = p.DAY == t.day && p.MONTH == t.month;
    out += name + " " + right(std::to_string(p.SCORE), 10) + " " +
           right(std::to_string(played_today ? p.TURNS : 0), 6) + " " +
           right(std::to_string(p.HISCORE), 10) + "  " + date_text(p.YEAR, p.MONTH, p.DAY) + "\n";
  }
  out += std::to_string(used) + " of " + std::to_string(MAXPLAYERS) + " records in use.\n";
  print(stdout, out);
  return 0;
}

int remove_player(const std::string& name) {
  int removed = 0;
  const PlayersCycle c = players_cycle([&](PLAYERARRAY& now) {
    for (PLAYER& p : now.rec) {
      if (p.NAME != name) continue;
      // Freed as a new month frees a record; the date stays with the record.
      const PLAYER kept = p;
      p = PLAYER{};
      std::tie(p.YEAR, p.MONTH, p.DAY) = std::tie(kept.YEAR, kept.MONTH, kept.DAY);
      ++removed;
    }
    return removed > 0;
  });
  if (auto refusal = players_refusal(c)) return *refusal;
  if (removed == 0) {
    return refuse(kNoSuchPlayer, "no player named \"" + name + "\" in " + USERFILE +
                                     " (names must match exactly; zando --players lists them)");
  }
  print(stdout, "Removed \"" + name + "\" from " + USERFILE + ".\n");
  return 0;
}

// ---- The hall of fame ----

std::string hof_data_path() {
  return find_any_case(door().ZEB_GAMEDIR.str() + DATHOF().str());
}

std::string hof_text_path() {
  return door().ZEB_GAMEDIR.str() + TXTHOF().str();
}

struct HofCycle {
  bool missing = false;
  std::size_t damaged_size = 0;
  bool damaged = false;
  uint16_t rc = 0;
};

// One locked cycle over zandohi.DAT, as players_cycle; the list is in rank order.
HofCycle hof_cycle(const std::function<bool(HOFLIST&)>& change) {
  HofCycle out;
  const std::string path = hof_data_path();
  if (platform::path_kind(path) == platform::PathKind::kMissing) {
    out.missing = true;
    return out;
  }
  out.rc = update_file(path, HOF_FILE_BYTES + 1, kLockWaitMs, [&](std::string& bytes, bool exists) {
    if (!exists) {
      out.missing = true;
      return false;
    }
    if (bytes.size() != HOF_FILE_BYTES) {
      out.damaged = true;
      out.damaged_size = bytes.size();
      return false;
    }
    HOFLIST list = hof_decode(bytes);
    hof_sort(list, ZEBS_HIGHSCORE);
    if (!change(list)) return false;
    bytes = hof_encode(list);
    return true;
  });
  return out;
}

std::optional<int> hof_refusal(const HofCycle& c) {
  const std::string name = DATHOF().str();
  if (c.damaged) {
    return refuse(kDamaged, name + " is damaged (" + std::to_string(c.damaged_size) +
                                " bytes, not 714); nothing was changed");
  }
  if (c.rc != 0) return refuse(c.rc, name + ": " + failure(c.rc));
  return std::nullopt;
}

std::string bulletin(const HOFLIST& list) {
  return hof_text(list, bbs_name(), DOORNAME(), HOF_TITLE);
}

int print_hall_of_fame() {
  const Date t = today();
  HOFLIST list = hof_new(HofDate{static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                                 static_cast<uint16_t>(t.day)});
  const HofCycle c = hof_cycle([&](HOFLIST& now) {
    list = now;
    return false;
  });
  if (auto refusal = hof_refusal(c)) return *refusal;
  print(stdout, bulletin(list));
  return 0;
}

int new_month() {
  // Both files are checked first, so that a damaged one stops the command before either
  // file is changed.
  if (auto refusal = hof_refusal(hof_cycle([](HOFLIST&) { return false; }))) return *refusal;
  if (auto refusal = players_refusal(players_cycle([](PLAYERARRAY&) { return false; }))) {
    return *refusal;
  }
  const PlayersCycle pc = players_cycle([](PLAYERARRAY& now) {
    free_players(now);
    return true;
  });
  if (auto refusal = players_refusal(pc)) return *refusal;
  print(stdout, pc.missing ? "No players file here yet.\n"
                           : "Every record of " + std::string(USERFILE) + " is free.\n");

  const Date t = today();
  const HofDate start{static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                      static_cast<uint16_t>(t.day)};
  uint16_t text_rc = 0;
  bool rolled = false;
  const HofCycle hc = hof_cycle([&](HOFLIST& now) {
    // A month without an entry has nothing to move: last month's top three stay.
    if (now[1].HOFSCORE <= 0) return false;
    hof_rollover(now, start);
    rolled = true;
    // The bulletin follows the list, written under the same lock as a game's end writes it.
    text_rc = replace_file(hof_text_path(), bulletin(now));
    return true;
  });
  if (auto refusal = hof_refusal(hc)) return *refusal;
  if (hc.missing || !rolled) {
    print(stdout, "This month's hall of fame is empty already.\n");
    return 0;
  }
  if (text_rc != 0) {
    // The month was started afresh all the same; only the bulletin lags behind.
    return refuse(text_rc, "the month was started afresh, but " + hof_text_path() +
                               " could not be rewritten (error " + std::to_string(text_rc) +
                               "); zando --hall-of-fame prints it");
  }
  print(stdout,
        "This month's hall of fame is empty; its top three are now last month's; the all-time "
        "best stays.\n");
  return 0;
}

std::optional<Request> parse(const std::string& arg) {
  if (arg == "--players") return Request{Command::kPlayers, ""};
  if (arg == "--new-month") return Request{Command::kNewMonth, ""};
  if (arg == "--hall-of-fame") return Request{Command::kHallOfFame, ""};
  if (arg == "--remove-player" || arg.starts_with("--remove-player=")) {
    return Request{Command::kRemovePlayer, arg.size() > 16 ? arg.substr(16) : ""};
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> run_maintenance(const std::vector<std::string>& args) {
  std::optional<Request> request;
  std::string given;
  for (const std::string& a : args) {
    if (request) break;
    request = parse(a);
    given = a;
  }
  if (!request) return std::nullopt;
  if (args.size() != 1) {
    return refuse(kUsage,
                  given + " takes no other argument; run one maintenance command at a time");
  }
  switch (request->command) {
    case Command::kPlayers:
      return list_players();
    case Command::kRemovePlayer:
      if (request->name.empty()) return refuse(kUsage, "--remove-player=NAME needs a name");
      if (request->name == FREE_PLAYER) {
        return refuse(kUsage, std::string("\"") + FREE_PLAYER + "\" marks a free record");
      }
      return remove_player(request->name);
    case Command::kNewMonth:
      return new_month();
    case Command::kHallOfFame:
      return print_hall_of_fame();
  }
  return std::nullopt;
}

}  // namespace zando
