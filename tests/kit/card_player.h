// A caller who plays the game by eye: reads the cards off the screen, decides what to hold as a
// person would, and checks each deal's result line and money against the pay table. The same
// moves work for every Caller: on the door's line and at a local terminal.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/caller.h"

namespace zando::testing {

// ---- Cards ----

struct Card {
  int rank = 0;  // 1 ace .. 13 king
  std::string face, suit;
  bool operator==(const Card& o) const { return face == o.face && suit == o.suit; }
};
using Hand = std::array<Card, 5>;

// The five cards as drawn on rows 3 to 7, card n from column 10n: the frame, the suit in the
// top-left and bottom-right corners, the face and suit in the middle. Nothing while a picture
// is not whole (still being drawn, or broken).
std::optional<Hand> read_hand(const Rows& rows);
std::string hand_text(const Hand& h);

// What a hand pays by the pay table, and the words of its result line after the saying.
struct Ranking {
  int multiplier = 0;  // times the stake; 0 loses
  std::string words;   // e.g. "Full House", "2 PAIR"; empty for a loss
  bool broke_even = false;
};
Ranking rank_hand(const Hand& h);

// A person's holds: a made hand of a straight or better whole; else every card that pairs up;
// else four to a flush; else the jacks, queens, kings and aces.
std::array<bool, 5> choose_holds(const Hand& h);

// The pay table under the cards shows each hand's pay at this stake, at its place.
bool pay_table_shows(const Rows& rows, int stake);

// ---- One deal ----

enum class Double { kNone, kBeforeDeal, kInHold };

struct DealPlan {
  int bet;
  Double dbl = Double::kNone;
};

struct DealResult {
  int money = 0;  // after the deal, as the status rows show it
  int stake = 0;
  Ranking ranking;
  Hand dealt, drawn;
};

// Bets, doubles as planned, reads the dealt cards, holds as a person would, draws, and checks
// that the held cards stayed, the new ones are new, and the result line and the money follow
// the final hand and the pay table. Starts and ends at the command prompt.
void play_deal(Caller& c, const DealPlan& plan, DealResult& out);

}  // namespace zando::testing
