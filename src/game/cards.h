// The cards and everything that decides a deal: the card and hand types, the suit, face and
// saying tables, the dealing of ten distinct random cards, the picture of one card, the ranking
// of the final five against the pay table, the payout with its result line, and the pay table
// shown for the current stake.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zando {

inline constexpr int MAXSUITS = 4;
inline constexpr int CARDSINSUIT = 13;
inline constexpr int CARDSINDECK = 52;
inline constexpr int MAXCARDS = 10;

// One card: SUIT 1..4 (1 and 2 red, 3 and 4 black), NUMB 1..13 (1 the ace, 11 to 13 jack,
// queen, king).
struct CARD {
  uint8_t SUIT = 0;
  int16_t NUMB = 0;
  friend bool operator==(const CARD&, const CARD&) = default;
};

// Ten cards counted from 1: slots 1..5 are on the table, 6..10 the replacements for the draw.
struct DECK {
  std::array<CARD, MAXCARDS> slots{};
  CARD& operator[](int i) {
    assert(i >= 1 && i <= MAXCARDS);
    return slots[i - 1];
  }
  const CARD& operator[](int i) const {
    assert(i >= 1 && i <= MAXCARDS);
    return slots[i - 1];
  }
};

using SUITCHAR = std::array<char, MAXSUITS + 1>;            // [1..4]; [0] unused
using CARDTYPE = std::array<std::string, CARDSINSUIT + 1>;  // [1..13]; [0] unused
using WINSAYING = std::array<std::string, 10>;
using LOSESAYING = std::array<std::string, 10>;

// The cards of the current deal and the tables the game fills at every game start.
struct CardState {
  DECK HAND;
  SUITCHAR CARDSUIT{};
  CARDTYPE CARDFACE;
  WINSAYING WINSAY;
  LOSESAYING LOSESAY;
};
CardState& cards();

// Fills CARDSUIT and CARDFACE, then WINSAY and LOSESAY (the game start does this).
void FILLTABLES();

// What the ranking found in five cards.
struct WinFindings {
  uint8_t PAIR = 0;
  bool FOUR = false;
  bool THREE = false;
  bool FHOUSE = false;
  bool STRAIGHT = false;
  bool FLUSH = false;
  bool JACK_O_BETTER = false;
};

// The pay table row a hand is settled by.
struct PayRow {
  uint8_t NUM;            // number of pairs for the pair rows, 1 otherwise
  std::string_view NAME;  // the hand's name on the result line
  int32_t multiplier;     // the amount paid is multiplier x stake
};

// Ranks HAND[1..5] of `hand` (the pure part of CHECKFORWIN).
WinFindings rank_hand(const DECK& hand);
// The first pay table row whose test holds, or none for a losing hand.
std::optional<PayRow> pay_row(const WinFindings& f);
// multiplier x stake, or a sum of two amounts, held at the largest 32-bit amount.
int32_t times_stake(int32_t multiplier, int32_t stake);
int32_t add_amounts(int32_t a, int32_t b);

void DEAL();
void MAKECARDS(uint8_t X);
void CHECKFORWIN();
void TELLWINNER(uint8_t NUM, std::string_view NAME, int32_t VALUE);
void SHOWRETURNS();

}  // namespace zando
