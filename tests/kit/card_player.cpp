// The caller who plays by eye, of card_player.h.
#include "kit/card_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zando::testing {

namespace {

// Plays one deal from what the screen shows and checks the game against its own reckoning.
// play_deal bets through the Caller, doubles the stake if the plan says so, reads the cards with
// read_hand, lets choose_holds pick the ones to keep, and draws. It then values the new hand with
// rank_hand and compares the result line, the turns and the money with that. The order of steps is
// fixed, since each key is sent only after the screen shows the effect of the one before.
const std::string kFaces = "A23456789TJQK";
const std::array<std::string, 4> kSuits = {"♥", "♦", "♣", "♠"};

// The game's sayings around a result.
const std::vector<std::string> kWinSayings = {"",
                                              "Way to go! ",
                                              "You should bet more! ",
                                              "It's your lucky day! ",
                                              "Can you believe this? ",
                                              "Unbelievable! ",
                                              "What a hand! ",
                                              "Money, Money, MONEY! ",
                                              "Good Job! ",
                                              "Maybe I'll use a different deck. "};
// A loss is matched against the whole result line, so these have no blank at the end, unlike the
// sayings of a win, which stand before the name of the hand.
const std::vector<std::string> kLoseSayings = {"I've never seen such bad luck!",
                                               "Ah, that's too bad.",
                                               "Maybe this isn't your day.",
                                               "A Monkey could do better!",
                                               "You'll do better next time.",
                                               "Sorry, try again.",
                                               "How tragic.",
                                               "Oh bother...",
                                               "Keep trying.",
                                               "This can't last forever."};

}  // namespace

// Card n is seven columns wide from column 10 * n, in rows 3 to 7. One cell out of place on any
// card gives nullopt, so a partly drawn hand is never taken for a real one.
std::optional<Hand> read_hand(const Rows& rows) {
  Hand hand;
  for (int n = 1; n <= 5; ++n) {
    const int x = 10 * n;
    if (cells(row_of(rows, 3), x, 7) != "┌─────┐" || cells(row_of(rows, 7), x, 7) != "└─────┘") {
      return std::nullopt;
    }
    const std::string mid = cells(row_of(rows, 5), x, 7);
    const std::string suit = cells(mid, 4, 1);
    if (cells(mid, 1, 2) != "│ " || cells(mid, 5, 3) != "  │") return std::nullopt;
    if (std::find(kSuits.begin(), kSuits.end(), suit) == kSuits.end()) return std::nullopt;
    if (cells(row_of(rows, 4), x, 7) != "│" + suit + "    │") return std::nullopt;
    if (cells(row_of(rows, 6), x, 7) != "│    " + suit + "│") return std::nullopt;
    const std::string face = cells(mid, 3, 1);
    const auto rank = kFaces.find(face);
    if (face.size() != 1 || rank == std::string::npos) return std::nullopt;
    // The rank is the place in kFaces counted from 1: an ace is 1, "T" is 10 and a king is 13.
    hand[static_cast<std::size_t>(n - 1)] = {static_cast<int>(rank) + 1, face, suit};
  }
  return hand;
}

std::string hand_text(const Hand& h) {
  std::string s;
  for (const Card& c : h) s += c.face + c.suit + " ";
  return s;
}

Ranking rank_hand(const Hand& h) {
  std::map<int, int> count;
  for (const Card& c : h) ++count[c.rank];
  int pairs = 0, threes = 0, fours = 0;
  bool high_pair = false;
  for (auto [rank, n] : count) {
    if (n == 2) {
      ++pairs;
      // Aces have rank 1 and jacks start at 11, so a pair of tens does not count as high.
      high_pair = high_pair || rank == 1 || rank > 10;
    }
    threes += n == 3;
    fours += n == 4;
  }
  const bool flush =
      std::all_of(h.begin(), h.end(), [&](const Card& c) { return c.suit == h[0].suit; });
  // The ace can stand at either end but not in the middle. A 2 3 4 5 runs with the ace as 1, and T
  // J Q K A as 10 to 14, while Q K A 2 3 fails both ways. Equal ranks break the run too.
  auto run = [&](bool ace_high) {
    std::vector<int> r;
    for (const Card& c : h) r.push_back(ace_high && c.rank == 1 ? 14 : c.rank);
    std::sort(r.begin(), r.end());
    for (std::size_t i = 1; i < r.size(); ++i) {
      if (r[i] != r[i - 1] + 1) return false;
    }
    return true;
  };
  const bool straight = run(false) || run(true);
  // The tests go from the highest pay to the lowest and the first match wins. Full House must come
  // before Three of a Kind, because such a hand meets both conditions.
  if (straight && flush) return {50, "Straight Flush"};
  if (flush) return {25, "Flush"};
  if (threes && pairs) return {20, "Full House"};
  if (fours) return {15, "Four of a Kind"};
  if (straight) return {10, "Straight"};
  if (threes) return {5, "Three of a Kind"};
  if (pairs == 2) return {2, "2 PAIR"};
  // A multiplier of 1 just returns the stake. A pair of tens or lower falls through to the default
  // Ranking.
  if (pairs == 1 && high_pair) return {1, "", true};
  return {};
}

std::array<bool, 5> choose_holds(const Hand& h) {
  std::array<bool, 5> hold{};
  // A multiplier of 10 or more means a straight or better, which no thrown card should break up.
  if (rank_hand(h).multiplier >= 10) {
    hold.fill(true);
    return hold;
  }
  std::map<int, int> ranks;
  std::map<std::string, int> suits;
  for (const Card& c : h) {
    ++ranks[c.rank];
    ++suits[c.suit];
  }
  bool any = false;
  // The assignment is done first and its value is then added to any. Every card whose rank occurs
  // twice or more is kept, so 4 4 9 9 K throws only the king.
  for (std::size_t i = 0; i < 5; ++i) any |= hold[i] = ranks[h[i].rank] > 1;
  if (any) return hold;
  // Four of one suit leaves one card to throw. Five cannot occur here, as a flush has already
  // returned above.
  for (std::size_t i = 0; i < 5; ++i) any |= hold[i] = suits[h[i].suit] == 4;
  if (any) return hold;
  // As a last resort keep aces and court cards; with none of them, all five cards are thrown.
  for (std::size_t i = 0; i < 5; ++i) hold[i] = h[i].rank == 1 || h[i].rank > 10;
  return hold;
}

bool pay_table_shows(const Rows& rows, int stake) {
  struct Entry {
    int y, x;
    const char* label;
    int times;
  };
  static constexpr Entry kTable[] = {
      {14, 1, "Straight Flush: ", 50},  {14, 25, "Flush: ", 25},  {14, 40, "Full House: ", 20},
      {14, 60, "Four of A Kind: ", 15}, {15, 1, "Sraight: ", 10}, {15, 15, "Three of a Kind: ", 5},
      {15, 40, "Two Pair: ", 2},        {15, 60, "One Pair: ", 1}};
  for (const Entry& e : kTable) {
    // The labels must match the screen letter for letter. They are plain ASCII, so the byte count
    // equals the number of columns to compare: at a stake of 20 the fourth entry reads "Four of A
    // Kind: 300".
    const std::string text = e.label + std::to_string(e.times * stake);
    if (cells(row_of(rows, e.y), e.x, static_cast<int>(text.size())) != text) return false;
  }
  return true;
}

void play_deal(Caller& c, const DealPlan& plan, DealResult& out) {
  // Taken before the bet, as the turn and money checks to the end of the deal are measured from
  // here.
  const Status before = c.status();
  ASSERT_GT(before.turns_left, 0) << c.dump();
  // A double needs a second stake: a bet of 10 calls for at least 20.
  ASSERT_GE(before.money, plan.bet * (plan.dbl == Double::kNone ? 1 : 2)) << c.dump();

  ASSERT_NO_FATAL_FAILURE(c.place_bet(plan.bet));
  ASSERT_TRUE(c.wait_until([&](const Rows& r) { return pay_table_shows(r, plan.bet); }))
      << "bet " << plan.bet << "\n"
      << c.dump();
  int stake = plan.bet;
  if (plan.dbl == Double::kBeforeDeal) {
    c.type("*");
    stake = 2 * plan.bet;
    ASSERT_TRUE(c.wait_until([&](const Rows& r) {
      return at_prompt(r) && status_of(r).bet == stake && pay_table_shows(r, stake);
    })) << "doubled before the deal\n"
        << c.dump();
    EXPECT_EQ(c.status().money, before.money) << "a double before the deal takes nothing";
  }

  ASSERT_NO_FATAL_FAILURE(c.deal());
  const std::optional<Hand> dealt = read_hand(c.screen());
  ASSERT_TRUE(dealt.has_value()) << c.dump();
  if (plan.dbl == Double::kInHold) {
    c.type("*");
    stake = 2 * plan.bet;
    // The second stake is taken at once; the first went with the deal.
    ASSERT_TRUE(c.wait_until([&](const Rows& r) {
      const Status s = status_of(r);
      // With 100 at the start and a bet of 10, the bet must now read 20 and the money 80.
      return s.bet == stake && s.money == before.money - stake && pay_table_shows(r, stake) &&
             shows(r, "Enter your move:");
    })) << "doubled in the hold phase\n"
        << c.dump();
  }

  const std::array<bool, 5> hold = choose_holds(*dealt);
  for (int n = 1; n <= 5; ++n) {
    // Each card starts as THROW and its key toggles it, so cards to be thrown get no key.
    if (!hold[static_cast<std::size_t>(n - 1)]) continue;
    c.type(std::to_string(n));
    ASSERT_TRUE(c.wait_until([&](const Rows& r) {
      return cells(row_of(r, 9), 10 * n + 1, 6) == "HOLD  ";
    })) << "hold card "
        << n << "\n"
        << c.dump();
  }

  ASSERT_NO_FATAL_FAILURE(c.draw());
  const Rows after = c.screen();
  // When the money has run out the screen shows that message in place of the status, so the turn
  // check is skipped and the money is later taken as 0.
  const bool broke = row_of(after, 20) == "You have run out of money";
  if (!broke) {
    ASSERT_EQ(status_of(after).turns_left, before.turns_left - 1) << "one turn used\n" << c.dump();
  }
  const std::optional<Hand> drawn = read_hand(after);
  ASSERT_TRUE(drawn.has_value()) << c.dump();
  // The hands are stored before the result is checked; an ASSERT that fails further down leaves
  // the money, stake and ranking in out unset.
  out.dealt = *dealt;
  out.drawn = *drawn;
  const std::string cards = "dealt " + hand_text(*dealt) + ", drawn " + hand_text(*drawn);
  for (std::size_t i = 0; i < 5; ++i) {
    if (hold[i]) {
      EXPECT_EQ((*drawn)[i], (*dealt)[i]) << "a held card changed: " << cards << "\n" << c.dump();
    } else {
      // A replacement may match none of the five dealt cards, the thrown ones included.
      EXPECT_EQ(std::find(dealt->begin(), dealt->end(), (*drawn)[i]), dealt->end())
          << "card " << i + 1 << " was thrown, yet its replacement was dealt before\n"
          << c.dump();
    }
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE((*drawn)[i] == (*drawn)[j]) << "the same card twice\n" << c.dump();
    }
  }

  const Ranking ranking = rank_hand(*drawn);
  const int paid = ranking.multiplier * stake;
  const std::string result = cells(row_of(after, 11), 10, 71);
  // On a blank line find_last_not_of gives npos, and adding 1 wraps it to 0, which leaves an empty
  // text.
  const std::string result_text = result.substr(0, result.find_last_not_of(' ') + 1);
  if (ranking.broke_even) {
    EXPECT_EQ(result_text, "You broke even ... 1 pair Jacks or better $" + std::to_string(paid))
        << hand_text(*drawn) << "\n"
        << c.dump();
  } else if (ranking.multiplier > 0) {
    const std::string tail = ranking.words + " $" + std::to_string(paid);
    // This must stop the deal on a short text, because the unsigned subtraction below would wrap
    // around.
    ASSERT_GE(result_text.size(), tail.size()) << hand_text(*drawn) << "\n" << c.dump();
    EXPECT_EQ(result_text.substr(result_text.size() - tail.size()), tail)
        << hand_text(*drawn) << "\n"
        << c.dump();
    // What stands before the tail is the saying: "Good Job! Flush $250" at a stake of 10 leaves
    // "Good Job! ".
    const std::string saying = result_text.substr(0, result_text.size() - tail.size());
    EXPECT_NE(std::find(kWinSayings.begin(), kWinSayings.end(), saying), kWinSayings.end())
        << "'" << saying << "'\n"
        << c.dump();
  } else {
    EXPECT_NE(std::find(kLoseSayings.begin(), kLoseSayings.end(), result_text), kLoseSayings.end())
        << hand_text(*drawn) << " loses, yet the result reads '" << result_text << "'\n"
        << c.dump();
  }
  out.money = broke ? 0 : status_of(after).money;
  out.stake = stake;
  out.ranking = ranking;
  // The stake is gone whatever the result, and the pay comes on top. From 100 at a stake of 20,
  // three of a kind ends at 180, a high pair at 100 and a loss at 80.
  EXPECT_EQ(out.money, before.money - stake + paid)
      << hand_text(*drawn) << " at a stake of " << stake << " pays " << paid << "\n"
      << c.dump();
}

}  // namespace zando::testing
