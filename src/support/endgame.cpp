// The end of a game and the hall of fame. The list is read fresh at every game's end and kept
// only in the data file. Several nodes of one BBS may end games against the same game
// directory, so every write takes the file's update lock, re-reads what is there now, applies
// this node's change to it by the same rules, and replaces the file whole; no lock is held
// while a key is awaited.
#include "support/endgame.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "doorstate/names.h"
#include "doorstate/runtime.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "support/doorlib.h"
#include "support/support_state.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"
#include "terminal/iosupp.h"

namespace zando {

// ---- The list ----

namespace {

constexpr uint16_t kErrRead = platform::kDosReadFault;  // too short for the list, or unreadable
// Another node holds the update lock only while it rewrites the file: milliseconds.
constexpr int kLockWaitMs = 10000;

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

int32_t get32(std::string_view b, std::size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// `text` right-aligned in `width` characters; a longer text is kept whole.
std::string pad_left(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string num(int64_t v) {
  return std::to_string(v);
}

// Slot a ranks below score s: the walk of the position passes it.
bool ranks_below(int32_t slot_score, int32_t s, bool order) {
  return order == ZEBS_HIGHSCORE ? slot_score < s : (slot_score == 0 || slot_score > s);
}

}  // namespace

void HOFENTRY::set_name(std::string_view name) {
  name = name.substr(0, HOF_NAME_MAX);
  name_len = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), name_chars.begin());
}

HOFLIST hof_decode(std::string_view bytes) {
  HOFLIST list{};
  for (std::size_t i = 1; i <= HOF_SLOTS; ++i) {
    const std::size_t at = (i - 1) * HOF_ENTRY_BYTES;
    HOFENTRY& e = list[i];
    // A damaged length byte cannot reach past the 40 character bytes.
    e.name_len = std::min<uint8_t>(static_cast<uint8_t>(bytes[at]), HOF_NAME_MAX);
    std::copy_n(bytes.begin() + at + 1, HOF_NAME_MAX, e.name_chars.begin());
    e.HOFSCORE = get32(bytes, at + 41);
    e.HOFMONTH = get16(bytes, at + 45);
    e.HOFDAY = get16(bytes, at + 47);
    e.HOFYEAR = get16(bytes, at + 49);
  }
  return list;
}

std::string hof_encode(const HOFLIST& list) {
  std::string out;
  out.reserve(HOF_FILE_BYTES);
  for (std::size_t i = 1; i <= HOF_SLOTS; ++i) {
    const HOFENTRY& e = list[i];
    out.push_back(static_cast<char>(e.name_len));
    out.append(e.name_chars.data(), HOF_NAME_MAX);
    put32(out, e.HOFSCORE);
    put16(out, e.HOFMONTH);
    put16(out, e.HOFDAY);
    put16(out, e.HOFYEAR);
  }
  return out;
}

void hof_empty_slot(HOFENTRY& slot, HofDate start) {
  slot.name_len = 0;
  slot.HOFSCORE = 0;
  slot.HOFMONTH = start.month;
  slot.HOFDAY = start.day;
  slot.HOFYEAR = start.year;
}

HOFLIST hof_new(HofDate start) {
  HOFLIST list{};
  for (std::size_t i = 1; i <= HOF_SLOTS; ++i) hof_empty_slot(list[i], start);
  return list;
}

void hof_sort(HOFLIST& list, bool order) {
  // Empty slots (score 0 or less) go last; the rest by rank. Stable, so a list in order and
  // entries of equal score keep their places.
  auto before = [order](const HOFENTRY& a, const HOFENTRY& b) {
    const bool a_empty = a.HOFSCORE <= 0, b_empty = b.HOFSCORE <= 0;
    if (a_empty || b_empty) return !a_empty && b_empty;
    return order == ZEBS_HIGHSCORE ? a.HOFSCORE > b.HOFSCORE : a.HOFSCORE < b.HOFSCORE;
  };
  std::stable_sort(list.begin() + 1, list.begin() + 1 + NUM_IN_HOF, before);
}

bool hof_new_month(const HOFLIST& list, uint16_t start_month) {
  return list[1].HOFMONTH != start_month && list[1].HOFSCORE > 0;
}

void hof_rollover(HOFLIST& list, HofDate start) {
  std::copy(list.begin() + 1, list.begin() + 4, list.begin() + 11);
  for (int i = 1; i <= NUM_IN_HOF; ++i) hof_empty_slot(list[i], start);
}

int hof_limit_slot(const HOFLIST& list, const HofScore& s) {
  if (!s.usename) return 11;
  // Entries are stored under the name cut to 40 characters, so that is the name to count.
  const std::string_view stored = std::string_view(s.username).substr(0, HOF_NAME_MAX);
  int count = 0;
  for (int i = 1; i <= NUM_IN_HOF; ++i) {
    if (list[i].HOFNAME() == stored && ++count == s.hoflim) return i;
  }
  return 11;
}

bool hof_qualifies(const HOFLIST& list, const HofScore& s, int limit_slot) {
  if (!s.canenter) return false;
  const int32_t tenth = list[NUM_IN_HOF].HOFSCORE;
  const bool beats_tenth =
      s.order == ZEBS_HIGHSCORE ? s.score > tenth : (tenth == 0 || s.score < tenth);
  if (!beats_tenth) return false;
  if (limit_slot == 11) return true;
  const int32_t own = list[limit_slot].HOFSCORE;
  return s.order == ZEBS_HIGHSCORE ? s.score > own : s.score < own;
}

int hof_position(const HOFLIST& list, bool file_existed, int32_t score, bool order) {
  if (!file_existed) return 1;
  int p = 11;
  while (p > 1 && ranks_below(list[p - 1].HOFSCORE, score, order)) --p;
  return p;
}

void hof_enter(HOFLIST& list, int position, int limit_slot, std::string_view name, int32_t score,
               HofDate today) {
  const int m = std::min(limit_slot, NUM_IN_HOF);
  // A sorted list always has the position at or above the slot that gives way.
  if (position < m) {
    std::move_backward(list.begin() + position, list.begin() + m, list.begin() + m + 1);
  }
  HOFENTRY& e = list[position];
  e.set_name(name);
  e.HOFSCORE = score;
  e.HOFMONTH = today.month;
  e.HOFDAY = today.day;
  e.HOFYEAR = today.year;
}

bool hof_alltime(HOFLIST& list, int position, int32_t score, bool order) {
  const int32_t best = list[HOF_SLOTS].HOFSCORE;
  const bool holds =
      order == ZEBS_HIGHSCORE ? (position == 1 && score > best) : (best == 0 || score < best);
  if (holds) list[HOF_SLOTS] = list[position];
  return holds;
}

HofOutcome hof_apply(HOFLIST& list, bool file_existed, const HofScore& s, std::string_view name,
                     HofDate today) {
  HofOutcome out;
  const int limit = hof_limit_slot(list, s);
  if (!hof_qualifies(list, s, limit)) return out;
  out.entered = true;
  out.position = hof_position(list, file_existed, s.score, s.order);
  hof_enter(list, out.position, limit, name, s.score, today);
  out.alltime = hof_alltime(list, out.position, s.score, s.order);
  return out;
}

std::string hof_text(const HOFLIST& list, std::string_view bbs, std::string_view door_name,
                     std::string_view top_title) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(text);
    out.append("\r\n");
  };
  auto centred = [&line](std::string_view title, std::size_t half_width) {
    line(pad_left(title, title.size() / 2 + half_width));
  };
  auto entry = [&line](const HOFENTRY& e) {
    // A name stored before names were made safe loses its control characters here.
    line(pad_left(safe_name(e.HOFNAME()), 40) + " " + pad_left(num(e.HOFSCORE), 10) + " " +
         num(e.HOFMONTH) + "/" + num(e.HOFDAY) + "/" + num(e.HOFYEAR));
  };

  centred(cat255(cat255(cat255(bbs, " - "), door_name), " - Hall Of Fame"), 40);
  line("");
  if (list[14].HOFSCORE > 0) {
    centred("- All Time Best Score -", 45);
    entry(list[14]);
  }
  line("");
  if (list[11].HOFSCORE > 0) {
    centred("- Last Month's Top Three -", 45);
    for (int i = 11; i <= 13; ++i) {
      if (list[i].HOFSCORE > 0) entry(list[i]);
    }
    line("");
  }
  centred(cat255(cat255("- This Month's Top ", top_title), " -"), 45);
  for (int i = 1; i <= NUM_IN_HOF; ++i) {
    if (list[i].HOFSCORE > 0) entry(list[i]);
  }
  return out;
}

// ---- Files ----

namespace {

std::string& bbs_name_storage() {
  static std::string name = "the BBS";
  return name;
}

HofDate start_date() {
  const TIMEARR& d = door().ZEB_STARTDATE;
  return {d[1], d[2], d[3]};
}

HofDate today() {
  const platform::LocalTime t = platform::host().clock->local_time();
  return {static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
          static_cast<uint16_t>(t.day)};
}

std::string data_path() {
  return find_any_case(PATHSTR(door().ZEB_GAMEDIR.str() + DATHOF().str()).str());
}

// The list as the data file holds it now, in rank order; nullopt when there is no file.
// A file that cannot be opened or read, or is too short, ends the program with the error.
std::optional<HOFLIST> read_list(const std::string& path, bool order) {
  if (!EXIST(path)) return std::nullopt;
  DoorFile f;
  if (uint16_t code = OPENFILE(f, path, HOF_FILE_BYTES, DENYWRITE + READ_ONLY, TRESET)) {
    end_on_file_error(code, path, "open");
  }
  std::string bytes;
  const bool ok = f.read_all(bytes, HOF_FILE_BYTES);
  if (uint16_t code = f.close()) end_on_file_error(code, path, "read");
  if (!ok) end_on_file_error(kErrRead, path, "read");
  if (bytes.size() < HOF_FILE_BYTES) {
    end_on_file_error(kErrRead, path, "read", "shorter than the list's 714 bytes");
  }
  HOFLIST list = hof_decode(bytes);
  hof_sort(list, order);
  return list;
}

void write_list(const std::string& path, const HOFLIST& list) {
  if (uint16_t code = replace_file(path, hof_encode(list))) end_on_file_error(code, path, "write");
}

// Under the data file's update lock: re-reads the list as it is now, lets `change` update it
// (true: write it back), and hands the result to `then` while the lock is still held.
void update_list(const std::string& path, bool order,
                 const std::function<bool(HOFLIST&, bool existed)>& change,
                 const std::function<void(const HOFLIST&)>& then, HofDate start) {
  platform::FileLock lock;
  if (uint16_t code = lock.acquire(path + ".lock", kLockWaitMs)) {
    end_on_file_error(code, path + ".lock", "lock");
  }
  platform::remove_stale_temporaries(path);  // left by a node killed mid-write
  std::optional<HOFLIST> now = read_list(path, order);
  const bool existed = now.has_value();
  HOFLIST list = existed ? *now : hof_new(start);
  if (change(list, existed)) write_list(path, list);
  if (then) then(list);
}

// "9:5:7  3/14/1993": the time of the call, as the error log stamps its entries.
std::string call_stamp() {
  const DoorState& d = door();
  return num(d.ZEB_STARTTIME[1]) + ":" + num(d.ZEB_STARTTIME[2]) + ":" + num(d.ZEB_STARTTIME[3]) +
         "  " + num(d.ZEB_STARTDATE[2]) + "/" + num(d.ZEB_STARTDATE[3]) + "/" +
         num(d.ZEB_STARTDATE[1]);
}

// A bulletin that could not be written is noted in the error log for the operator; the game
// goes on (the list itself is saved), and the caller sees nothing of it.
void log_bulletin_error(const std::string& path, uint16_t code) {
  const std::string log = LOGFILE().str();
  DoorFile f;
  uint16_t r = OPENTEXT(f, log, DENYWRITE + WRITEONLY, TAPPEND);
  if (r == 2) {
    platform::create_new_file(log);  // never empties an entry another node just wrote
    r = OPENTEXT(f, log, DENYWRITE + WRITEONLY, TAPPEND);
  }
  if (r != 0) return;
  f.write_all(DOORNAME() + "\r\nHall of Fame bulletin not written at " + call_stamp() +
              ".\r\nERROR " + num(code) + "\r\n" + path.substr(0, 255) + "\r\n\r\n");
  f.close();
}

// The bulletin is replaced whole, so that the BBS showing it meanwhile (or a crash) never meets
// half a file. Where its directory does not let the door make the new file beside it, the
// bulletin is written over in place (the caller holds the list's lock, so no other node
// writes it meanwhile).
void write_text(const HOFLIST& list, std::string_view top_title) {
  const std::string path = door().ZEB_TEXTHOF.str();
  const std::string text = hof_text(list, bbs_name(), DOORNAME(), top_title);
  platform::remove_stale_temporaries(path);
  uint16_t code = replace_file(path, text);
  if (code == 0) return;
  DoorFile f;
  uint16_t in_place = OPENTEXT(f, path, DENYWRITE + WRITEONLY, TREWRITE);
  if (in_place == 0) {
    const bool ok = f.write_all(text);
    in_place = f.close();
    if (in_place == 0 && !ok) in_place = platform::kDosWriteFault;
  }
  if (in_place != 0) log_bulletin_error(path, code);
}

void send(std::string_view text) {
  SENDSTRING(text, false);
}
void send_line(std::string_view text) {
  SENDSTRING(text, true);
}

void show_score(int32_t score, bool scoretype) {
  if (scoretype == ZEBS_CASH) {
    send("$");
    PORTCOLOR(10, 15);
    send(INTSTR(score, 0));
    PORTCOLOR(3, 7);
    send_line(".");
  } else {
    send(INTSTR(score, 0));
    PORTCOLOR(3, 7);
    send_line(" points.");
  }
}

void show_list(const HOFLIST& list, int entered_slot) {
  DoorState& d = door();
  PORTWINDOW(1, 1, 80, d.ZEB_PAGELENGTH);
  CLRPORTSCR();
  PORTCOLOR(11, 15);
  send(PADSTR(DOORNAME(), 50));
  PORTCOLOR(10, 15);
  send_line(" Hall Of Fame");
  PORTCOLOR(3, 7);
  send_line(PADSTR("Player  Rank       Points    Date", 67));
  for (int i = 1; i <= NUM_IN_HOF; ++i) {
    const HOFENTRY& e = list[i];
    if (e.HOFSCORE <= 0) continue;
    if (i == entered_slot) {
      PORTCOLOR(9, 15);
    } else if (i == 1) {
      TEXTPORTCOLOR(15);
    } else {
      PORTCOLOR(2, 7);
    }
    send(PADSTR(safe_name(e.HOFNAME()), 40) + INTSTR(i, 5) + INTSTR(e.HOFSCORE, 14) +
         INTSTR(e.HOFMONTH, 5) + "/" + INTSTR(e.HOFDAY, 0) + "/" + INTSTR(e.HOFYEAR, 0));
    send_line(i == entered_slot ? " <--" : "");
  }
  send_line("");
}

uint8_t random_colour() {
  return static_cast<uint8_t>(platform::host().random->below(7) + 1);
}

}  // namespace

void set_bbs_name(std::string_view name) {
  bbs_name_storage() = std::string(name.substr(0, 255));
}
const std::string& bbs_name() {
  return bbs_name_storage();
}

void ENDGAME(std::string_view TOPTITLE, bool CANENTER, bool SCORETYPE, bool SCOREORDER) {
  DoorState& d = door();
  const bool saved_usename = d.ZEB_USENAME;
  const HofDate start = start_date();
  const std::string path = data_path();
  const std::string top_title(TOPTITLE);

  // Loading the list; the first game that ends in a new month rolls the month over.
  bool rewrite_text = false;
  std::optional<HOFLIST> read = read_list(path, SCOREORDER);
  const bool existed = read.has_value();
  HOFLIST list = existed ? *read : hof_new(start);
  if (existed && hof_new_month(list, start.month)) {
    update_list(
        path, SCOREORDER,
        [&](HOFLIST& now, bool) {
          if (!hof_new_month(now, start.month)) return false;
          hof_rollover(now, start);
          return true;
        },
        [&](const HOFLIST& now) { list = now; }, start);
    rewrite_text = true;
  }

  // The final score.
  const int32_t score = PLAYERPOINTS();
  PORTWINDOW(1, 20, 80, d.ZEB_PAGELENGTH);
  CLRPORTSCR();
  PORTCOLOR(3, 7);
  if (SCORETYPE == ZEBS_CASH) {
    send("Your game has ended.  Your final holdings are worth ");
    PORTCOLOR(14, 15);
    send("$");
    PORTCOLOR(10, 15);
    send(INTSTR(score, 0));
    PORTCOLOR(3, 7);
    send_line(".");
  } else {
    send("Your game has ended. Your final score is ");
    PORTCOLOR(14, 15);
    send(INTSTR(score, 0));
    PORTCOLOR(3, 7);
    send_line(" points.");
  }

  // Qualifying and entering.
  HofScore offer;
  offer.score = score;
  offer.canenter = CANENTER;
  offer.order = SCOREORDER;
  offer.usename = d.ZEB_USENAME;
  offer.username = d.ZEB_USERNAME.str();
  offer.hoflim = d.ZEB_HOFLIM;
  const int limit = hof_limit_slot(list, offer);
  const bool qualified = hof_qualifies(list, offer, limit);
  std::string name;
  int entered_slot = 0;
  if (qualified) {
    PORTCOLOR(4, 7);
    send("You have qualified for the ");
    PORTCOLOR(12, 15);
    send("Hall of Fame");
    PORTCOLOR(4, 7);
    if (d.ZEB_USENAME) {
      name = offer.username.substr(0, HOF_NAME_MAX);
      send_line(".");
    } else {
      send_line(", please enter your name:");
      PORTCOLOR(11, 15);
      GETSTRING(name);
      name = name.substr(0, HOF_NAME_MAX);
    }
  }

  // Saving, before the key that shows the list: the entry is applied to the list as it is on
  // disk now and the bulletin is rewritten from what was saved, both under the lock. A caller
  // who hangs up from here on keeps the entry.
  bool alltime = false;
  if (qualified) rewrite_text = true;
  if (rewrite_text) {
    update_list(
        path, SCOREORDER,
        [&](HOFLIST& now, bool now_existed) {
          bool changed = false;
          if (now_existed && hof_new_month(now, start.month)) {
            hof_rollover(now, start);
            changed = true;
          }
          if (qualified) {
            const HofOutcome out = hof_apply(now, now_existed, offer, name, today());
            alltime = out.alltime;
            entered_slot = out.entered ? out.position : 0;
            changed = changed || out.entered;
          }
          return changed;
        },
        [&](const HOFLIST& now) {
          list = now;
          write_text(now, top_title);
        },
        start);
  }

  // This month's list, as it stands.
  GOTOPORTXY(1, 3);
  PORTCOLOR(3, 7);
  send("Press your favorite key to see the Hall of Fame. ");
  CLEARBUFFERS();
  READPORTKEY();
  d.ZEB_USENAME = false;
  show_list(list, entered_slot);

  // Closing message.
  send_line("");
  PORTCOLOR(3, 7);
  if (alltime) {
    send("Your final amount was the ");
    PORTCOLOR(14, 15);
    send_line("ALL-TIME BEST!!!");
  } else {
    send("Your final score was ");
    PORTCOLOR(14, 15);
    show_score(score, SCORETYPE);
  }

  // Another game.
  const int16_t left = LEFTTIME();
  const bool offered =
      d.ZEB_REPLAY && (!d.ZEB_USETIME || (left > d.ZEB_AGAINTIME && !d.ZEB_TIMEXP));
  if (offered) {
    PORTCOLOR(3, 7);
    if (d.ZEB_USETIME) {
      send("You have less than ");
      PORTCOLOR(14, 15);
      send(INTSTR(left + 1, 0));
      PORTCOLOR(3, 7);
      send_line(" minutes remaining.");
    }
    send("Would you like to play again? [Y/N] ");
    CLEARBUFFERS();
    TEXTPORTCOLOR(15);
    uint8_t key;
    do {
      key = READPORTKEY();
      if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    } while (key != 'Y' && key != 'N');
    if (key == 'Y') {
      send_line("Yes");
      d.ZEB_USENAME = saved_usename;
      return;
    }
    send_line("No");
    d.ZEB_REPLAY = false;
  } else {
    d.ZEB_REPLAY = false;
  }

  // Goodbye.
  PORTCOLOR(3, 7);
  send("Press your favorite key to return to ");
  PORTCOLOR(random_colour(), 15);
  send(bbs_name());
  PORTCOLOR(3, 7);
  send(".");
  CLEARBUFFERS();
  READPORTKEY();
  send_line("");
  send_line("");
  PORTCOLOR(3, 7);
  send("Please wait.  Returning to ");
  PORTCOLOR(random_colour(), 15);
  send(bbs_name());
  PORTCOLOR(3, 7);
  send_line(".");
}

}  // namespace zando
