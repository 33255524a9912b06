// The end of a game, step by step. The list is read fresh at every game's end and kept only in
// the data file: a new month is saved the moment it is seen, an entry before the key that shows
// the list, each in one locked cycle over the file as it is then (hof_file.h), so that entries
// other nodes made meanwhile are kept. No lock is held while a key is awaited.
#include "support/endgame.h"

#include <string>

#include "doorstate/door_state.h"
#include "doorstate/names.h"
#include "platform/host.h"
#include "support/doorlib.h"
#include "support/error_log.h"
#include "support/hof_file.h"
#include "support/support_state.h"
#include "terminal/iolib.h"
#include "terminal/iosupp.h"

namespace zando {

namespace {

const std::string kShortList =
    "shorter than the list's " + std::to_string(HOF_FILE_BYTES) + " bytes";

void send(std::string_view text) {
  SENDSTRING(text, false);
}
void send_line(std::string_view text) {
  SENDSTRING(text, true);
}

// The hall of fame as this game's end reads and saves it.
struct HofFiles {
  bool order;
  HofDate start;  // the call's start date: the month that counts, the date of emptied slots
  // A file that cannot be opened for reading counts as none, and the first 714 bytes of a
  // longer one are the list.
  DataFile data{hof_data_path(), HOF_FILE_BYTES, Presence::kReadable};
  TableFormat<HOFLIST> format = hof_format(order, start);
  HofBulletin bulletin;
  uint16_t bulletin_error = 0;  // of the last save's bulletin
};

HofDate start_date() {
  const TIMEARR& d = door().ZEB_STARTDATE;
  return {d[1], d[2], d[3]};
}

// A save of the list that failed ends the program. The bulletin's fate is kept until the
// game's end has made its saves (note_bulletin_error).
HOFLIST saved_list(HofFiles& files, const HofCycle& c) {
  end_on_failure(c, files.data.path, kShortList);
  if (c.saved) files.bulletin_error = c.bulletin_error;
  return c.table;
}

// A bulletin that the last save could not write is noted in the error log for the operator,
// once for the game's end; the game goes on (the list itself is saved) without the caller seeing
// anything of it.
void note_bulletin_error(const HofFiles& files) {
  if (files.bulletin_error == 0) return;
  append_log_entry("Hall of Fame bulletin not written", files.bulletin_error,
                   files.bulletin.path.substr(0, 255));
}

// One locked cycle over the list as it is now: a new month rolls over first, then the offered
// score, if any, enters by the rules. The list as it then stands comes back.
HOFLIST save_list(HofFiles& files, const HofScore* offer, std::string_view name,
                  HofOutcome& outcome) {
  const HofCycle c = update_hall_of_fame(
      files.data, files.format, files.bulletin, [&](HOFLIST& now, bool existed) {
        bool changed = existed && hof_start_month(now, files.start);
        if (offer) {
          outcome = hof_apply(now, existed, *offer, name, today());
          changed = changed || outcome.entered;
        }
        return changed;
      });
  return saved_list(files, c);
}

// The list as the game's end finds it; the first game that ends in a new month rolls the month
// over and saves it at once.
HOFLIST load_list(HofFiles& files) {
  const TableRead<HOFLIST> read = read_table(files.data, files.format);
  end_on_failure(read, files.data.path, kShortList);
  if (!read.existed || !hof_new_month(read.table, files.start.month)) return read.table;
  HofOutcome none;
  return save_list(files, nullptr, "", none);
}

// `lead`, then the score in yellow: a cash amount as "$" and the amount in green, points with
// the word.
void tell_score(std::string_view lead, int32_t score, bool scoretype) {
  send(lead);
  PORTCOLOR(14, 15);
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

void show_final_score(int32_t score, bool scoretype) {
  PORTWINDOW(1, 20, 80, door().ZEB_PAGELENGTH);
  CLRPORTSCR();
  PORTCOLOR(3, 7);
  tell_score(scoretype == ZEBS_CASH ? "Your game has ended.  Your final holdings are worth "
                                    : "Your game has ended. Your final score is ",
             score, scoretype);
}

// The score as the rules weigh it, with the caller's name and limit.
HofScore offer_of(int32_t score, bool canenter, bool order) {
  const DoorState& d = door();
  HofScore offer;
  offer.score = score;
  offer.canenter = canenter;
  offer.order = order;
  offer.usename = d.ZEB_USENAME;
  offer.username = d.ZEB_USERNAME.str();
  offer.hoflim = d.ZEB_HOFLIM;
  return offer;
}

// Tells the caller the score qualified; the entry's name is the caller's known name, else the
// one the caller types, cut to 40 characters.
std::string entry_name(const HofScore& offer) {
  PORTCOLOR(4, 7);
  send("You have qualified for the ");
  PORTCOLOR(12, 15);
  send("Hall of Fame");
  PORTCOLOR(4, 7);
  if (offer.usename) {
    send_line(".");
    return offer.username.substr(0, HOF_NAME_MAX);
  }
  send_line(", please enter your name:");
  PORTCOLOR(11, 15);
  std::string name;
  GETSTRING(name);
  return name.substr(0, HOF_NAME_MAX);
}

void wait_to_see_the_list() {
  GOTOPORTXY(1, 3);
  PORTCOLOR(3, 7);
  send("Press your favorite key to see the Hall of Fame. ");
  CLEARBUFFERS();
  READPORTKEY();
}

// This month's list, the slot just entered marked.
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

void closing_message(bool alltime, int32_t score, bool scoretype) {
  send_line("");
  PORTCOLOR(3, 7);
  if (alltime) {
    send("Your final amount was the ");
    PORTCOLOR(14, 15);
    send_line("ALL-TIME BEST!!!");
  } else {
    tell_score("Your final score was ", score, scoretype);
  }
}

// Another game is offered when the operator allows replays and, where time counts, enough of
// it is left; true when the caller takes it. Otherwise ZEB_REPLAY ends false.
bool another_game() {
  DoorState& d = door();
  const int16_t left = LEFTTIME();
  if (!d.ZEB_REPLAY || (d.ZEB_USETIME && (left <= d.ZEB_AGAINTIME || d.ZEB_TIMEXP))) {
    d.ZEB_REPLAY = false;
    return false;
  }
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
    return true;
  }
  send_line("No");
  d.ZEB_REPLAY = false;
  return false;
}

uint8_t random_colour() {
  return static_cast<uint8_t>(platform::host().random->below(7) + 1);
}

void goodbye() {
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

}  // namespace

void ENDGAME(std::string_view TOPTITLE, bool CANENTER, bool SCORETYPE, bool SCOREORDER) {
  DoorState& d = door();
  const bool saved_usename = d.ZEB_USENAME;
  HofFiles files{
      .order = SCOREORDER, .start = start_date(), .bulletin = {d.ZEB_TEXTHOF.str(), TOPTITLE}};
  HOFLIST list = load_list(files);

  const int32_t score = PLAYERPOINTS();
  show_final_score(score, SCORETYPE);

  // Saved before the key that shows the list: a caller who hangs up from here on keeps the
  // entry.
  const HofScore offer = offer_of(score, CANENTER, SCOREORDER);
  HofOutcome outcome;
  if (hof_qualifies(list, offer, hof_limit_slot(list, offer))) {
    const std::string name = entry_name(offer);
    list = save_list(files, &offer, name, outcome);
  }
  note_bulletin_error(files);

  wait_to_see_the_list();
  d.ZEB_USENAME = false;
  show_list(list, outcome.entered ? outcome.position : 0);
  closing_message(outcome.alltime, score, SCORETYPE);

  if (another_game()) {
    d.ZEB_USENAME = saved_usename;
    return;
  }
  goodbye();
}

}  // namespace zando
