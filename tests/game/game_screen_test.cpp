// The game screen as a caller sees it: the bytes of the frame and the status rows, in ANSI
// colour, rendered by our own console driver and by an independent terminal (libvterm), which
// must agree on every character and colour.
#include <gtest/gtest.h>

#include <string>

#include "game/game_state.h"
#include "game/zando.h"
#include "kit/fakes.h"
#include "kit/screen_model.h"
#include "serial/async.h"
#include "support/support_state.h"
#include "terminal/iolib.h"
#ifdef ZANDO_HAVE_VTERM
#include "kit/vterm_screen.h"
#endif

namespace zando {
namespace {

class GameScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    line = &host.remote_ansi_colour();
    game().MAXTURNS = 10;
    game().TURNS = 3;
    game().BET = 25;
    PLAYERPOINTS() = 1234;
  }
  std::string caller_bytes() {
    SHOWSCREEN();
    WRITELINE();
    FLUSHOUTPUT();
    return line->sent;
  }
  testing::TestHost host;
  testing::FakeLine* line = nullptr;
};

struct Expect {
  int x, y;
  const char* text;
  int fg;
};

// Where each text stands and in which colour (colour display values of each request).
const Expect kLayout[] = {
    {1, 1, "5 Card Draw!", 11},
    {1, 2, "        # Card 1   # Card 2  # Card 3  # Card 4  # Card 5", 3},
    {1, 18, "5 Card Draw! ", 3},
    {14, 18, "[", 3},
    {15, 18, "I", 15},
    {16, 18, "]nfo   ", 3},
    {23, 18, "[", 3},
    {24, 18, "B", 15},
    {25, 18, "]et   ", 3},
    {31, 18, "[", 3},
    {32, 18, "D", 15},
    {33, 18, "]eal   ", 3},
    {40, 18, "[", 3},
    {41, 18, "*", 15},
    {42, 18, "]Double Bet   ", 3},
    {56, 18, "[", 3},
    {57, 18, "Q", 15},
    {58, 18, "]uit", 3},
    {1, 20, "Turns Left: 7", 3},
    {1, 21, "Current Bet: $25", 14},
    {1, 22, "You have $1234", 14},
    {1, 23, "Enter your move: ", 3},
};

TEST_F(GameScreen, FrameAndStatusRowsInTheirPlacesAndColours) {
  std::string bytes = caller_bytes();
  testing::ScreenModel ours(24);
  ours.feed(bytes);
  for (const auto& e : kLayout) {
    std::string text = e.text;
    SCOPED_TRACE(text);
    EXPECT_EQ(ours.text_at(e.x, e.y, static_cast<int>(text.size())), text);
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      if (text[i] != ' ') {
        EXPECT_EQ(ours.fg(e.x + i, e.y), e.fg) << "column " << e.x + i;
      }
    }
  }
  // Nothing else on the card rows before a deal, and the cursor waits behind the prompt.
  EXPECT_EQ(ours.row_text(5), std::string(80, ' '));
  EXPECT_EQ(ours.cursor(), std::make_pair(18, 23));
}

#ifdef ZANDO_HAVE_VTERM
TEST_F(GameScreen, AnIndependentTerminalAgrees) {
  std::string bytes = caller_bytes();
  testing::ScreenModel ours(24);
  ours.feed(bytes);
  testing::VTermModel theirs(24, 80);
  theirs.feed(bytes);
  for (int y = 1; y <= 24; ++y) {
    EXPECT_EQ(theirs.row_text(y), ours.row_utf8(y)) << "row " << y;
    for (int x = 1; x <= 80; ++x) {
      if (ours.row_text(y)[x - 1] == ' ') continue;
      EXPECT_EQ(theirs.fg(x, y), ours.fg(x, y)) << x << "," << y;
      EXPECT_EQ(theirs.bg(x, y), ours.bg(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(theirs.cursor(), ours.cursor());
}
#endif

}  // namespace
}  // namespace zando
