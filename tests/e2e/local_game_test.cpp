// The door as an operator plays it at a terminal: the real binary in a tmux pane, in a scratch
// game directory, typed at and read back like a person would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/files.h"
#include "kit/tmux_session.h"

namespace zando {
namespace {

using testing::TempDir;
using testing::TmuxSession;

// A game directory holding a copy of the door (the door keeps its data beside itself).
std::string install_door(const TempDir& dir) {
  std::filesystem::copy_file(ZANDO_BINARY, dir.file("zando"));
  std::filesystem::path ins = std::filesystem::path(ZANDO_SOURCE_DIR) / "dist" / "zando.INS";
  if (std::filesystem::exists(ins)) std::filesystem::copy_file(ins, dir.file("zando.INS"));
  return dir.file("zando");
}

// Answers whatever the end of a game asks until the door exits; returns its exit code.
int leave_after_game(TmuxSession& t) {
  for (int i = 0; i < 20; ++i) {
    int code = t.wait_exit(std::chrono::milliseconds(700));
    if (code >= 0) return code;
    t.send({"N"});
  }
  return t.wait_exit();
}

TEST(LocalGame, ShowsTheGameScreenAndQuitsCleanly) {
  TempDir dir;
  install_door(dir);
  TmuxSession t(dir.path(),
                "stty -g > stty.before; ./zando; c=$?; stty -g > stty.after; (exit $c)");
  ASSERT_NO_FATAL_FAILURE(t.pick_mode());
  ASSERT_NO_FATAL_FAILURE(t.leave_title("Tester"));
  ASSERT_TRUE(t.wait_for("Enter your move")) << t.dump();

  auto rows = t.screen();
  ASSERT_GE(rows.size(), 23u);
  EXPECT_EQ(rows[0], "5 Card Draw!");
  EXPECT_EQ(rows[1], "        # Card 1   # Card 2  # Card 3  # Card 4  # Card 5");
  EXPECT_EQ(rows[17], "5 Card Draw! [I]nfo   [B]et   [D]eal   [*]Double Bet   [Q]uit");
  EXPECT_EQ(rows[19], "Turns Left: 10");
  EXPECT_EQ(rows[20], "Current Bet: $0");
  EXPECT_EQ(rows[21], "You have $100");
  EXPECT_EQ(rows[22], "Enter your move:");

  ASSERT_NO_FATAL_FAILURE(t.quit());
  EXPECT_EQ(leave_after_game(t), 0) << t.dump();
  EXPECT_EQ(testing::read_file(dir.file("stty.before")),
            testing::read_file(dir.file("stty.after")));
}

}  // namespace
}  // namespace zando
