// The sysop's maintenance commands. Each is one locked cycle over a data file, the same cycle a
// node's save makes (data_file.h): take the file's lock (waiting at most as long as a save
// waits), read the file as it is now, check it is whole, apply the change, replace the file
// through a flushed temporary file. A file of the wrong size is reported and left exactly as it
// is. A command that changes records first holds the names of those records as a call holds
// its caller's (name_lock.h), and is refused while a call holds one of them: that call's next
// save would undo the change.
#include "game/maintenance.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

#include "doorstate/date.h"
#include "doorstate/door_state.h"
#include "game/game_state.h"
#include "game/name_lock.h"
#include "game/players.h"
#include "platform/cp437.h"
#include "platform/file_errors.h"
#include "platform/files.h"
#include "support/doorlib.h"
#include "support/hof_bulletin.h"
#include "support/hof_file.h"
#include "support/support_state.h"
#include "terminal/data_file.h"

namespace zando {
namespace {

constexpr int kNoSuchPlayer = 2;
// A call holds a name the command would change: no other end of the door has this code (it is
// "try again later" to a shell script).
constexpr int kCallerPlaying = 75;
constexpr int kDamaged = 100;  // the game's own exit code for a damaged data file
constexpr int kUsage = 255;

constexpr std::string_view kRemovePlayer = "--remove-player";
constexpr std::string_view kRemovePlayerNamed = "--remove-player=";
constexpr std::string_view kForce = "--force";

enum class Command { kPlayers, kRemovePlayer, kNewMonth, kHallOfFame };

struct Request {
  Command command;
  std::string name;    // --remove-player
  bool force = false;  // --new-month --force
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
    case platform::kDosAccessDenied:
      static_assert(kLockWaitMs == 10'000, "the refusal tells the sysop how long a cycle waits");
      return "access denied, or another node held its lock for ten seconds; nothing was changed";
    case platform::kDosWriteFault:
      return "could not be written (disk full?); nothing was changed";
    default:
      return "error " + std::to_string(rc) + "; nothing was changed";
  }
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

// ---- One cycle over a data file ----

// A command reads one byte past the format, so that a longer file shows as damaged instead of
// being cut. Run in a directory without the file, it leaves no lock file behind either: the
// cycle comes back with nothing found. A missing or damaged file never reaches `change`.
template <class Cycle, class Table>
Cycle cycle_over(
    const std::string& path, std::size_t format_bytes, const std::function<bool(Table&)>& change,
    const std::function<Cycle(const DataFile&, const std::function<bool(Table&, bool)>&)>& run) {
  if (platform::path_kind(path) == platform::PathKind::kMissing) return Cycle{};
  return run({path, format_bytes + 1},
             [&](Table& table, bool existed) { return existed && change(table); });
}

// The refusal for a failed cycle over the file `name`, or nothing when it went through.
std::optional<int> refusal(const TableState& c, std::string_view name, std::size_t format_bytes) {
  const std::string file(name);
  if (c.damaged) {
    return refuse(kDamaged, file + " is damaged (" + std::to_string(c.found) + " bytes, not " +
                                std::to_string(format_bytes) + "); nothing was changed");
  }
  if (!c.file.ok()) return refuse(c.file.code, file + ": " + failure(c.file.code));
  return std::nullopt;
}

// ---- The players file ----

TableCycle<PLAYERARRAY> players_cycle(const std::function<bool(PLAYERARRAY&)>& change) {
  return cycle_over<TableCycle<PLAYERARRAY>, PLAYERARRAY>(
      players_path(), PLAYERS_FILE_BYTES, change,
      [](const DataFile& file, const std::function<bool(PLAYERARRAY&, bool)>& in_cycle) {
        return update_table<PLAYERARRAY>(file, players_format(), in_cycle);
      });
}

std::optional<int> players_refusal(const TableState& c) {
  return refusal(c, USERFILE, PLAYERS_FILE_BYTES);
}

int list_players() {
  const TableCycle<PLAYERARRAY> c = players_cycle([](PLAYERARRAY&) { return false; });
  if (auto refused = players_refusal(c)) return *refused;
  if (!c.existed) {
    print(stdout, "No players file (" + std::string(USERFILE) + ") here yet.\n");
    return 0;
  }
  // Columns: the name, then the money, today's turns and the best amount right-aligned.
  constexpr std::size_t kName = 26, kAmount = 10, kTurns = 6;
  const Date t = today();
  std::string out = "Name" + std::string(kName - 4, ' ') + " " + right("Money", kAmount) + " " +
                    right("Today", kTurns) + " " + right("Best", kAmount) + "  Last played\n";
  int used = 0;
  for (const PLAYER& p : c.table.rec) {
    if (p.NAME == FREE_PLAYER) continue;
    ++used;
    std::size_t width = 0;
    std::string name = shown_name(p.NAME.str(), width);
    if (width < kName) name += std::string(kName - width, ' ');
    // Turns count for the day they were used on; the game compares the day and month.
    const bool played_today = p.DAY == t.day && p.MONTH == t.month;
    out += name + " " + right(std::to_string(p.SCORE), kAmount) + " " +
           right(std::to_string(played_today ? p.TURNS : 0), kTurns) + " " +
           right(std::to_string(p.HISCORE), kAmount) + "  " + date_text(p.YEAR, p.MONTH, p.DAY) +
           "\n";
  }
  out += std::to_string(used) + " of " + std::to_string(MAXPLAYERS) + " records in use.\n";
  print(stdout, out);
  return 0;
}

// ---- The callers' names ----

// Takes the names a command changes (`name`, or every name): the refusal when a call holds one
// of them, naming the callers found playing, or nothing when they are held.
std::optional<int> hold_names(CommandNamesLock& lock, const std::string* name) {
  bool playing = false;
  if (uint16_t rc = lock.take(name, playing)) {
    return refuse(rc, std::string(USERFILE) + NAMES_LOCK_SUFFIX + ": " + failure(rc));
  }
  if (!playing) return std::nullopt;
  std::vector<std::string> names;
  if (name) {
    names.push_back(*name);
  } else {
    // Only the names of the players file can be told; a caller whose record is not there yet
    // holds a name all the same.
    const TableRead<PLAYERARRAY> now =
        read_table<PLAYERARRAY>({players_path(), PLAYERS_FILE_BYTES}, players_format());
    if (now.file.ok() && now.existed && !now.damaged) {
      std::vector<std::string> in_use;
      for (const PLAYER& p : now.table.rec) {
        if (p.NAME != FREE_PLAYER) in_use.push_back(p.NAME.str());
      }
      names_playing(in_use, names);
    }
  }
  std::string who;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t width = 0;
    who += (i == 0                  ? ""
            : i + 1 == names.size() ? " and "
                                    : ", ") +
           std::string("\"") + shown_name(names[i], width) + "\"";
  }
  if (who.empty()) who = "a caller not yet in " + std::string(USERFILE);
  return refuse(kCallerPlaying, who + (names.size() > 1 ? " are" : " is") +
                                    " playing on a node now; nothing was changed (run the command "
                                    "again once the call has ended)");
}

int remove_player(const std::string& name) {
  // The caller's name is held while the record is freed: a call of that name neither runs now
  // nor starts before the file is saved.
  CommandNamesLock names;
  if (platform::path_kind(players_path()) != platform::PathKind::kMissing) {
    if (auto refused = hold_names(names, &name)) return *refused;
  }
  int removed = 0;
  const TableCycle<PLAYERARRAY> c = players_cycle([&](PLAYERARRAY& now) {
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
  if (auto refused = players_refusal(c)) return *refused;
  if (removed == 0) {
    return refuse(kNoSuchPlayer, "no player named \"" + name + "\" in " + USERFILE +
                                     " (names must match exactly; zando --players lists them)");
  }
  print(stdout, "Removed \"" + name + "\" from " + USERFILE + ".\n");
  return 0;
}

// ---- The hall of fame ----

std::string hof_text_path() {
  return door().ZEB_GAMEDIR.str() + TXTHOF().str();
}

// The list in rank order; a save rewrites the bulletin, as a game's end does.
HofCycle hof_cycle(const std::function<bool(HOFLIST&)>& change) {
  return cycle_over<HofCycle, HOFLIST>(
      hof_data_path(), HOF_FILE_BYTES, change,
      [](const DataFile& file, const std::function<bool(HOFLIST&, bool)>& in_cycle) {
        return update_hall_of_fame(file, hof_format(ZEBS_HIGHSCORE, today()),
                                   {hof_text_path(), HOF_TITLE}, in_cycle);
      });
}

std::optional<int> hof_refusal(const TableState& c) {
  return refusal(c, DATHOF().str(), HOF_FILE_BYTES);
}

int print_hall_of_fame() {
  const HofCycle c = hof_cycle([](HOFLIST&) { return false; });
  if (auto refused = hof_refusal(c)) return *refused;
  // Without a file, the bulletin of an empty list.
  print(stdout, hof_text(c.table, bbs_name(), DOORNAME(), HOF_TITLE));
  return 0;
}

// Starts a new month as its first callers do: the players file's month rule, then the hall of
// fame's roll-over, each through the game's own rule. Nothing at all when the hall of fame already
// belongs to this month. With `force`, a new period starts now whatever the dates: every record
// is freed and this month's list, if it has an entry, becomes last month's.
int new_month(bool force) {
  // Both files are checked first, so that a damaged one stops the command before either
  // file is changed.
  const HofCycle look = hof_cycle([](HOFLIST&) { return false; });
  if (auto refused = hof_refusal(look)) return *refused;
  if (auto refused = players_refusal(players_cycle([](PLAYERARRAY&) { return false; }))) {
    return *refused;
  }
  const Date start = today();
  if (!force && look.existed && look.table[1].HOFMONTH == start.month) {
    // Nothing is changed, so no name needs to be held.
    print(stdout,
          "The hall of fame already belongs to this month: nothing was changed. (zando "
          "--new-month --force starts a new period now.)\n");
    return 0;
  }
  // Every name is held while the month is made: no call runs beside it, and none starts before
  // both files are saved.
  CommandNamesLock names;
  if (platform::path_kind(players_path()) != platform::PathKind::kMissing ||
      platform::path_kind(hof_data_path()) != platform::PathKind::kMissing) {
    if (auto refused = hold_names(names, nullptr)) return *refused;
  }

  bool freed = false;
  const TableCycle<PLAYERARRAY> pc = players_cycle([&](PLAYERARRAY& now) {
    if (force) {
      free_players(now);
      freed = true;
    } else {
      freed = players_start_month(now, start.month);
    }
    return freed;
  });
  if (auto refused = players_refusal(pc)) return *refused;
  print(stdout, !pc.existed ? "No players file here yet.\n"
                : freed     ? "Every record of " + std::string(USERFILE) + " is free.\n"
                            : std::string(USERFILE) +
                              " has records of this month already: no record was freed.\n");

  const HofCycle hc = hof_cycle([&](HOFLIST& now) {
    // A month without an entry has nothing to move: last month's top three stay.
    if (!force) return hof_start_month(now, start);
    if (now[1].HOFSCORE <= 0) return false;
    hof_rollover(now, start);
    return true;
  });
  if (auto refused = hof_refusal(hc)) return *refused;
  if (!hc.saved) {
    print(stdout, hc.table[1].HOFSCORE > 0 ? "The hall of fame already belongs to this month.\n"
                                           : "This month's hall of fame is empty already.\n");
    return 0;
  }
  if (hc.bulletin_error != 0) {
    // The month was started afresh all the same; only the bulletin lags behind.
    return refuse(hc.bulletin_error, "the month was started afresh, but " + hof_text_path() +
                                         " could not be rewritten (error " +
                                         std::to_string(hc.bulletin_error) +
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
  if (arg == kRemovePlayer || arg.starts_with(kRemovePlayerNamed)) {
    return Request{Command::kRemovePlayer,
                   arg.substr(std::min(arg.size(), kRemovePlayerNamed.size()))};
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
  // --new-month may be followed by --force; every other command stands alone.
  if (request->command == Command::kNewMonth && args.size() == 2 &&
      std::count(args.begin(), args.end(), kForce) == 1) {
    request->force = true;
  } else if (args.size() != 1) {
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
      return new_month(request->force);
    case Command::kHallOfFame:
      return print_hall_of_fame();
  }
  return std::nullopt;
}

}  // namespace zando
