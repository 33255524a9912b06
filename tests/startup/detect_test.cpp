// The terminal probe of --detect: how the four reports are read (a table of what real
// terminals answer: a code page 437 terminal, a UTF-8 terminal, a host that converts code page
// 437 for a UTF-8 terminal and drops the suits, terminals that count from 0, answer 1;1 or
// garble), and the probe run at the end of start-up on a fake line whose clock moves only when
// the door waits: when it stops waiting, what it does with the answers, the keys typed meanwhile,
// a hang-up, local play, and no byte of it without the option.
#include "startup/detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/fakes.h"
#include "serial/async.h"
#include "startup/getcmbbs.h"
#include "startup_fixture.h"
#include "terminal/iolib.h"
#include "terminal/status_line.h"

namespace zando::testing {
namespace {

using Charset = TerminalFacts::Charset;
using Suits = TerminalFacts::Suits;

struct ReadCase {
  const char* name;
  std::vector<PositionReport> reports;
  TerminalFacts facts;
  std::string summary;
};

class ProbeAnswers : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProbeAnswers, SayWhatThePathShows) {
  const TerminalFacts f = read_probe_answers(GetParam().reports);
  EXPECT_EQ(f.answered, GetParam().facts.answered);
  EXPECT_EQ(f.rows, GetParam().facts.rows);
  EXPECT_EQ(f.cols, GetParam().facts.cols);
  EXPECT_EQ(f.charset, GetParam().facts.charset);
  EXPECT_EQ(f.suits, GetParam().facts.suits);
  EXPECT_EQ(probe_summary(f), GetParam().summary);
  EXPECT_LE(probe_summary(f).size(), 19u);
}

// The reports, in order: the corner, the row's start, after the UTF-8 heart (three bytes),
// after the suit byte 0x03.
INSTANTIATE_TEST_SUITE_P(
    Startup, ProbeAnswers,
    ::testing::Values(
        // SyncTERM-like: every byte a glyph, the heart's three bytes three columns (ΓÖÑ).
        ReadCase{"Cp437Terminal",
                 {{25, 80}, {25, 1}, {25, 4}, {25, 2}},
                 {true, 25, 80, Charset::kSingleByte, Suits::kShown},
                 "CP437 25x80"},
        // xterm-like: the heart one column, the bare 0x03 a control that moves nothing.
        ReadCase{"Utf8Terminal",
                 {{30, 100}, {30, 1}, {30, 2}, {30, 1}},
                 {true, 30, 100, Charset::kUtf8, Suits::kUnknown},
                 "UTF-8 30x100"},
        // A host converting code page 437 for a UTF-8 terminal, 0x03..0x06 made controls.
        ReadCase{"ConvertingHostDropsSuits",
                 {{25, 80}, {25, 1}, {25, 4}, {25, 1}},
                 {true, 25, 80, Charset::kSingleByte, Suits::kDropped},
                 "CP437/hdcs 25x80"},
        ReadCase{"Cp437CountingFromZero",
                 {{24, 79}, {24, 0}, {24, 3}, {24, 1}},
                 {true, 25, 80, Charset::kSingleByte, Suits::kShown},
                 "CP437 25x80"},
        ReadCase{"Utf8CountingFromZero",
                 {{19, 79}, {19, 0}, {19, 1}, {19, 0}},
                 {true, 20, 80, Charset::kUtf8, Suits::kUnknown},
                 "UTF-8 20x80"},
        ReadCase{"NoAnswer", {}, {false, 0, 0, Charset::kUnknown, Suits::kUnknown}, "no answer"},
        // A client that answers 1;1 wherever the cursor is.
        ReadCase{"AlwaysOneOne",
                 {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
                 {true, 0, 0, Charset::kUnknown, Suits::kUnknown},
                 "unclear answer"},
        ReadCase{"AlwaysZeroZero",
                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                 {true, 0, 0, Charset::kUnknown, Suits::kUnknown},
                 "unclear answer"},
        // A corner that was not clamped to the screen.
        ReadCase{"CornerNotClamped",
                 {{255, 255}, {255, 1}, {255, 2}, {255, 1}},
                 {true, 0, 0, Charset::kUnknown, Suits::kUnknown},
                 "unclear answer"},
        ReadCase{"OnlyTheCorner",
                 {{25, 80}},
                 {true, 0, 0, Charset::kUnknown, Suits::kUnknown},
                 "unclear answer"},
        ReadCase{"CornerAndRowStartOnly",
                 {{25, 80}, {25, 1}},
                 {true, 25, 80, Charset::kUnknown, Suits::kUnknown},
                 "charset ? 25x80"},
        // Shift-F3 of an xterm (ESC [ 1 ; 2 R) typed during the probe: the rows disagree.
        ReadCase{"AKeyLookingLikeAReport",
                 {{25, 80}, {1, 2}, {25, 1}, {25, 4}},
                 {true, 0, 0, Charset::kUnknown, Suits::kUnknown},
                 "unclear answer"},
        ReadCase{"RowStartNeitherZeroNorOne",
                 {{25, 80}, {25, 5}, {25, 6}, {25, 6}},
                 {true, 0, 0, Charset::kUnknown, Suits::kUnknown},
                 "unclear answer"},
        // The heart two columns wide (or a byte of it lost): neither answer, no guess.
        ReadCase{"HeartTwoColumns",
                 {{25, 80}, {25, 1}, {25, 3}, {25, 1}},
                 {true, 25, 80, Charset::kUnknown, Suits::kUnknown},
                 "charset ? 25x80"},
        ReadCase{"LaterReportsDoNotCount",
                 {{25, 80}, {25, 1}, {25, 2}, {25, 1}, {3, 3}},
                 {true, 25, 80, Charset::kUtf8, Suits::kUnknown},
                 "UTF-8 25x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeBytes, AskFourReportsAndWriteNothingInTheLastColumn) {
  std::string probe(kProbeBytes);
  std::size_t asks = 0;
  for (std::size_t at = 0; (at = probe.find("\x1b[6n", at)) != std::string::npos; ++at) ++asks;
  EXPECT_EQ(asks, kProbeReports);
  // After the corner only CR comes before printing: the screen never scrolls.
  const std::size_t corner = probe.find("\x1b[255;255H\x1b[6n");
  ASSERT_NE(corner, std::string::npos);
  EXPECT_EQ(probe[corner + 14], '\r');
  EXPECT_EQ(probe.find('\n'), std::string::npos);
  EXPECT_LE(kProbeTicks * 1000 / 18.2065, 1500);
}

// The window's page-length rule, shared with the telnet window-size report.
TEST(WindowPageLength, AboveTwentyThreeTwoLinesLess) {
  EXPECT_EQ(window_page_length(20), 20);
  EXPECT_EQ(window_page_length(23), 23);
  EXPECT_EQ(window_page_length(24), 23);
  EXPECT_EQ(window_page_length(25), 23);
  EXPECT_EQ(window_page_length(30), 28);
  EXPECT_EQ(window_page_length(254), 252);
  EXPECT_EQ(window_page_length(1000), 253);
}

// DOOR32.SYS of a remote caller: no screen length in it.
const std::string kDoor32 =
    "2\r\n-1\r\n38400\r\nTest BBS\r\n7\r\nAnn\r\nAnn\r\n50\r\n60\r\n1\r\n1\r\n";

std::string answers(int rows, int origin, int heart, int suit) {
  auto at = [rows](int col) {
    return "\x1b[" + std::to_string(rows) + ";" + std::to_string(col) + "R";
  };
  return at(80 - 1 + origin) + at(origin) + at(origin + heart) + at(origin + suit);
}

class Probe : public StartupTest {
 protected:
  FakeLine& line() { return *host.line; }
  void SetUp() override {
    StartupTest::SetUp();
    host.remote();
    start = host.clock.ticks;
    file("DOOR32.SYS", kDoor32);
  }
  std::string keys() {
    std::string got;
    while (CHARREADY()) got.push_back(static_cast<char>(READBUFFER()));
    return got;
  }
  int64_t start = 0;
};

TEST_F(Probe, WithoutTheOptionNothingIsSent) {
  line().type(answers(30, 1, 1, 0), start + 1);
  ASSERT_EQ(run({"--door32"}).exit, -1);
  FLUSHOUTPUT();
  EXPECT_EQ(line().sent, "");
  EXPECT_EQ(door().ZEB_PAGELENGTH, 24);
  EXPECT_FALSE(door().ZEB_UTF8);
  EXPECT_EQ(door().ZEB_PROBESTR, "");
  EXPECT_EQ(status_row25_text(), kStatusRow25);
  EXPECT_EQ(host.clock.ticks, start);
}

TEST_F(Probe, LocalPlayIsNeverProbed) {
  ASSERT_EQ(run({"/L", "--door32", "--detect"}).exit, -1);
  FLUSHOUTPUT();
  EXPECT_EQ(line().sent, "");
  EXPECT_EQ(host.clock.ticks, start);
}

TEST_F(Probe, AllAnswersInEndTheWaitAndTheProbeIsErased) {
  line().type(answers(30, 1, 1, 0), start + 2);
  ASSERT_EQ(run({"--door32", "--detect"}).exit, -1);
  FLUSHOUTPUT();
  EXPECT_EQ(show(line().sent), show(std::string(kProbeBytes) + std::string(kProbeEraseBytes)));
  EXPECT_EQ(host.clock.ticks, start + 2);
  EXPECT_TRUE(door().ZEB_UTF8);
  EXPECT_FALSE(door().ZEB_SUITLETTERS);
  EXPECT_EQ(door().ZEB_PAGELENGTH, 28);  // 30 rows, as a window-size report of 30 gives
  EXPECT_EQ(door().ZEB_PROBESTR, "UTF-8 30x80");
  // The operator's row 25: the finding centred in columns 34..52, the keys where they were.
  std::string row25 = kStatusRow25;
  row25.replace(37, 11, "UTF-8 30x80");
  EXPECT_EQ(status_row25_text(), row25);
  line().sent.clear();
  door().ZEB_L_GRMODE = GR_TPCRT;
  UPDATESTATLINE();
  EXPECT_EQ(local_screen().row_text(25).substr(0, 79), row25);
  FLUSHOUTPUT();
  EXPECT_EQ(line().sent, "");  // the caller sees none of it
}

struct RunCase {
  const char* name;
  std::vector<std::string> options;
  std::string answers;
  int64_t answer_tick;  // after the probe left
  bool utf8, letters;
  int page_length;
  int64_t waited;
  std::string summary;
};

class ProbeRun : public Probe, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ProbeRun, ActsOnWhatCameInTime) {
  const RunCase& c = GetParam();
  if (!c.answers.empty()) line().type(c.answers, start + c.answer_tick);
  std::vector<std::string> args = {"--door32", "--detect"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ASSERT_EQ(run(args).exit, -1);
  EXPECT_EQ(door().ZEB_UTF8, c.utf8);
  EXPECT_EQ(door().ZEB_SUITLETTERS, c.letters);
  EXPECT_EQ(door().ZEB_PAGELENGTH, c.page_length);
  EXPECT_EQ(host.clock.ticks - start, c.waited);
  EXPECT_EQ(door().ZEB_PROBESTR, c.summary);
  host.clock.ticks = std::max(host.clock.ticks, start + c.answer_tick);
  EXPECT_EQ(keys(), "");  // nothing of any answer, in time or late, is a key
}

INSTANTIATE_TEST_SUITE_P(
    Startup, ProbeRun,
    ::testing::Values(
        RunCase{"Cp437", {}, answers(25, 1, 3, 1), 1, false, false, 23, 1, "CP437 25x80"},
        RunCase{
            "ConvertingHost", {}, answers(25, 1, 3, 0), 1, false, true, 23, 1, "CP437/hdcs 25x80"},
        RunCase{"TwentyRows", {}, answers(20, 1, 1, 0), 1, true, false, 20, 1, "UTF-8 20x80"},
        RunCase{"ZeroBased", {}, answers(29, 0, 3, 1), 1, false, false, 28, 1, "CP437 30x80"},
        // An answer a second after the probe (18 ticks) still counts.
        RunCase{
            "AfterASecond", {}, answers(25, 1, 3, 0), 18, false, true, 23, 18, "CP437/hdcs 25x80"},
        // One tick past the limit: as if the terminal never answered.
        RunCase{"TooLate",
                {},
                answers(30, 1, 1, 0),
                kProbeTicks + 1,
                false,
                false,
                24,
                kProbeTicks,
                "no answer"},
        RunCase{"Silent", {}, "", 0, false, false, 24, kProbeTicks, "no answer"},
        // --utf8 stays, whatever the path shows; it is also never given letters.
        RunCase{"Utf8Kept",
                {"--utf8"},
                answers(25, 1, 3, 0),
                1,
                true,
                false,
                23,
                1,
                "CP437/hdcs 25x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Probe, KeysTypedMeanwhileStayInOrder) {
  const std::string a = answers(25, 1, 1, 0);
  // The caller types 2 before the answers come, then q between two of them.
  line().type("2", start + 1);
  line().type(a.substr(0, 15) + "q" + a.substr(15), start + 3);
  ASSERT_EQ(run({"--door32", "--detect"}).exit, -1);
  EXPECT_TRUE(door().ZEB_UTF8);
  EXPECT_EQ(keys(), "2q");
}

TEST_F(Probe, TheDropFileScreenLengthWins) {
  // Synchronet's DOOR.SYS says 24 lines.
  line().type(answers(30, 1, 1, 0), start + 1);
  ASSERT_EQ(run({"/S:" ZANDO_SOURCE_DIR "/tests/startup/fixtures/synchronet", "--detect"}).exit,
            -1);
  EXPECT_TRUE(door().ZEB_UTF8);
  EXPECT_EQ(door().ZEB_PAGELENGTH, 23);
}

TEST_F(Probe, AHangUpDuringTheProbeEndsTheCall) {
  line().hang_up(start + 5);
  EXPECT_EQ(run({"--door32", "--detect"}).exit, 0);
  EXPECT_TRUE(door().ZEB_CDLOST);
  EXPECT_EQ(host.clock.ticks, start + 5);
}

TEST(ProbeOption, IsGivenOnceAndNamedInTheHelp) {
  EXPECT_NE(usage_text().find("--detect"), std::string::npos);
}

class ProbeOptionTwice : public StartupTest {};

TEST_F(ProbeOptionTwice, IsErrorSeven) {
  EXPECT_EQ(run({"/9", "--detect", "--detect"}).error, 7);
}

}  // namespace
}  // namespace zando::testing
