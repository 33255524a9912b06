// The opening screens: the refusal of a short screen, the display-mode menu for remote callers
// and local runs, with and without the AVATAR entries, and the title screen's key.
#include "support/opening.h"

#include <gtest/gtest.h>

#include <string>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "serial/async.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

using testing::B;
using testing::E;
using testing::exit_code_of;
using testing::show;

// Plays a caller on the line. Each test queues keys on the fake line, runs one opening routine and
// then compares the bytes the caller received, colour sequences included.
class RemoteOpening : public ::testing::Test {
 protected:
  void SetUp() override { line = &host.remote(); }
  // The flush has to come first, because text still waiting in the output buffer would be missing
  // from what take_sent returns.
  std::string sent() {
    FLUSHOUTPUT();
    return line->take_sent();
  }
  testing::TestHost host;
  testing::FakeLine* line = nullptr;
};

// A page of 22 lines is one short of the 23 passed to ABORTGAME, the smallest refusal there is,
// and the text must name both numbers.
TEST_F(RemoteOpening, ShortScreenIsRefusedWithBothNumbers) {
  door().ZEB_PAGELENGTH = 22;
  // Due ten ticks after the current clock reading, so the key comes in while the prompt is waiting
  // instead of lying ready beforehand.
  line->type("x", host.clock.ticks + 10);
  EXPECT_EQ(exit_code_of([] { ABORTGAME(23); }), 0);
  EXPECT_EQ(sent(),
            "\r\n"
            "Your setup shows that your screen only displays 22 lines.\r\n"
            "This game requires a minimum of 23 lines.\r\n"
            "Check your BBS settings and make the needed changes before trying again.\r\n"
            "Thank you.  Please press your favorite key to return to your BBS. "
            "\r\n\r\n"
            "Please wait... returning to the BBS.\r\n");
}

const std::string kMenuHead = "\r\nBefore we get started, please pick a display mode: \r\n\r\n";

// QUERYUSER takes the list of keys it may offer. Of the typed keys only "3" is in "1234", so x, 5
// and q are passed over. The whole output is compared, so an echo of any of the four keys would
// fail the test.
TEST_F(RemoteOpening, MenuWithTheAvatarEntries) {
  line->type("x5q3");  // keys outside the menu are ignored and not echoed
  QUERYUSER("1234");
  EXPECT_EQ(show(sent()), show(kMenuHead +
                               "       \"1\" ANSI Color\r\n"
                               "       \"2\" ANSI Monochrome\r\n"
                               "       \"3\" AVATAR/1 Color\r\n"
                               "       \"4\" AVATAR/1 Monochrome\r\n"
                               "\r\n"
                               // the thank-you line already in AVATAR, light green on black
                               "\r\n" +
                               B({0x16, 0x01, 0x0A}) + "Thank you.  Please enjoy the game.\r\n"));
  EXPECT_EQ(door().ZEB_R_GRMODE, GR_AVT);
  EXPECT_TRUE(door().ZEB_R_COLOR);
  EXPECT_TRUE(door().ZEB_L_COLOR);
  EXPECT_EQ(door().ZEB_L_GRMODE, GR_TPCRT);  // the operator's screen keeps its mode
}

// The keys 3 and 4 exist in the menu's table but not in "12", so they must be skipped just like
// unknown keys; the first one accepted is "2".
TEST_F(RemoteOpening, MenuWithoutTheAvatarEntriesIgnoresThem) {
  line->type("342");
  QUERYUSER("12");
  EXPECT_EQ(show(sent()), show(kMenuHead +
                               "       \"1\" ANSI Color\r\n"
                               "       \"2\" ANSI Monochrome\r\n"
                               "\r\n"
                               "\r\n" +
                               E("[00;37;01m") +  // monochrome: white
                               "Thank you.  Please enjoy the game.\r\n"));
  EXPECT_EQ(door().ZEB_R_GRMODE, GR_ANSI);
  // Monochrome clears the colour flag of both screens, while the display mode changes for the
  // caller only.
  EXPECT_FALSE(door().ZEB_R_COLOR);
  EXPECT_FALSE(door().ZEB_L_COLOR);
  EXPECT_EQ(door().ZEB_L_GRMODE, GR_TPCRT);
}

// The keys are passed as "MC43210Q", nearly the reverse of the expected listing, which shows that
// the printed order comes from the table and not from the argument. Lower-case c and m also show
// that a choice matches in either case.
TEST_F(RemoteOpening, EveryEntryInTableOrderAndItsAction) {
  struct Case {
    char key;
    ZEB_GRMODE remote, local;
    bool r_colour, l_colour;
  };
  // Both colour flags start true, so "0" leaving them alone shows.
  const Case cases[] = {
      {'0', GR_ASCII, GR_TPCRT, true, true},  {'1', GR_ANSI, GR_TPCRT, true, true},
      {'2', GR_ANSI, GR_TPCRT, false, false}, {'3', GR_AVT, GR_TPCRT, true, true},
      {'4', GR_AVT, GR_TPCRT, false, false},  {'c', GR_NONE, GR_TPCRT, true, true},
      {'m', GR_NONE, GR_TPCRT, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Case '4' ends with both colour flags false and the next one, 'c', expects both true. Setting
    // the start values every time keeps one case from deciding the result of another.
    door().ZEB_R_GRMODE = GR_ANSI;
    door().ZEB_R_COLOR = door().ZEB_L_COLOR = true;
    line->type(std::string(1, c.key));
    QUERYUSER("MC43210Q");
    const std::string out = sent();
    // Only the entries are searched for, since the colour bytes sent after them depend on the mode
    // just chosen.
    EXPECT_NE(out.find("       \"Q\" None - Exit game now\r\n"
                       "       \"0\" ASCII text\r\n"
                       "       \"1\" ANSI Color\r\n"
                       "       \"2\" ANSI Monochrome\r\n"
                       "       \"3\" AVATAR/1 Color\r\n"
                       "       \"4\" AVATAR/1 Monochrome\r\n"
                       "       \"C\" Direct Video Color\r\n"
                       "       \"M\" Direct Video Monochrome\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(door().ZEB_R_GRMODE, c.remote);
    EXPECT_EQ(door().ZEB_L_GRMODE, c.local);
    EXPECT_EQ(door().ZEB_R_COLOR, c.r_colour);
    EXPECT_EQ(door().ZEB_L_COLOR, c.l_colour);
  }
}

TEST_F(RemoteOpening, QuitAtTheMenuEndsWithZeroInEitherCase) {
  for (const char* key : {"Q", "q"}) {
    line->type(key);
    EXPECT_EQ(exit_code_of([] { QUERYUSER("Q12"); }), 0);
    // Takes away the output of this round so that it is not left on the line for the next key.
    sent();
  }
}

TEST_F(RemoteOpening, TitleScreenShowsOnBothScreensAndAnswersTheInstructionsKey) {
  door().ZEB_R_COLOR = true;
  door().ZEB_ECHO = false;  // the title screen is echoed anyway
  line->type("i", host.clock.ticks + 10);
  EXPECT_TRUE(WRITECOPY(true));
  // The title screen goes to both screens whatever the flag says, but the caller's setting must be
  // back in place afterwards.
  EXPECT_FALSE(door().ZEB_ECHO);

  const std::string out = sent();
  const std::string head =
      E("[00;33;01m") + E("[2J") + E("[H") + "Zando Door" + E("[00;36m") + " version 1.9a.\r\n";
  EXPECT_EQ(show(out.substr(0, head.size())), show(head));
  const std::string tail = E("[24;1H") + E("[00;35;01m") +
                           "Press \"I\" for instructions, or almost any other key to begin. ";
  // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap round to
  // a huge offset and substr would throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(show(out.substr(out.size() - tail.size())), show(tail));
  // The kit's credit block: its name in white, then its version.
  EXPECT_NE(
      out.find(E("[00;37;01m") + title_notices().kit_name + E("[00;36m") + " version 2.00.\r\n"),
      std::string::npos);

  EXPECT_NE(local_screen().row_text(1).find("Zando Door version 1.9a."), std::string::npos);
}

// With false the prompt leaves out the instructions key, and Enter, a letter and a digit all give
// the answer false.
TEST_F(RemoteOpening, TitleScreenOtherKeysBeginTheGame) {
  for (const char* key : {"\r", "x", "1"}) {
    line->type(key, host.clock.ticks + 10);
    EXPECT_FALSE(WRITECOPY(false));
    EXPECT_TRUE(door().ZEB_ECHO);
    const std::string out = sent();
    const std::string tail = "Press almost any key to begin. ";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}

// Were the early "i" kept, WRITECOPY would take it as the answer and return true; false shows that
// the later "x" was the key it read.
TEST_F(RemoteOpening, TitleScreenClearsKeysTypedBeforeThePrompt) {
  line->type("i");  // typed early: thrown away
  line->type("x", host.clock.ticks + 10);
  EXPECT_FALSE(WRITECOPY(true));
}

// Never calls host.remote(), so nobody is on the line: keys come from the console and results are
// read from the local screen.
class LocalOpening : public ::testing::Test {
 protected:
  static std::string row(int y) { return testing::local_row(y); }
  testing::TestHost host;
};

// The argument "12CM" does list C and M, yet both must be neither shown nor accepted. Had 'c' been
// taken, the menu would have ended before '2' and the mode would not be GR_ANSI.
TEST_F(LocalOpening, DirectVideoEntriesAreNeverOfferedLocally) {
  host.console.press('c');
  host.console.press('M');
  host.console.press('2');
  QUERYUSER("12CM");
  std::string screen;
  for (int y = 1; y <= 25; ++y) screen += row(y) + "\n";
  EXPECT_NE(screen.find("       \"2\" ANSI Monochrome\n"), std::string::npos);
  EXPECT_EQ(screen.find("Direct Video"), std::string::npos);
  EXPECT_EQ(door().ZEB_L_GRMODE, GR_ANSI);
  EXPECT_FALSE(door().ZEB_L_COLOR);
}

// Mirror image of the remote case: here the choice changes the local mode and leaves the remote
// one as it was.
TEST_F(LocalOpening, LocalChoiceSetsTheOperatorsScreen) {
  struct Case {
    char key;
    ZEB_GRMODE mode;
    bool colour;
  };
  for (const Case& c : {Case{'0', GR_ASCII, true}, Case{'1', GR_ANSI, true},
                        Case{'3', GR_AVT, true}, Case{'4', GR_AVT, false}}) {
    SCOPED_TRACE(c.key);
    reset_terminal();
    // Key '3' leaves GR_AVT behind and '4' expects GR_AVT too, so without a fresh start a '4' that
    // did nothing to the mode would still pass.
    door().ZEB_L_GRMODE = GR_TPCRT;
    door().ZEB_L_COLOR = true;
    door().ZEB_R_GRMODE = GR_ANSI;
    host.console.press(static_cast<uint8_t>(c.key));
    QUERYUSER("01234");
    EXPECT_EQ(door().ZEB_L_GRMODE, c.mode);
    EXPECT_EQ(door().ZEB_L_COLOR, c.colour);
    EXPECT_EQ(door().ZEB_R_GRMODE, GR_ANSI);  // nobody is on the line
  }
}

TEST_F(LocalOpening, ShortScreenIsRefusedLocallyToo) {
  door().ZEB_PAGELENGTH = 22;
  host.console.press('x', host.clock.ticks + 10);
  EXPECT_EQ(exit_code_of([] { ABORTGAME(23); }), 0);
  // Row 1 stays empty because the message opens with a line break.
  EXPECT_EQ(row(2), "Your setup shows that your screen only displays 22 lines.");
  EXPECT_EQ(row(3), "This game requires a minimum of 23 lines.");
}

}  // namespace
}  // namespace zando
