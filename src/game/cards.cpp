// Cards, the deal, the card pictures, the ranking against the pay table and the payout.
#include "game/cards.h"

#include <algorithm>
#include <limits>

#include "game/game_state.h"
#include "game/zando.h"
#include "platform/host.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {

// Deals ten distinct cards, draws the table cards in text graphics, then ranks the first five and
// settles the stake. The dealing fills one shared hand; after the draw has overwritten the thrown
// slots, CHECKFORWIN passes that hand through rank_hand and pay_row, which touch no shared state,
// and pays through TELLWINNER or shows a losing remark. FILLTABLES has to run before a card or a
// result is shown, since the suit, face and saying tables start out blank. SHOWRETURNS shows the
// same multipliers applied to the current stake.
CardState& cards() {
  static CardState c;
  return c;
}

void FILLTABLES() {
  CardState& c = cards();
  c.CARDSUIT = {' ', '\x03', '\x04', '\x05', '\x06'};
  // Each face is a single character, "T" for ten, because MAKECARDS pads around exactly one; a
  // two-character face would push the card's right edge out of line.
  c.CARDFACE = {"", "A", "2", "3", "4", "5", "6", "7", "8", "9", "T", "J", "Q", "K"};
  c.WINSAY = {"",
              "Way to go! ",
              "You should bet more! ",
              "It's your lucky day! ",
              "Can you believe this? ",
              "Unbelievable! ",
              "What a hand! ",
              "Money, Money, MONEY! ",
              "Good Job! ",
              "Maybe I'll use a different deck. "};
  c.LOSESAY = {"I've never seen such bad luck!",
               "Ah, that's too bad.",
               "Maybe this isn't your day.",
               "A Monkey could do better!",
               "You'll do better next time.",
               "Sorry, try again.",
               "How tragic.",
               "Oh bother...",
               "Keep trying.",
               "This can't last forever."};
}

int32_t add_amounts(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + int64_t{b};
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The product is formed in 64 bits, where two 32-bit factors cannot overflow, and only then
// clamped: 50 x 50,000,000 = 2,500,000,000 becomes 2,147,483,647 instead of wrapping to a negative
// payout.
int32_t times_stake(int32_t multiplier, int32_t stake) {
  const int64_t product = int64_t{multiplier} * int64_t{stake};
  return static_cast<int32_t>(std::clamp<int64_t>(product, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void DEAL() {
  GameState& g = game();
  // The turn counter is one byte: a door configured for more deals than it holds stops at 255.
  if (g.TURNS < 255) ++g.TURNS;
  platform::Random& rnd = *platform::host().random;
  DECK& hand = cards().HAND;
  for (int i = 1; i <= MAXCARDS; ++i) {
    rnd.reseed();
    bool repeated;
    do {
      hand[i].SUIT = static_cast<uint8_t>(rnd.below(MAXSUITS) + 1);
      hand[i].NUMB = static_cast<int16_t>(rnd.below(CARDSINSUIT) + 1);
      repeated = false;
      // Only the slots already dealt this time are compared, as the later ones still hold the
      // previous deal. At most nine of the 52 cards are taken, so a free one always remains to be
      // drawn.
      for (int j = 1; j < i; ++j) {
        if (hand[j] == hand[i]) repeated = true;
      }
    } while (repeated);
  }
}

// X is a table slot, 1 to 5, and gives the card its own window: slot 1 spans columns 10 to 17,
// slot 5 columns 50 to 57. HOLDCARDS places its HOLD and THROW labels by the same step of ten, so
// the two must change together.
void MAKECARDS(uint8_t X) {
  const CardState& c = cards();
  const CARD& card = c.HAND[X];
  const std::string suit(1, c.CARDSUIT[card.SUIT]);
  const std::string edge(5, '\xC4');
  PORTWINDOW(static_cast<uint8_t>(10 * X), 3, static_cast<uint8_t>(10 * X + 7), 10);
  if (card.SUIT == 1 || card.SUIT == 2) {
    PORTCOLOR(12, 12);
  } else {
    PORTCOLOR(7, 7);
  }
  SENDSTRING("\xDA" + edge + "\xBF", true);
  GOTOPORTXY(1, 2);
  SENDSTRING("\xB3" + suit, false);
  SENDSTRING("    \xB3", true);
  GOTOPORTXY(1, 3);
  SENDSTRING("\xB3 ", false);
  SENDSTRING(c.CARDFACE[card.NUMB] + suit, false);
  SENDSTRING("  \xB3", true);
  GOTOPORTXY(1, 4);
  SENDSTRING("\xB3    ", false);
  SENDSTRING(suit, false);
  SENDSTRING("\xB3", true);
  GOTOPORTXY(1, 5);
  SENDSTRING("\xC0" + edge + "\xD9", true);
}

namespace {

// Takes the ranks by value, so sorting leaves the caller's array alone. Equal neighbours fail too,
// since each step must be exactly one.
bool ascending_run(std::array<int, 5> ranks) {
  std::sort(ranks.begin(), ranks.end());
  for (int i = 1; i < 5; ++i) {
    if (ranks[i] != ranks[i - 1] + 1) return false;
  }
  return true;
}

bool high_rank(int numb) {
  return numb == 1 || numb > 10;
}

}  // namespace

WinFindings rank_hand(const DECK& hand) {
  WinFindings f;
  std::array<bool, 6> used{};  // [1..5]
  auto rank = [&](int slot) { return hand[slot].NUMB; };

  // Four of a kind: every choice of four slots is every slot but one.
  for (int left_out = 1; left_out <= 5; ++left_out) {
    // The slot the others are compared with must not be the one left out, so slot 2 stands in when
    // slot 1 is skipped.
    int first = left_out == 1 ? 2 : 1;
    bool equal = true;
    for (int s = 1; s <= 5; ++s) {
      if (s != left_out && rank(s) != rank(first)) equal = false;
    }
    if (equal) {
      f.FOUR = true;
      for (int s = 1; s <= 5; ++s) {
        if (s != left_out) used[s] = true;
      }
    }
  }

  // Four equal cards also contain threes and six pairs, so neither is looked for once a four is
  // found.
  if (!f.FOUR) {
    for (int a = 1; a <= 3; ++a) {
      for (int b = a + 1; b <= 4; ++b) {
        for (int c = b + 1; c <= 5; ++c) {
          if (rank(a) == rank(b) && rank(b) == rank(c)) {
            f.THREE = true;
            used[a] = used[b] = used[c] = true;
          }
        }
      }
    }
    // A pair inside a three is not counted; a pair beside it is.
    for (int a = 1; a <= 4; ++a) {
      for (int b = a + 1; b <= 5; ++b) {
        // Slots marked by a three are passed over: 5 5 5 K K counts one pair, the kings, and so
        // becomes a full house. Without the marks the fives would add three more pairs.
        if (rank(a) == rank(b) && (!used[a] || !used[b])) {
          ++f.PAIR;
          if (high_rank(rank(a))) f.JACK_O_BETTER = true;
        }
      }
    }
  }

  f.FHOUSE = !f.FOUR && f.THREE && f.PAIR > 0;

  f.FLUSH = true;
  for (int s = 2; s <= 5; ++s) {
    if (hand[s].SUIT != hand[1].SUIT) f.FLUSH = false;
  }

  std::array<int, 5> ranks{};
  for (int s = 1; s <= 5; ++s) ranks[s - 1] = rank(s);
  // The ace is tried low here and high below. 10 J Q K A sorts to 1 10 11 12 13 and fails, then
  // passes as 10 to 14; Q K A 2 3 fails both ways, so a run never wraps round.
  f.STRAIGHT = ascending_run(ranks);
  for (int& r : ranks) {
    if (r == 1) r = 14;
  }
  if (ascending_run(ranks)) f.STRAIGHT = true;
  return f;
}

// The tests run from the highest multiplier to the lowest and the first match wins. A full house
// also has THREE set, so it must be tested before the three. A single pair below jacks falls
// through and loses.
std::optional<PayRow> pay_row(const WinFindings& f) {
  if (f.STRAIGHT && f.FLUSH) return PayRow{1, "Straight Flush", 50};
  if (f.FLUSH) return PayRow{1, "Flush", 25};
  if (f.FHOUSE) return PayRow{1, "Full House", 20};
  if (f.FOUR) return PayRow{1, "Four of a Kind", 15};
  if (f.STRAIGHT) return PayRow{1, "Straight", 10};
  if (f.THREE) return PayRow{1, "Three of a Kind", 5};
  if (f.PAIR >= 2) return PayRow{f.PAIR, "PAIR", f.PAIR};
  if (f.PAIR == 1 && f.JACK_O_BETTER) return PayRow{1, "PAIR", 1};
  return std::nullopt;
}

void CHECKFORWIN() {
  GameState& g = game();
  const std::optional<PayRow> row = pay_row(rank_hand(cards().HAND));
  if (row) {
    TELLWINNER(row->NUM, row->NAME, times_stake(row->multiplier, g.BET));
  } else {
    const uint32_t index = platform::host().random->below(10);
    PORTWINDOW(1, 11, 80, 12);
    CLRPORTSCR();
    GOTOPORTXY(10, 1);
    PORTCOLOR(13, 1);
    SENDSTRING(cards().LOSESAY[index], true);
  }
  // The stake is cleared only after the payout has been worked out from it. With BETPLACED false,
  // PLACEBET asks for a new amount.
  g.BETPLACED = false;
  g.CARDSDELT = false;
  g.DOUBLED = false;
  g.BET = 0;
}

void TELLWINNER(uint8_t NUM, std::string_view NAME, int32_t VALUE) {
  platform::Random& rnd = *platform::host().random;
  rnd.reseed();
  const uint32_t RANDNUM = rnd.below(10);
  PORTWINDOW(1, 11, 80, 12);
  CLRPORTSCR();
  GOTOPORTXY(10, 1);
  PORTCOLOR(13, 1);
  // NAME is compared with the exact text pay_row gives its pair rows, so both must change
  // together. Two pairs at a stake of 10 read "2 PAIR $20" after the saying.
  if (NAME == "PAIR" && NUM == 1) {
    SENDSTRING("You broke even ... 1 pair Jacks or better", false);
  } else {
    SENDSTRING(cards().WINSAY[RANDNUM], false);
    if (NAME == "PAIR") SENDSTRING(INTSTR(NUM, 0) + " ", false);
    SENDSTRING(NAME, false);
  }
  SENDSTRING(" $" + INTSTR(VALUE, 0), false);
  GameState& g = game();
  PLAYERPOINTS() = add_amounts(PLAYERPOINTS(), VALUE);
  g.BETPLACED = false;
  g.DOUBLED = false;
  WRITELINE();
}

void SHOWRETURNS() {
  struct Entry {
    uint8_t x, y;
    const char* label;
    int32_t multiplier;
  };
  // These multipliers repeat those in pay_row, which decides the actual payout; a change to one
  // needs the same change in the other.
  static constexpr Entry kEntries[] = {
      {1, 1, "Straight Flush: ", 50},  {25, 1, "Flush: ", 25},   {40, 1, "Full House: ", 20},
      {60, 1, "Four of A Kind: ", 15}, {1, 2, "Sraight: ", 10},  {15, 2, "Three of a Kind: ", 5},
      {40, 2, "Two Pair: ", 2},        {60, 2, "One Pair: ", 1},
  };
  PORTWINDOW(1, 14, 80, 16);
  CLRPORTSCR();
  const int32_t stake = game().BET;
  bool first = true;
  for (const Entry& e : kEntries) {
    // The clear leaves the cursor at the first entry's place.
    if (!first) GOTOPORTXY(e.x, e.y);
    first = false;
    PORTCOLOR(2, 15);
    SENDSTRING(e.label, false);
    PORTCOLOR(15, 2);
    SENDSTRING(INTSTR(times_stake(e.multiplier, stake), 0), false);
  }
}

}  // namespace zando
