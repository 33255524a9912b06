// The main program and the play loop: the module starts in their order, the opening screens,
// one game after another while the caller asks for more, and in each game the command loop.
#include "game/zando.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/names.h"
#include "doorstate/runtime.h"
#include "game/bet.h"
#include "game/cards.h"
#include "game/game_state.h"
#include "game/name_lock.h"
#include "game/players.h"
#include "game/settings.h"
#include "serial/async.h"
#include "support/display.h"
#include "support/support_state.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"
#include "terminal/iosupp.h"

namespace zando {

GameState& game() {
  static GameState g;
  return g;
}

namespace {

// How long the door waits with a parting message on the screen before it leaves (five
// seconds, or until a key): the BBS redraws its own screen the moment the door ends.
constexpr int64_t kReadMessageTicks = 91;

void wait_to_be_read() {
  const int64_t until = now_tick() + kReadMessageTicks;
  while (now_tick() < until && CARRIER() && !PORTKEYPRESSED()) {
    ScopedDeadline dl(until);
    door().ZEB_WAIT();
  }
}

void status_window() {
  PORTWINDOW(1, 20, 80, door().ZEB_PAGELENGTH);
}

}  // namespace

void SHOWMESSAGE(std::string_view text, bool docr) {
  PORTWINDOW(1, 17, 80, 17);
  CLRPORTSCR();
  PORTCOLOR(14, 15);
  SENDSTRING(text, docr);
}

void DOUBLECOMMAND() {
  GameState& g = game();
  if (g.BET > 0 && g.BETPLACED && !g.DOUBLED) {
    DOUBLEBET();
  } else if (g.DOUBLED) {
    SHOWMESSAGE("Only one DOUBLE per deal!", false);
  } else {
    SHOWMESSAGE("Place BET first!", true);
  }
}

void SHOWSCREEN() {
  PORTWINDOW(1, 1, 80, door().ZEB_PAGELENGTH);
  CLRPORTSCR();
  PORTCOLOR(11, 15);
  SENDSTRING("5 Card Draw!", true);
  PORTCOLOR(3, 7);
  SENDSTRING("        # Card 1   # Card 2  # Card 3  # Card 4  # Card 5", false);
  GOTOPORTXY(1, 18);
  PORTCOLOR(3, 15);
  SENDSTRING("5 Card Draw! ", false);
  for (const char* word : {"[I]nfo   ", "[B]et   ", "[D]eal   ", "[*]Double Bet   ", "[Q]uit"}) {
    LINEWRITE(word, 3, 7, true);
  }
}

void WRITELINE() {
  GameState& g = game();
  status_window();
  CLRPORTSCR();
  GOTOPORTXY(1, 1);
  TEXTPORTCOLOR(7);
  PORTCOLOR(3, 15);
  SENDSTRING("Turns Left: ", false);
  SENDSTRING(INTSTR(std::max(0, g.MAXTURNS - g.TURNS), 0), true);
  PORTCOLOR(14, 7);
  SENDSTRING("Current Bet: $", false);
  SENDSTRING(INTSTR(g.BET, 0), true);
  SENDSTRING("You have $", false);
  SENDSTRING(INTSTR(PLAYERPOINTS(), 0), true);
  PORTCOLOR(3, 7);
  SENDSTRING("Enter your move: ", false);
}

void GETINSTRUCTIONS() {
  if (EXIST(ZANDO_INS)) {
    DISPLAYTEXT(ZANDO_INS);
  } else {
    NOTIFYSYSOP(ZANDO_INS);
  }
  PORTBACKGROUND(0);
}

void INITIALIZE() {
  GameState& g = game();
  DoorState& d = door();
  CURUSER() = 0;  // first: a call dropped from here on saves nothing until the record is read
  g.BETPLACED = g.CARDSDELT = g.DOUBLED = false;
  g.MAXTURNS = KEY_TURNS;
  g.FIRSTAMOUNT = KEY_FIRSTMONEY;
  g.TURNS = 0;
  g.BET = 0;
  g.QUIT = false;
  PLAYERPOINTS() = g.FIRSTAMOUNT;
  g.ZANDO_WON = false;
  FILLTABLES();
  if (!d.ZEB_USENAME) {
    // A blank answer is no name: all such callers would share one record.
    std::string name;
    while (is_blank_name(name)) {
      SENDSTRING("", true);
      SENDSTRING("Please enter your name: ", false);
      d.ZEB_USERNAME = "";
      PORTCOLOR(11, 15);
      GETSTRING(name);
    }
    d.ZEB_USERNAME = name;
    d.ZEB_USENAME = true;
  }
  if (LOCKCALLERNAME() == NameLockResult::kInUse) {
    // The same caller on two nodes would play the day's deals twice; this node leaves, once the
    // caller has had time to read why, and touches no file.
    SENDSTRING("", true);
    SENDSTRING("You are already playing on another node.", true);
    wait_to_be_read();
    end_program(0);
  }
  READDATA();
}

void GETINPUT() {
  GameState& g = game();
  TEXTPORTCOLOR(15);
  uint8_t key;
  do {
    key = static_cast<uint8_t>(std::toupper(READPORTKEY()));
    g.ZANDO_CHAR = key;
  } while (key != '*' && key != 'B' && key != 'D' && key != 'I' && key != 'Q');
  TEXTPORTCOLOR(15);
  switch (key) {
    case 'Q': {
      CLRPORTSCR();
      SENDSTRING("Quit", true);
      SENDSTRING("Do you really want to quit? [Y/N] ", false);
      uint8_t a;
      do {
        a = static_cast<uint8_t>(std::toupper(READPORTKEY()));
        g.ZANDO_CHAR = a;
      } while (a != 'Y' && a != 'N');
      if (a == 'Y') {
        g.QUIT = true;
        SENDSTRING("Yes", true);
      } else {
        SENDSTRING("No", false);
      }
      break;
    }
    case 'I':
      GETINSTRUCTIONS();
      SHOWSCREEN();
      if (g.CARDSDELT) SHOWCARDS();
      status_window();
      break;
    case 'B':
      // At or past the day's limit (the sysop may have lowered it since the caller's deals).
      if (g.TURNS >= g.MAXTURNS) {
        SHOWMESSAGE("You are out of turns for today.", false);
      } else if (g.BET == 0 || !g.BETPLACED) {
        PLACEBET();
      }
      break;
    case 'D':
      if (g.BET > 0 && g.BETPLACED && !g.CARDSDELT) {
        PLAYERPOINTS() -= g.BET;
        DEAL();
        SHOWCARDS();
        HOLDCARDS();
      } else if (g.CARDSDELT) {
        SHOWMESSAGE("Finish this hand first!", false);
      } else {
        SHOWMESSAGE("Place BET first!", false);
      }
      break;
    case '*':
      DOUBLECOMMAND();
      break;
  }
}

void PLAYGAME() {
  GameState& g = game();
  SHOWSCREEN();
  do {
    status_window();
    CLRPORTSCR();
    WRITELINE();
    if (PLAYERPOINTS() < 1) {
      status_window();
      CLRPORTSCR();
      SENDSTRING("You have run out of money", true);
      SENDSTRING("Press your favorite key to continue", true);
      g.ZANDO_CHAR = READPORTKEY();
      g.QUIT = true;
    }
    if (PLAYERPOINTS() > 0 && !g.QUIT) GETINPUT();
  } while (!g.QUIT && !door().ZEB_TIMEXP);
}

}  // namespace zando
