// Cards: the ranking of five cards against the pay table with the result line and the payout,
// the pay table for the stake, the deal of ten distinct cards, and the card picture, all seen
// on the operator's screen of a local game.
#include "game/cards.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "game/game_state.h"
#include "kit/cards_text.h"
#include "kit/fakes.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

using testing::B;
using testing::card;
using testing::local_text;
using testing::put_cards;

// An 80-column row with the given texts placed at their columns.
std::string row_with(std::vector<std::pair<int, std::string>> pieces) {
  std::string row(80, ' ');
  for (const auto& [x, text] : pieces) row.replace(x - 1, text.size(), text);
  return row;
}

class CardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door().ZEB_L_COLOR = true;
    FILLTABLES();
  }
  testing::TestHost host;
};

struct RankCase {
  const char* name;
  const char* hand;
  uint32_t saying;   // the random index the deal's result draws
  const char* line;  // row 11 from column 10
  int32_t paid;      // at a stake of 10
  friend void PrintTo(const RankCase& c, std::ostream* os) { *os << c.name; }
};

class CheckForWin : public CardsTest, public ::testing::WithParamInterface<RankCase> {};

TEST_P(CheckForWin, ShowsResultPaysAndEndsTheDeal) {
  const RankCase& c = GetParam();
  put_cards(c.hand);
  game().BET = 10;
  game().BETPLACED = game().CARDSDELT = game().DOUBLED = true;
  PLAYERPOINTS() = 1000;
  host.random.values = {c.saying};

  CHECKFORWIN();

  EXPECT_EQ(local_text(11, 1, 9), std::string(9, ' '));
  const std::string line = c.line;
  EXPECT_EQ(local_text(11, 10, 80), line + std::string(71 - line.size(), ' '));
  EXPECT_EQ(local_screen().attr_at(10, 11), 0x0D);  // light magenta
  EXPECT_EQ(PLAYERPOINTS(), 1000 + c.paid);
  // A win reseeds before picking its saying; a loss picks without reseeding.
  EXPECT_EQ(host.random.reseeds, c.paid > 0 ? 1 : 0);
  EXPECT_FALSE(game().BETPLACED);
  EXPECT_FALSE(game().CARDSDELT);
  EXPECT_FALSE(game().DOUBLED);
  EXPECT_EQ(game().BET, 0);
}

INSTANTIATE_TEST_SUITE_P(
    PayTable, CheckForWin,
    ::testing::Values(
        RankCase{"StraightFlushAcesLow", "AH 2H 3H 4H 5H", 1, "Way to go! Straight Flush $500",
                 500},
        RankCase{"StraightFlushAcesHigh", "TS JS QS KS AS", 0, "Straight Flush $500", 500},
        RankCase{"StraightAcesLowMixedSuits", "AH 2D 3C 4S 5H", 0, "Straight $100", 100},
        RankCase{"StraightAcesHighMixedSuits", "KD AH TC QS JH", 5, "Unbelievable! Straight $100",
                 100},
        RankCase{"StraightUnsorted", "9C 5H 7D 6S 8H", 9,
                 "Maybe I'll use a different deck. Straight $100", 100},
        RankCase{"RunDoesNotWrapJackToTwo", "JH QD KC AS 2H", 4, "You'll do better next time.", 0},
        RankCase{"RunDoesNotWrapQueenToThree", "QH KD AC 2S 3H", 0,
                 "I've never seen such bad luck!", 0},
        RankCase{"BrokenStraight", "2H 3D 4C 5S 7H", 2, "Maybe this isn't your day.", 0},
        RankCase{"FlushOutOfSequence", "2C 9C 4C JC 7C", 2, "You should bet more! Flush $250", 250},
        RankCase{"FullHouse", "KH KD KC 5S 5H", 8, "Good Job! Full House $200", 200},
        RankCase{"FullHouseInterleaved", "5D KH 5C KC KS", 3,
                 "It's your lucky day! Full House $200", 200},
        RankCase{"FourOfAKind", "KH KD KC KS 5H", 4, "Can you believe this? Four of a Kind $150",
                 150},
        RankCase{"FourOfAKindOddCardFirst", "9H 2D 2C 2S 2H", 7,
                 "Money, Money, MONEY! Four of a Kind $150", 150},
        RankCase{"ThreeOfAKind", "2H 2D 2C 7S 9H", 1, "Way to go! Three of a Kind $50", 50},
        RankCase{"ThreeAcesAreNotAlsoAPair", "AH 9D AC 7S AS", 6,
                 "What a hand! Three of a Kind $50", 50},
        RankCase{"TwoLowPairs", "2H 2D 3C 3S 9H", 6, "What a hand! 2 PAIR $20", 20},
        RankCase{"TwoHighPairsStillTwoPair", "KH AD KC AS 9H", 0, "2 PAIR $20", 20},
        RankCase{"PairOfAcesBreaksEven", "AH AD 4C 7S 9H", 5,
                 "You broke even ... 1 pair Jacks or better $10", 10},
        RankCase{"PairOfJacksBreaksEven", "4C JH 7S JD 9H", 8,
                 "You broke even ... 1 pair Jacks or better $10", 10},
        RankCase{"PairOfTensLoses", "TH TD 4C 7S 9H", 3, "A Monkey could do better!", 0},
        RankCase{"HighCardLoses", "2H 5D 9C JS KH", 9, "This can't last forever.", 0}),
    [](const ::testing::TestParamInfo<RankCase>& info) { return std::string(info.param.name); });

TEST_F(CardsTest, DoubledStakePaysOnTheDoubledAmount) {
  put_cards("KH KD KC 5S 5H");
  game().BET = 20;
  PLAYERPOINTS() = 80;
  host.random.values = {8};
  CHECKFORWIN();
  EXPECT_EQ(local_text(11, 10, 34), "Good Job! Full House $400");
  EXPECT_EQ(PLAYERPOINTS(), 480);
}

TEST_F(CardsTest, PayoutPastTheLargestAmountIsHeldThere) {
  put_cards("TS JS QS KS AS");
  game().BET = 100'000'000;
  PLAYERPOINTS() = 2'000'000'000;
  host.random.values = {0};
  CHECKFORWIN();
  EXPECT_EQ(local_text(11, 10, 36), "Straight Flush $2147483647 ");
  EXPECT_EQ(PLAYERPOINTS(), 2147483647);
}

TEST_F(CardsTest, PayTableShowsTheStakesAmountsInPlace) {
  game().BET = 100000;  // a wider table first: the next one must clear it
  SHOWRETURNS();
  game().BET = 20;
  SHOWRETURNS();
  EXPECT_EQ(local_screen().row_text(14), row_with({{1, "Straight Flush: 1000"},
                                                   {25, "Flush: 500"},
                                                   {40, "Full House: 400"},
                                                   {60, "Four of A Kind: 300"}}));
  EXPECT_EQ(local_screen().row_text(15), row_with({{1, "Sraight: 200"},
                                                   {15, "Three of a Kind: 100"},
                                                   {40, "Two Pair: 40"},
                                                   {60, "One Pair: 20"}}));
  EXPECT_EQ(local_screen().row_text(16), std::string(80, ' '));
  EXPECT_EQ(local_screen().attr_at(1, 14) & 0x0F, 2);    // label: green
  EXPECT_EQ(local_screen().attr_at(17, 14) & 0x0F, 15);  // amount: white
  EXPECT_EQ(local_screen().attr_at(69, 15) & 0x0F, 2);
  EXPECT_EQ(local_screen().attr_at(71, 15) & 0x0F, 15);
}

TEST_F(CardsTest, DealGivesTenDistinctCardsAndUsesATurn) {
  game().TURNS = 3;
  // Each card draws a suit (0..3) and a rank (0..12). Slot 3 first repeats slot 1 and slot 4
  // repeats slot 2 twice before each finds a card of its own.
  host.random.values = {0, 0,  1, 12,        //
                        0, 0,  2, 5,         // slot 3: ace of hearts again, then 6C
                        1, 12, 1, 12, 3, 9,  // slot 4: KD twice, then TS
                        0, 1,  0, 2,  0, 3, 0, 4, 0, 5, 0, 6};
  DEAL();
  const std::vector<std::string> want = {"AH", "KD", "6C", "TS", "2H",
                                         "3H", "4H", "5H", "6H", "7H"};
  for (int slot = 1; slot <= 10; ++slot) {
    EXPECT_EQ(cards().HAND[slot], card(want[slot - 1])) << "slot " << slot;
  }
  EXPECT_EQ(host.random.reseeds, 10);  // once per slot, not per repeat
  EXPECT_EQ(game().TURNS, 4);
}

TEST_F(CardsTest, TurnCounterStopsAtItsLargestValue) {
  game().TURNS = 255;
  for (uint32_t i = 0; i < 20; ++i) host.random.values.push_back(i);
  DEAL();
  EXPECT_EQ(game().TURNS, 255);
}

TEST_F(CardsTest, CardPictureHasFrameFaceAndSuitInItsColour) {
  cards().HAND[1] = card("AH");
  cards().HAND[5] = card("KS");
  MAKECARDS(1);
  MAKECARDS(5);
  const std::string bar = B({0xC4, 0xC4, 0xC4, 0xC4, 0xC4});
  const std::vector<std::string> ace = {
      B({0xDA}) + bar + B({0xBF}), B({0xB3, 0x03}) + "    " + B({0xB3}),
      B({0xB3}) + " A" + B({0x03}) + "  " + B({0xB3}), B({0xB3}) + "    " + B({0x03, 0xB3}),
      B({0xC0}) + bar + B({0xD9})};
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(local_text(3 + r, 10, 16), ace[r]) << "row " << 3 + r;
    std::string king = ace[r];
    for (char& ch : king) {
      if (ch == '\x03') ch = '\x06';
      if (ch == 'A') ch = 'K';
    }
    EXPECT_EQ(local_text(3 + r, 50, 56), king) << "row " << 3 + r;
  }
  EXPECT_EQ(local_screen().attr_at(12, 5) & 0x0F, 12);  // hearts in light red
  EXPECT_EQ(local_screen().attr_at(52, 5) & 0x0F, 7);   // spades in light grey
  EXPECT_EQ(local_text(3, 17, 49), std::string(33, ' '));
}

}  // namespace
}  // namespace zando
