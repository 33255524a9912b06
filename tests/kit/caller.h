// The caller of the end-to-end tests: one way to reach the game's screens and leave them,
// whether the caller is on the door's line (a DoorProcess) or the operator plays at a terminal
// (a TmuxSession). A test says where it wants to be (the title screen, the command prompt, the
// hold phase, the way back to the BBS) and checks what it sees there; the Caller knows the keys
// that lead there and the screens that show the way was taken.
//
// Every step asserts: call it inside ASSERT_NO_FATAL_FAILURE where the test must stop when a
// step fails.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zando::testing {

using Millis = std::chrono::milliseconds;
using Rows = std::vector<std::string>;

// ---- Reading a screen: rows as UTF-8, without trailing blanks ----

// The `len` characters from column x (1-based) of a row, blanks past its end.
std::string cells(const std::string& row, int x, int len);
// Row y (1-based), empty when the screen has no such row.
std::string row_of(const Rows& rows, int y);
bool shows(const Rows& rows, std::string_view text);
// The number after the first `label` on the screen, or -1.
int shown_number(const Rows& rows, std::string_view label);

// The status rows under the menu (-1 for what they do not show).
struct Status {
  int turns_left = -1, bet = -1, money = -1;
};
Status status_of(const Rows& rows);
// The command prompt with the status rows above it.
bool at_prompt(const Rows& rows);

// ---- The screens on the way into a game ----

inline constexpr std::string_view kModeMenu = "Before we get started, please pick a display mode:";
inline constexpr std::string_view kTitlePrompt =
    "Press \"I\" for instructions, or almost any other key to begin.";
inline constexpr std::string_view kNamePrompt = "Please enter your name:";
inline constexpr std::string_view kGreetingPrompt = "Press ENTER to begin!";

// ---- The caller ----

class Caller {
 public:
  virtual ~Caller() = default;
  // Types keys; "\r" is Enter.
  virtual void type(std::string_view keys) = 0;
  virtual Rows screen() const = 0;
  // The screen (and what else the caller knows) for failure messages.
  virtual std::string dump() const = 0;

  // Waits until `ready` holds for the screen, or some row shows `text`; false after the
  // time-out (the caller's patience when none is given).
  bool wait_until(const std::function<bool(const Rows&)>& ready,
                  std::optional<Millis> timeout = std::nullopt);
  bool wait_for(std::string_view text, std::optional<Millis> timeout = std::nullopt);
  Status status() const { return status_of(screen()); }

  // How long a step waits for the screen it leads to.
  Millis patience{10000};

  // From the display-mode menu to the title screen, picking `mode` ('1' is ANSI colour).
  void pick_mode(char mode = '1');
  // At the title screen: any key to begin, and the name typed where the door asks for one.
  void leave_title(const std::string& typed_name = "");
  // From the start of the call to the command prompt in ANSI colour: the mode, the title, the
  // name where asked, and a returning caller's greeting.
  void reach_prompt(const std::string& typed_name = "");

  // At the command prompt: a bet placed; the status rows show it.
  void place_bet(int amount);
  // At the command prompt with a bet: the cards dealt, waiting in the hold phase.
  void deal();
  // In the hold phase: the draw settled, back at the command prompt (or told that the money
  // ran out).
  void draw();

  // At the command prompt: the game quit.
  void quit();
  // After the quit: the final score, the hall of fame, and the door's goodbye.
  void leave_after_quit();

 protected:
  virtual bool poll_until(const std::function<bool(const Rows&)>& ready, Millis timeout) = 0;
};

}  // namespace zando::testing
