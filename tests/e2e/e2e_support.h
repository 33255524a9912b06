// Shared pieces of the end-to-end tests of the caller's line: drop files as today's BBSes write
// them, the door started on a line, and the caller's usual moves through the game's screens.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/door_process.h"
#include "kit/files.h"
#include "kit/records.h"

namespace zando::e2e {

using testing::DoorLine;
using testing::DoorProcess;
using testing::Millis;

inline std::string shipped_instructions() {
  return std::string(ZANDO_SOURCE_DIR) + "/dist/zando.INS";
}

inline DoorProcess::Options door_options(DoorLine line, bool instructions = false) {
  DoorProcess::Options o;
  o.binary = ZANDO_BINARY;
  o.line = line;
  if (instructions) o.instructions = shipped_instructions();
  return o;
}

// How long the door (the release build, as installed) may take to leave after a hang-up.
inline Millis hang_up_limit() {
  return Millis(1000);
}

inline std::string join_lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// DOOR.SYS in its 52-line form as Synchronet writes it: LF line ends, the caller's name in
// capitals on line 10, "COM1:" for a remote caller also on standard I/O, seconds and minutes
// left on lines 18 and 19, the screen length on line 21. Talisman and ENiGMA write the same
// lines with CR LF.
inline std::string door_sys(const std::string& name, int minutes = 60, int rows = 24,
                            const std::string& eol = "\n", const std::string& port = "COM1:") {
  return join_lines({port,
                     "38400",
                     "8",
                     "3",
                     "38400",
                     "Y",
                     "Y",
                     "Y",
                     "Y",
                     name,
                     "SPRINGFIELD, IL",
                     "555-555-0100",
                     "555-555-0100",
                     "",
                     "50",
                     "12",
                     "03/13/93",
                     std::to_string(minutes * 60),
                     std::to_string(minutes),
                     "GR",
                     std::to_string(rows),
                     "Y",
                     "",
                     "1",
                     "12/31/99",
                     "7",
                     "Z",
                     "0",
                     "0",
                     "0",
                     "999999",
                     "01/01/70",
                     "/sbbs/data/",
                     "/sbbs/data/",
                     "SYSOP",
                     "JOHNNY",
                     "00:00",
                     "Y",
                     "N",
                     "Y",
                     "7",
                     "0",
                     "03/13/93",
                     "09:05",
                     "08:00",
                     "32767",
                     "0",
                     "0",
                     "0",
                     "TEST ACCOUNT",
                     "0",
                     "0"},
                    eol);
}

// DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), handle, baud, BBS, user record, real
// name, alias, security, minutes left, emulation (1 ANSI), node.
inline std::string door32_sys(int comm_type, const std::string& handle, const std::string& bbs,
                              const std::string& real, const std::string& alias, int minutes = 60,
                              const std::string& eol = "\r\n") {
  return join_lines({std::to_string(comm_type), handle, "38400", bbs, "7", real, alias, "50",
                     std::to_string(minutes), "1", "1"},
                    eol);
}

// The caller's money and turns left as the status lines under the cards show them (-1 when
// they are not on the screen).
inline int number_after(const DoorProcess& door, const std::string& label) {
  for (const std::string& row : door.screen()) {
    auto at = row.find(label);
    if (at != std::string::npos) return std::atoi(row.c_str() + at + label.size());
  }
  return -1;
}
inline int money_on_screen(const DoorProcess& door) {
  return number_after(door, "You have $");
}
inline int turns_on_screen(const DoorProcess& door) {
  return number_after(door, "Turns Left: ");
}

// From the start to the command prompt: ANSI colour at the display-mode menu, any key at the
// title screen, Enter at a returning caller's greeting.
inline void reach_command_prompt(DoorProcess& door) {
  ASSERT_TRUE(door.wait_for("pick a display mode")) << door.dump();
  door.type("1");
  ASSERT_TRUE(door.wait_for("to begin")) << door.dump();
  std::size_t from = door.mark();
  door.type("\r");
  // A returning caller is greeted first; a new one goes straight to the game screen.
  for (int i = 0; i < 100; ++i) {
    if (door.wait_for("Enter your move:", Millis(50))) break;
    if (door.wait_for_bytes("Press ENTER to begin!", from, Millis(0))) {
      door.type("\r");
      break;
    }
  }
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
}

// Places a bet at the command prompt; the game screen is redrawn with it.
inline void place_bet(DoorProcess& door, int amount) {
  door.type("b");
  ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();
  door.type(std::to_string(amount) + "\r");
  ASSERT_TRUE(door.wait_for("Current Bet: $" + std::to_string(amount))) << door.dump();
}

// Deals for the placed bet and waits in the hold phase.
inline void deal(DoorProcess& door) {
  std::size_t from = door.mark();
  door.type("d");
  ASSERT_TRUE(door.wait_for_bytes("THROW", from)) << door.dump();
  ASSERT_TRUE(door.wait_for("Toggle HOLD or Throw (1-5) 'D' to Continue")) << door.dump();
}

// Draws and waits until the status lines show the turn used.
inline void draw(DoorProcess& door) {
  std::size_t from = door.mark();
  door.type("d");
  ASSERT_TRUE(door.wait_for_bytes("Enter your move: ", from)) << door.dump();
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
}

// Answers the end of the game (final score, hall of fame) until the door says goodbye.
inline void leave_after_quit(DoorProcess& door) {
  ASSERT_TRUE(door.wait_for("Press your favorite key to see the Hall of Fame.")) << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Press your favorite key to return to")) << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Returning to")) << door.dump();
}

}  // namespace zando::e2e
