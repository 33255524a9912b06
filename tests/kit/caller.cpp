// The caller of caller.h: reading its screen and the steps through the game.
#include "kit/caller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace zando::testing {

// ---- Reading a screen ----

std::string cells(const std::string& row, int x, int len) {
  std::string out;
  int col = 0, taken = 0;
  for (std::size_t i = 0; i < row.size() && taken < len;) {
    std::size_t n = 1;
    // The lead byte tells how many bytes the character has: "♥" starts with 0xE2, so three bytes
    // make one column. The cast matters where char is signed, since such bytes would be negative
    // and fail every comparison below.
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
  // The result is filled up to len characters, so a row whose trailing blanks were stripped still
  // compares equal to text that ends in blanks.
  out.append(static_cast<std::size_t>(len - taken), ' ');
  return out;
}

std::string row_of(const Rows& rows, int y) {
  // A row off the screen reads as empty, so callers may ask for any row before the screen is fully
  // drawn.
  return y >= 1 && y <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(y - 1)]
                                                      : std::string();
}

bool shows(const Rows& rows, std::string_view text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

int shown_number(const Rows& rows, std::string_view label) {
  for (const std::string& r : rows) {
    auto at = r.find(label);
    // atoi stops at the first character that is no digit and gives 0 where no number follows; -1
    // therefore means that the label itself is absent.
    if (at != std::string::npos) return std::atoi(r.c_str() + at + label.size());
  }
  return -1;
}

Status status_of(const Rows& rows) {
  return {shown_number(rows, "Turns Left: "), shown_number(rows, "Current Bet: $"),
          shown_number(rows, "You have $")};
}

bool at_prompt(const Rows& rows) {
  // The row must hold the prompt and nothing more, so it no longer matches once typed text shows
  // behind it.
  return row_of(rows, 23) == "Enter your move:" && status_of(rows).money >= 0;
}

// ---- The steps ----

bool Caller::wait_until(const std::function<bool(const Rows&)>& ready,
                        std::optional<Millis> timeout) {
  return poll_until(ready, timeout.value_or(patience));
}

bool Caller::wait_for(std::string_view text, std::optional<Millis> timeout) {
  return wait_until([&](const Rows& r) { return shows(r, text); }, timeout);
}

void Caller::pick_mode(char mode) {
  ASSERT_TRUE(wait_for(kModeMenu)) << dump();
  type(std::string(1, mode));
  ASSERT_TRUE(wait_for(kTitlePrompt)) << dump();
}

void Caller::leave_title(const std::string& typed_name) {
  type("\r");
  // Without a name the step ends here and does not check which screen comes next.
  if (typed_name.empty()) return;
  ASSERT_TRUE(wait_for(kNamePrompt)) << dump();
  type(typed_name + "\r");
}

void Caller::reach_prompt(const std::string& typed_name) {
  ASSERT_NO_FATAL_FAILURE(pick_mode());
  ASSERT_NO_FATAL_FAILURE(leave_title(typed_name));
  // A returning caller is greeted first; a new one goes straight to the game screen.
  ASSERT_TRUE(wait_until([](const Rows& r) { return at_prompt(r) || shows(r, kGreetingPrompt); }))
      << dump();
  // Enter is only for the greeting; at the command prompt it would reach the game as a move.
  if (!at_prompt(screen())) type("\r");
  ASSERT_TRUE(wait_until(at_prompt)) << dump();
}

void Caller::place_bet(int amount) {
  type("b");
  ASSERT_TRUE(wait_for("Enter Amount: $")) << dump();
  type(std::to_string(amount) + "\r");
  // The prompt alone proves nothing, as it was there before the bet; the new amount shows that the
  // screen has caught up.
  ASSERT_TRUE(wait_until([&](const Rows& r) { return at_prompt(r) && status_of(r).bet == amount; }))
      << "bet " << amount << "\n"
      << dump();
}

void Caller::deal() {
  type("d");
  // The hold phase's prompt and a THROW mark under each card (drawn after the cards).
  ASSERT_TRUE(wait_until([](const Rows& r) {
    if (cells(row_of(r, 11), 13, 42) != "Toggle HOLD or Throw (1-5) 'D' to Continue") {
      return false;
    }
    for (int n = 1; n <= 5; ++n) {
      // The marks stand at columns 11, 21, 31, 41 and 51. The last one ends its row, and the blank
      // after it comes from the padding in cells.
      if (cells(row_of(r, 9), 10 * n + 1, 6) != "THROW ") return false;
    }
    return true;
  })) << dump();
}

void Caller::draw() {
  type("d");
  // Settled: the marks are gone and the status rows show no bet; or, with the last dollar
  // lost, the game says so in their place.
  ASSERT_TRUE(wait_until([](const Rows& r) {
    return row_of(r, 9).empty() && ((at_prompt(r) && status_of(r).bet == 0) ||
                                    (row_of(r, 20) == "You have run out of money" &&
                                     row_of(r, 21) == "Press your favorite key to continue"));
  })) << dump();
}

void Caller::quit() {
  type("q");
  // The answer waits for the question, or "y" could be taken as a move.
  ASSERT_TRUE(wait_for("Do you really want to quit? [Y/N]")) << dump();
  type("y");
}

void Caller::leave_after_quit() {
  ASSERT_TRUE(wait_for("Press your favorite key to see the Hall of Fame.")) << dump();
  type("\r");
  ASSERT_TRUE(wait_for("Press your favorite key to return to")) << dump();
  type("\r");
  ASSERT_TRUE(wait_for("Returning to")) << dump();
}

}  // namespace zando::testing
