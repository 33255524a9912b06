// The main program and the play loop: the module starts in their order, the opening screens,
// one game after another while the caller asks for more, and in each game the command loop.
#include "game/zando.h"

#include <cctype>
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "support/support_state.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"
#include "terminal/iosupp.h"
#if __has_include("support/display.h")
#include "support/display.h"
#endif
#if __has_include("game/bet.h")
#include "game/bet.h"
#include "game/cards.h"
#endif
#if __has_include("game/players.h")
#include "game/players.h"
#include "game/settings.h"
#endif

namespace zando {

GameState& game() {
  static GameState g;
  return g;
}

namespace {

#if !__has_include("support/display.h")
void LINEWRITE(const std::string& LINETEXT, uint8_t LINECOLOR, uint8_t LINEMONO, bool HILITE) {
  PORTCOLOR(LINECOLOR, LINEMONO);
  SENDSTRING(LINETEXT.substr(0, 1), false);
  if (HILITE) TEXTPORTCOLOR(15);
  SENDSTRING(LINETEXT.substr(1, 1), false);
  if (HILITE) PORTCOLOR(LINECOLOR, LINEMONO);
  SENDSTRING(LINETEXT.substr(2), false);
}
#endif

// The message line, row 17, in yellow.
void message(const std::string& text, bool docr) {
  PORTWINDOW(1, 17, 80, 17);
  CLRPORTSCR();
  PORTCOLOR(14, 15);
  SENDSTRING(text, docr);
}

void status_window() { PORTWINDOW(1, 20, 80, door().ZEB_PAGELENGTH); }

}  // namespace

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
  SENDSTRING(INTSTR(g.MAXTURNS - g.TURNS, 0), true);
  PORTCOLOR(14, 7);
  SENDSTRING("Current Bet: $", false);
  SENDSTRING(INTSTR(g.BET, 0), true);
  SENDSTRING("You have $", false);
  SENDSTRING(INTSTR(PLAYERPOINTS(), 0), true);
  PORTCOLOR(3, 7);
  SENDSTRING("Enter your move: ", false);
}

void GETINSTRUCTIONS() {
#if __has_include("support/display.h")
  if (EXIST(ZANDO_INS)) {
    DISPLAYTEXT(ZANDO_INS);
  } else {
    NOTIFYSYSOP(ZANDO_INS);
  }
#else
  NOTIFYSYSOP(ZANDO_INS);
#endif
  PORTBACKGROUND(0);
}

void INITIALIZE() {
  GameState& g = game();
  DoorState& d = door();
  g.BETPLACED = g.CARDSDELT = g.DOUBLED = false;
#if __has_include("game/players.h")
  g.MAXTURNS = KEY_TURNS;
  g.FIRSTAMOUNT = KEY_FIRSTMONEY;
#else
  g.MAXTURNS = 10;
  g.FIRSTAMOUNT = 100;
#endif
  g.TURNS = 0;
  g.BET = 0;
  g.QUIT = false;
  PLAYERPOINTS() = g.FIRSTAMOUNT;
  g.ZANDO_WON = false;
#if __has_include("game/cards.h")
  FILLTABLES();
#endif
  if (!d.ZEB_USENAME) {
    SENDSTRING("", true);
    SENDSTRING("Please enter your name: ", false);
    d.ZEB_USERNAME = "";
    PORTCOLOR(11, 15);
    std::string name;
    GETSTRING(name);
    d.ZEB_USERNAME = name;
    d.ZEB_USENAME = true;
  }
#if __has_include("game/players.h")
  READDATA();
#endif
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
#if __has_include("game/bet.h")
      if (g.CARDSDELT) SHOWCARDS();
#endif
      status_window();
      break;
    case 'B':
      if (g.TURNS == g.MAXTURNS) {
        message("You are out of turns for today.", false);
      } else if (g.BET == 0 || !g.BETPLACED) {
#if __has_include("game/bet.h")
        PLACEBET();
#endif
      }
      break;
    case 'D':
      if (g.BET > 0 && g.BETPLACED && !g.CARDSDELT) {
        PLAYERPOINTS() -= g.BET;
#if __has_include("game/bet.h")
        DEAL();
        SHOWCARDS();
        HOLDCARDS();
#endif
      } else if (g.CARDSDELT) {
        message("Finish this hand first!", false);
      } else {
        message("Place BET first!", false);
      }
      break;
    case '*':
      if (g.BET > 0 && g.BETPLACED && !g.DOUBLED) {
#if __has_include("game/bet.h")
        DOUBLEBET();
#endif
      } else if (g.DOUBLED) {
        message("Only one DOUBLE per deal!", false);
      } else {
        message("Place BET first!", true);
      }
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
