// Display files as the caller receives them: every command letter, the colour columns, the
// pause on space and the stop on Esc after any character, the "E" line, and missing files.
// The caller is on an ANSI colour terminal, so colour requests arrive as ANSI sequences.
#include "support/display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "kit/screen_model.h"
#include "serial/async.h"
#include "serial/line_codec.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

using testing::E;
using testing::show;
const std::string kYellow = E("[00;33;01m");     // 14
const std::string kCyan = E("[00;36m");          // 3
const std::string kLightCyan = E("[00;36;01m");  // 11
const std::string kWhite = E("[00;37;01m");      // 15
const std::string kBluePaper = E("[44m");        // background 1

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { line = &host.remote_ansi_colour(); }

  // Shows a display file with the given lines (each ended in CR LF) and returns what the
  // caller received.
  std::string show_file(const std::string& contents) {
    const std::string path = dir_.file("test.INS");
    testing::write_file(path, contents);
    DISPLAYTEXT(path);
    FLUSHOUTPUT();
    return line->take_sent();
  }

  testing::TestHost host;
  testing::FakeLine* line = nullptr;
  testing::TempDir dir_;
};

struct DisplayCase {
  const char* what;
  std::string file;
  std::string expected;
};

TEST_F(DisplayTest, CommandsAndColourColumns) {
  const DisplayCase cases[] = {
      {"plus: colours, text, line end", "+ 0E F Hello\r\n", kYellow + "Hello\r\n"},
      {"lower-case letters act as capitals", "c 0E F\r\n", kYellow + E("[2J") + E("[H")},
      {"minus then plus share one screen line", "- 0E F AB\r\n+ 0E F CD\r\n", kYellow + "ABCD\r\n"},
      {"background digit, then the text colour keeps it", "+ 1E F Hi\r\n",
       kBluePaper + kYellow + kBluePaper + "Hi\r\n"},
      {"blank background column keeps the background", "+  E F Hi\r\n", kYellow + "Hi\r\n"},
      {"blank colour column keeps the text colour", "+ 0  F Hi\r\n", "Hi\r\n"},
      {"blank monochrome column keeps the text colour", "+ 0E   Hi\r\n", "Hi\r\n"},
      {"hex digits in either case", "+ 0b F x\r\n", kLightCyan + "x\r\n"},
      {"plus alone is an empty screen line", "+\r\n", "\r\n"},
      {"seven characters send no text", "+ 0E F \r\n- 0E F \r\n", kYellow + "\r\n"},
      {"clear the window", "C 03 7\r\n", kCyan + E("[2J") + E("[H")},
      {"WF: whole screen, colour columns ignored", "WF0E F\r\n", E("[1;1H")},
      {"wf in lower case", "wf\r\n", E("[1;1H")},
      {"W without F changes nothing", "WX0E F\r\n", ""},
      {"comment lines show nothing", "; 0E F not shown\r\nX 0E F nor this\r\n", ""},
      {"empty lines show nothing", "\r\n\r\n+ 0E F a\r\n", kYellow + "a\r\n"},
      {"lines ended in LF alone", "+ 0E F a\n- 0E F b\n", kYellow + "a\r\nb"},
      {"a last line without an end", "+ 0E F a", kYellow + "a\r\n"},
      {"Ctrl-Z ends the file", "+ 0E F a\r\n\x1A+ 0E F b\r\n", kYellow + "a\r\n"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_terminal();
    EXPECT_EQ(show(show_file(c.file)), show(c.expected));
  }
}

TEST_F(DisplayTest, LinesAreCutAt255Characters) {
  const std::string text(300, 'a');
  EXPECT_EQ(show_file("+ 0E F " + text + "\r\n"), kYellow + std::string(248, 'a') + "\r\n");
}

TEST_F(DisplayTest, PausePromptIsErasedAfterAnyKey) {
  line->type("x", host.clock.ticks + 10);
  EXPECT_EQ(show(show_file("B 0B F\r\n+ 0E F after\r\n")),
            show(kLightCyan + "Press your favorite key to continue." + E("[79D") + E("[K") +
                 kYellow + "after\r\n"));
}

TEST_F(DisplayTest, EscAtThePausePromptEndsTheDisplayAndStillErasesThePrompt) {
  line->type("\x1B", host.clock.ticks + 10);
  EXPECT_EQ(show(show_file("B 0B F\r\n+ 0E F never\r\n")),
            show(kLightCyan + "Press your favorite key to continue." + E("[79D") + E("[K")));
}

TEST_F(DisplayTest, KeysWaitingBeforeThePauseAreCleared) {
  line->type("\x1B");  // typed before the prompt: thrown away
  line->type("y", host.clock.ticks + 10);
  EXPECT_EQ(show_file("B 07 7\r\n+ 07 7 z\r\n"),
            "Press your favorite key to continue." + E("[79D") + E("[K") + "z\r\n");
}

TEST_F(DisplayTest, EndLineWaitsForAKeyAndHidesTheLinesAfterIt) {
  line->type("\x1B", host.clock.ticks + 10);  // the key at the end prompt is not examined
  EXPECT_EQ(show(show_file("+ 0E F one\r\nE 03 7\r\n+ 0E F two\r\n")),
            show(kYellow + "one\r\n" + kCyan + "\r\nPress your favorite key to continue game."));
  EXPECT_FALSE(CHARREADY());
}

TEST_F(DisplayTest, SpacePausesMidLineAndAnyKeyGoesOn) {
  line->type(" ");                         // arrives with the first character
  line->type("q", host.clock.ticks + 10);  // ends the pause
  EXPECT_EQ(show_file("+ 07 7 Hello\r\n+ 07 7 more\r\n"), "Hello\r\nmore\r\n");
}

TEST_F(DisplayTest, SpacePauseShowsTheLineSoFarWhileWaiting) {
  std::string at_pause;
  auto old_hook = hooks().before_wait;
  hooks().before_wait = [&] {
    if (old_hook) old_hook();
    if (at_pause.empty()) at_pause = line->sent;
  };
  line->type(" ");
  line->type("q", host.clock.ticks + 10);
  show_file("+ 07 7 Hello\r\n");
  hooks().before_wait = old_hook;
  EXPECT_EQ(at_pause, "H");
}

TEST_F(DisplayTest, EscStopsTheDisplayAfterTheCurrentCharacter) {
  struct KeyCase {
    const char* what;
    std::string first, second;
    std::string expected;
  };
  const KeyCase cases[] = {
      {"Esc at once", "\x1B", "", "H"},
      {"Esc during a space pause", " ", "\x1B", "H"},
      {"other keys are dropped", "z", "", "Hello\r\nmore\r\n"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    line->type(c.first);
    // The key came a moment ago: an Esc on its own is the Esc key once the line stays quiet.
    CHARREADY();
    host.clock.ticks += KeySequenceFilter::kQuietTicks;
    if (!c.second.empty()) line->type(c.second, host.clock.ticks + 10);
    EXPECT_EQ(show(show_file("+ 07 7 Hello\r\n+ 07 7 more\r\n")), show(c.expected));
    CLEARINBUFFER();
  }
}

TEST_F(DisplayTest, CallerWhoHangsUpDuringAPauseIsTimedOut) {
  line->type(" ");
  line->hang_up(host.clock.ticks + 10);
  try {
    show_file("+ 07 7 Hello\r\n");
    FAIL() << "the display returned";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(DisplayTest, MissingFileShowsNothingAndKeepsTheColours) {
  PORTCOLOR(3, 7);
  FLUSHOUTPUT();
  line->take_sent();
  const uint8_t attr = io().IO_R_TEXTATTR;
  DISPLAYTEXT(dir_.file("nothing.INS"));
  DISPLAYTEXT(dir_.path());  // a directory is no display file either
  FLUSHOUTPUT();
  EXPECT_EQ(line->take_sent(), "");
  EXPECT_EQ(io().IO_R_TEXTATTR, attr);
}

TEST_F(DisplayTest, ColoursSetByTheFileStayAfterwards) {
  show_file("+ 1E F x\r\n");
  EXPECT_EQ(io().IO_R_TEXTATTR, 0x1E);
}

// The instructions shipped with the door: four pages, each starting on a cleared 23-line
// screen with its title on the top row, and the end prompt after the last.
TEST_F(DisplayTest, ShippedInstructionsFitTheSmallestScreen) {
  const auto ins = std::filesystem::path(ZANDO_SOURCE_DIR) / "dist" / "zando.INS";
  door().ZEB_PAGELENGTH = 23;
  for (int i = 1; i <= 4; ++i) line->type("x", host.clock.ticks + 10 * i);
  testing::ScreenModel screen(23);
  std::vector<std::string> tops, prompts;
  auto old_hook = hooks().before_wait;
  hooks().before_wait = [&] {
    if (old_hook) old_hook();
    const std::string fresh = line->take_sent();
    if (fresh.empty()) return;  // still waiting for the same key
    screen.feed(fresh);
    tops.push_back(screen.row_text(1));
    prompts.push_back(screen.row_text(screen.cursor().second));
  };
  DISPLAYTEXT(ins.string());
  hooks().before_wait = old_hook;

  ASSERT_EQ(tops.size(), 4u);
  const char* titles[] = {"5 Card Draw!", "Holding and drawing", "The pay table", "Daily turns"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tops[i].rfind(titles[i], 0), 0u) << tops[i];
    EXPECT_EQ(prompts[i].rfind(i < 3 ? "Press your favorite key to continue."
                                     : "Press your favorite key to continue game.",
                               0),
              0u)
        << prompts[i];
  }
}

TEST(LineWrite, HotKeyInWhite) {
  testing::TestHost host;
  testing::FakeLine& line = host.remote();
  door().ZEB_R_COLOR = true;
  LINEWRITE("[D]eal   ", 3, 7, true);
  LINEWRITE("[Q]uit", 3, 7, false);
  FLUSHOUTPUT();
  EXPECT_EQ(show(line.take_sent()),
            show(kCyan + "[" + kWhite + "D" + kCyan + "]eal   " + "[Q]uit"));
}

}  // namespace
}  // namespace zando
