// Bet, double, hold and draw.
#include "game/bet.h"

#include <cstdint>
#include <limits>

#include "game/cards.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/zando.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {

HoldState& hold() {
  static HoldState h;
  return h;
}

namespace {

int digit_value(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  }
  return d < base ? d : -1;
}

uint8_t upcase(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

}  // namespace

int32_t convert_amount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  // The magnitude stops growing once it is past every 32-bit value, so it never overflows.
  constexpr int64_t kTooBig = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = digit_value(text[i], base);
    if (d < 0) return 0;
    if (magnitude < kTooBig) magnitude = magnitude * base + d;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(value);
}

void PLACEBET() {
  GameState& g = game();
  while (!g.BETPLACED) {
    SENDSTRING("Enter Amount: $", false);
    GETSTRING(g.LINEIN);
    g.BET = convert_amount(g.LINEIN);
    if (g.BET > 0 && g.BET > PLAYERPOINTS()) {
      SENDSTRING("You can only bet what you have!", true);
    } else if (g.BET < 1) {
      SENDSTRING("Invalid Bet!", true);
    } else {
      g.BETPLACED = true;
    }
  }
  CLRPORTSCR();
  SHOWSCREEN();
  SHOWRETURNS();
}

void DOUBLEBET() {
  GameState& g = game();
  // Before the deal the doubled stake must be covered; after it, the second half is taken now.
  const int64_t needed = g.CARDSDELT ? int64_t{g.BET} : 2 * int64_t{g.BET};
  if (needed > PLAYERPOINTS()) {
    SHOWMESSAGE("You can only bet what you have!", true);
    WRITELINE();
    return;
  }
  if (g.CARDSDELT) PLAYERPOINTS() -= g.BET;
  g.BET = times_stake(2, g.BET);
  SHOWRETURNS();
  g.DOUBLED = true;
  WRITELINE();
}

void SHOWCARDS() {
  PORTWINDOW(10, 11, 80, 12);
  CLRPORTSCR();
  for (uint8_t x = 1; x <= 5; ++x) MAKECARDS(x);
  game().CARDSDELT = true;
}

void HOLDCARDS() {
  GameState& g = game();
  HoldState& h = hold();
  PORTCOLOR(3, 15);
  PORTWINDOW(1, 11, 80, 11);
  CLRPORTSCR();
  GOTOPORTXY(13, 1);
  SENDSTRING("Toggle HOLD or Throw (1-5) 'D' to Continue", false);

  PORTWINDOW(1, 9, 80, 10);
  CLRPORTSCR();
  PORTCOLOR(2, 4);
  for (uint8_t x = 1; x <= 5; ++x) {
    GOTOPORTXY(static_cast<uint8_t>(10 * x + 1), 1);
    SENDSTRING("THROW ", false);
    h.KEEP[x] = false;
  }

  h.REDEAL = false;
  while (!h.REDEAL) {
    g.ZANDO_CHAR = READPORTKEY();
    const uint8_t key = upcase(g.ZANDO_CHAR);
    if (key >= '1' && key <= '5') {
      const uint8_t x = static_cast<uint8_t>(key - '0');
      GOTOPORTXY(static_cast<uint8_t>(10 * x + 1), 1);
      CHECKCARD(x);
    } else if (key == 'D') {
      h.REDEAL = true;
    } else if (key == '*') {
      DOUBLECOMMAND();
      PORTWINDOW(1, 9, 80, 10);
    }
  }
  CHANGECARDS();
}

void CHECKCARD(uint8_t X) {
  HoldState& h = hold();
  if (!h.KEEP[X]) {
    PORTCOLOR(12, 2);
    SENDSTRING("HOLD  ", false);
    h.KEEP[X] = true;
  } else {
    PORTCOLOR(2, 4);
    SENDSTRING("THROW ", false);
    h.KEEP[X] = false;
  }
}

void CHANGECARDS() {
  HoldState& h = hold();
  DECK& hand = cards().HAND;
  PORTWINDOW(1, 9, 80, 10);
  CLRPORTSCR();
  h.NEXTCARD = 6;
  for (uint8_t x = 1; x <= 5; ++x) {
    if (!h.KEEP[x]) {
      hand[x] = hand[h.NEXTCARD];
      MAKECARDS(x);
      ++h.NEXTCARD;
    }
  }
  CHECKFORWIN();
  // A settled deal is saved once its answer has left and before another key is read, so a
  // dropped line cannot undo a lost hand (the end of the call saves it then), while the caller
  // sees the result without waiting for the disk or for other nodes' saves.
  SAVEPROGRESS_AFTER_ANSWER();
}

}  // namespace zando
