// A caller who plays the game by eye: reads the cards off the screen, decides what to hold as a
// person would, and checks each deal's result line and money against the pay table. The same
// moves work on the door's line (the caller's terminal is libvterm) and at a local terminal
// under tmux. Also the hall-of-fame data file and the bulletin, written out from their stored
// formats, for the checks after a game.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "kit/door_process.h"
#include "kit/records.h"
#include "kit/tmux_session.h"

namespace zando::e2e {

using Rows = std::vector<std::string>;

// ---- Reading a screen ----

// The `len` characters from column x (1-based) of a UTF-8 row, blanks past its end.
inline std::string cells(const std::string& row, int x, int len) {
  std::string out;
  int col = 0, taken = 0;
  for (std::size_t i = 0; i < row.size() && taken < len;) {
    std::size_t n = 1;
    const auto b = static_cast<unsigned char>(row[i]);
    if (b >= 0xF0) {
      n = 4;
    } else if (b >= 0xE0) {
      n = 3;
    } else if (b >= 0xC0) {
      n = 2;
    }
    ++col;
    if (col >= x) {
      out.append(row, i, n);
      ++taken;
    }
    i += n;
  }
  out.append(static_cast<std::size_t>(len - taken), ' ');
  return out;
}

// Row y (1-based), empty when the screen has no such row.
inline std::string row_of(const Rows& rows, int y) {
  return y >= 1 && y <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(y - 1)]
                                                      : std::string();
}

inline bool shows(const Rows& rows, std::string_view text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

// The number after the first `label` on the screen, or -1.
inline int shown_number(const Rows& rows, std::string_view label) {
  for (const std::string& r : rows) {
    auto at = r.find(label);
    if (at != std::string::npos) return std::atoi(r.c_str() + at + label.size());
  }
  return -1;
}

// ---- The caller's side, on a line or at a local terminal ----

class CallerSide {
 public:
  virtual ~CallerSide() = default;
  // Types keys; "\r" is Enter.
  virtual void type(const std::string& keys) = 0;
  virtual Rows screen() = 0;
  // Waits until `ready` holds for the screen; false after the time-out.
  virtual bool wait_until(const std::function<bool(const Rows&)>& ready,
                          Millis timeout = Millis(8000)) = 0;
  virtual std::string dump() = 0;

  bool wait_for(std::string_view text, Millis timeout = Millis(8000)) {
    return wait_until([&](const Rows& r) { return shows(r, text); }, timeout);
  }
};

// A remote caller on the door's line, seeing what libvterm shows.
class LineCaller : public CallerSide {
 public:
  explicit LineCaller(DoorProcess& door) : door_(door) {}
  void type(const std::string& keys) override { door_.type(keys); }
  Rows screen() override { return door_.screen(); }
  bool wait_until(const std::function<bool(const Rows&)>& ready,
                  Millis timeout = Millis(8000)) override {
    return door_.wait_until([&] { return ready(door_.screen()); }, timeout);
  }
  std::string dump() override { return door_.dump(); }

 private:
  DoorProcess& door_;
};

// The operator playing at a terminal: the door's local screen in a tmux pane.
class TmuxCaller : public CallerSide {
 public:
  explicit TmuxCaller(testing::TmuxSession& t) : t_(t) {}
  void type(const std::string& keys) override {
    for (char c : keys) {
      if (c == '\r') {
        t_.send({"Enter"});
      } else {
        t_.send({"-l", std::string(1, c)});
      }
    }
  }
  Rows screen() override { return t_.screen(); }
  bool wait_until(const std::function<bool(const Rows&)>& ready,
                  Millis timeout = Millis(8000)) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (ready(t_.screen())) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(Millis(40));
    }
  }
  std::string dump() override { return "--- tmux pane ---\n" + t_.dump(); }

 private:
  testing::TmuxSession& t_;
};

// ---- Cards ----

struct Card {
  int rank = 0;  // 1 ace .. 13 king
  std::string face, suit;
  bool operator==(const Card& o) const { return face == o.face && suit == o.suit; }
};
using Hand = std::array<Card, 5>;

inline const std::string kFaces = "A23456789TJQK";
inline const std::array<std::string, 4> kSuits = {"♥", "♦", "♣", "♠"};

// The five cards as drawn on rows 3 to 7, card n from column 10n: the frame, the suit in the
// top-left and bottom-right corners, the face and suit in the middle. Nothing while a picture
// is not whole (still being drawn, or broken).
inline std::optional<Hand> read_hand(const Rows& rows) {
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
    hand[static_cast<std::size_t>(n - 1)] = {static_cast<int>(rank) + 1, face, suit};
  }
  return hand;
}

inline std::string hand_text(const Hand& h) {
  std::string s;
  for (const Card& c : h) s += c.face + c.suit + " ";
  return s;
}

// What a hand pays by the pay table, and the words of its result line after the saying.
struct Ranking {
  int multiplier = 0;  // times the stake; 0 loses
  std::string words;   // e.g. "Full House", "2 PAIR"; empty for a loss
  bool broke_even = false;
};

inline Ranking rank_hand(const Hand& h) {
  std::map<int, int> count;
  for (const Card& c : h) ++count[c.rank];
  int pairs = 0, threes = 0, fours = 0;
  bool high_pair = false;
  for (auto [rank, n] : count) {
    if (n == 2) {
      ++pairs;
      high_pair = high_pair || rank == 1 || rank > 10;
    }
    threes += n == 3;
    fours += n == 4;
  }
  const bool flush =
      std::all_of(h.begin(), h.end(), [&](const Card& c) { return c.suit == h[0].suit; });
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
  if (straight && flush) return {50, "Straight Flush"};
  if (flush) return {25, "Flush"};
  if (threes && pairs) return {20, "Full House"};
  if (fours) return {15, "Four of a Kind"};
  if (straight) return {10, "Straight"};
  if (threes) return {5, "Three of a Kind"};
  if (pairs == 2) return {2, "2 PAIR"};
  if (pairs == 1 && high_pair) return {1, "", true};
  return {};
}

// A person's holds: a made hand of a straight or better whole; else every card that pairs up;
// else four to a flush; else the jacks, queens, kings and aces.
inline std::array<bool, 5> choose_holds(const Hand& h) {
  std::array<bool, 5> hold{};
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
  for (std::size_t i = 0; i < 5; ++i) any |= hold[i] = ranks[h[i].rank] > 1;
  if (any) return hold;
  for (std::size_t i = 0; i < 5; ++i) any |= hold[i] = suits[h[i].suit] == 4;
  if (any) return hold;
  for (std::size_t i = 0; i < 5; ++i) hold[i] = h[i].rank == 1 || h[i].rank > 10;
  return hold;
}

// The game's sayings around a result.
inline const std::vector<std::string> kWinSayings = {"",
                                                     "Way to go! ",
                                                     "You should bet more! ",
                                                     "It's your lucky day! ",
                                                     "Can you believe this? ",
                                                     "Unbelievable! ",
                                                     "What a hand! ",
                                                     "Money, Money, MONEY! ",
                                                     "Good Job! ",
                                                     "Maybe I'll use a different deck. "};
inline const std::vector<std::string> kLoseSayings = {"I've never seen such bad luck!",
                                                      "Ah, that's too bad.",
                                                      "Maybe this isn't your day.",
                                                      "A Monkey could do better!",
                                                      "You'll do better next time.",
                                                      "Sorry, try again.",
                                                      "How tragic.",
                                                      "Oh bother...",
                                                      "Keep trying.",
                                                      "This can't last forever."};

// The pay table under the cards shows each hand's pay at this stake, at its place.
inline bool pay_table_shows(const Rows& rows, int stake) {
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
    const std::string text = e.label + std::to_string(e.times * stake);
    if (cells(row_of(rows, e.y), e.x, static_cast<int>(text.size())) != text) return false;
  }
  return true;
}

// The status rows under the menu, as they stand at the command prompt.
struct Status {
  int turns_left = -1, bet = -1, money = -1;
};
inline Status status_of(const Rows& rows) {
  return {shown_number(rows, "Turns Left: "), shown_number(rows, "Current Bet: $"),
          shown_number(rows, "You have $")};
}
inline bool at_prompt(const Rows& rows) {
  return row_of(rows, 23) == "Enter your move:" && status_of(rows).money >= 0;
}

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
inline void play_deal(CallerSide& c, const DealPlan& plan, DealResult& out) {
  const Status before = status_of(c.screen());
  ASSERT_GT(before.turns_left, 0) << c.dump();
  ASSERT_GE(before.money, plan.bet * (plan.dbl == Double::kNone ? 1 : 2)) << c.dump();

  c.type("b");
  ASSERT_TRUE(c.wait_for("Enter Amount: $")) << c.dump();
  c.type(std::to_string(plan.bet) + "\r");
  ASSERT_TRUE(c.wait_until([&](const Rows& r) {
    return at_prompt(r) && status_of(r).bet == plan.bet && pay_table_shows(r, plan.bet);
  })) << "bet "
      << plan.bet << "\n"
      << c.dump();
  int stake = plan.bet;
  if (plan.dbl == Double::kBeforeDeal) {
    c.type("*");
    stake = 2 * plan.bet;
    ASSERT_TRUE(c.wait_until([&](const Rows& r) {
      return at_prompt(r) && status_of(r).bet == stake && pay_table_shows(r, stake);
    })) << "doubled before the deal\n"
        << c.dump();
    EXPECT_EQ(status_of(c.screen()).money, before.money)
        << "a double before the deal takes nothing";
  }

  c.type("d");
  std::optional<Hand> dealt;
  ASSERT_TRUE(c.wait_until([&](const Rows& r) {
    dealt = read_hand(r);
    if (!dealt || cells(row_of(r, 11), 13, 42) != "Toggle HOLD or Throw (1-5) 'D' to Continue") {
      return false;
    }
    for (int n = 1; n <= 5; ++n) {
      if (cells(row_of(r, 9), 10 * n + 1, 6) != "THROW ") return false;
    }
    return true;
  })) << c.dump();
  if (plan.dbl == Double::kInHold) {
    c.type("*");
    stake = 2 * plan.bet;
    // The second stake is taken at once; the first went with the deal.
    ASSERT_TRUE(c.wait_until([&](const Rows& r) {
      const Status s = status_of(r);
      return s.bet == stake && s.money == before.money - stake && pay_table_shows(r, stake) &&
             shows(r, "Enter your move:");
    })) << "doubled in the hold phase\n"
        << c.dump();
  }

  const std::array<bool, 5> hold = choose_holds(*dealt);
  for (int n = 1; n <= 5; ++n) {
    if (!hold[static_cast<std::size_t>(n - 1)]) continue;
    c.type(std::to_string(n));
    ASSERT_TRUE(c.wait_until([&](const Rows& r) {
      return cells(row_of(r, 9), 10 * n + 1, 6) == "HOLD  ";
    })) << "hold card "
        << n << "\n"
        << c.dump();
  }

  c.type("d");
  // Settled: the marks are gone and the status rows show no bet, one turn less; or, with the
  // last dollar lost, the game says so in their place.
  ASSERT_TRUE(c.wait_until([&](const Rows& r) {
    const Status s = status_of(r);
    return row_of(r, 9).empty() &&
           ((at_prompt(r) && s.bet == 0 && s.turns_left == before.turns_left - 1) ||
            (row_of(r, 20) == "You have run out of money" &&
             row_of(r, 21) == "Press your favorite key to continue"));
  })) << c.dump();
  const Rows after = c.screen();
  const bool broke = row_of(after, 20) == "You have run out of money";
  const std::optional<Hand> drawn = read_hand(after);
  ASSERT_TRUE(drawn.has_value()) << c.dump();
  out.dealt = *dealt;
  out.drawn = *drawn;
  const std::string cards = "dealt " + hand_text(*dealt) + ", drawn " + hand_text(*drawn);
  for (std::size_t i = 0; i < 5; ++i) {
    if (hold[i]) {
      EXPECT_EQ((*drawn)[i], (*dealt)[i]) << "a held card changed: " << cards << "\n" << c.dump();
    } else {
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
  const std::string result_text = result.substr(0, result.find_last_not_of(' ') + 1);
  if (ranking.broke_even) {
    EXPECT_EQ(result_text, "You broke even ... 1 pair Jacks or better $" + std::to_string(paid))
        << hand_text(*drawn) << "\n"
        << c.dump();
  } else if (ranking.multiplier > 0) {
    const std::string tail = ranking.words + " $" + std::to_string(paid);
    ASSERT_GE(result_text.size(), tail.size()) << hand_text(*drawn) << "\n" << c.dump();
    EXPECT_EQ(result_text.substr(result_text.size() - tail.size()), tail)
        << hand_text(*drawn) << "\n"
        << c.dump();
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
  EXPECT_EQ(out.money, before.money - stake + paid)
      << hand_text(*drawn) << " at a stake of " << stake << " pays " << paid << "\n"
      << c.dump();
}

// ---- The hall of fame, as stored ----

using testing::dated;
using testing::decode_hall;
using testing::encode_hall;
using testing::Hall;
using testing::HofEntry;

inline std::string right(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

inline std::string date_text(const HofEntry& e) {
  return std::to_string(e.month) + "/" + std::to_string(e.day) + "/" + std::to_string(e.year);
}

// A row of the list on screen: the name in 40 columns, the rank ending in column 45, the score
// in column 59, the date's month in column 64; the entry just made is marked.
inline std::string list_row(const HofEntry& e, int rank, bool marked) {
  return right(e.name, 40) + right(std::to_string(rank), 5) + right(std::to_string(e.score), 14) +
         right(std::to_string(e.month), 5) + "/" + std::to_string(e.day) + "/" +
         std::to_string(e.year) + (marked ? " <--" : "");
}

// The bulletin the BBS shows: CR LF lines, headings centred on 80 columns, then the all-time
// best, last month's top three and this month's list, each entry as name, score and date.
inline std::string bulletin_of(const Hall& hall, const std::string& bbs) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  auto title = [&line](const std::string& t, std::size_t half) {
    line(right(t, t.size() / 2 + half));
  };
  auto entry = [&line](const HofEntry& e) {
    line(right(e.name, 40) + " " + right(std::to_string(e.score), 10) + " " + date_text(e));
  };
  title(bbs + " - Zando Door - Hall Of Fame", 40);
  line("");
  if (hall[14].score > 0) {
    title("- All Time Best Score -", 45);
    entry(hall[14]);
  }
  line("");
  if (hall[11].score > 0) {
    title("- Last Month's Top Three -", 45);
    for (std::size_t i = 11; i <= 13; ++i) {
      if (hall[i].score > 0) entry(hall[i]);
    }
    line("");
  }
  title("- This Month's Top Zando Rivel -", 45);
  for (std::size_t i = 1; i <= 10; ++i) {
    if (hall[i].score > 0) entry(hall[i]);
  }
  return out;
}

// Where a new score of a caller not yet in this month's list goes: below every entry with an
// equal or higher score (slot 1 when there was no list at all); the entries below move down.
// Returns the slot (0 when the score does not beat the tenth), and whether the entry also
// became the all-time best.
inline int enter_score(Hall& hall, bool file_existed, const HofEntry& entry, bool& alltime) {
  alltime = false;
  if (file_existed && entry.score <= hall[10].score) return 0;
  int p = 11;
  if (!file_existed) {
    p = 1;
  } else {
    while (p > 1 && hall[static_cast<std::size_t>(p - 1)].score < entry.score) --p;
  }
  for (int i = 10; i > p; --i) {
    hall[static_cast<std::size_t>(i)] = hall[static_cast<std::size_t>(i - 1)];
  }
  hall[static_cast<std::size_t>(p)] = entry;
  alltime = p == 1 && entry.score > hall[14].score;
  if (alltime) hall[14] = entry;
  return p;
}

}  // namespace zando::e2e
