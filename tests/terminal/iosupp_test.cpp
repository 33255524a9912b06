// The operator's side: status-line layouts, the function keys, the minutes left, and the end of
// the door on inactivity or a lost carrier, with time as an input (the fake clock).
#include "terminal/iosupp.h"

#include <gtest/gtest.h>

#include <string>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "serial/async.h"
#include "terminal/iolib.h"
#include "terminal/status_line.h"

namespace zando {
namespace {

using testing::exit_code_of;
using testing::show;

// Pads short text with blanks and cuts longer text, so the result has 79 characters either way.
std::string pad79(std::string s) {
  s.resize(79, ' ');
  return s;
}

// The status line is 79 columns: `left` from column 1, `right` ending in column 79.
std::string line_of(const std::string& left, const std::string& right) {
  std::string s = pad79(left);
  // `right` overwrites whatever `left` has there. "Time:   60.0" has 12 characters and so starts
  // at index 67, column 68. `right` must not be longer than 79, or the start index would wrap
  // round and replace() would throw.
  s.replace(79 - right.size(), right.size(), right);
  return s;
}

class Operator : public ::testing::Test {
 protected:
  void SetUp() override {
    line = &host.remote();
    door().ZEB_USENAME = true;
    door().ZEB_USERNAME = "Joe Caller";
  }
  testing::TestHost host;
  testing::FakeLine* line = nullptr;
};

TEST_F(Operator, SingleLineLayouts) {
  DoorState& d = door();
  // A minute is 1092 ticks, so 65520 is exactly 60 minutes.
  d.ZEB_TICKS.set(65520);
  d.ZEB_CSTR = " Internal Comm Active";
  d.ZEB_R_GRMODE = GR_AVT;
  struct Case {
    ZEB_STATMODES mode;
    bool usetime;
    std::string expect;
  };
  // The right-hand text follows the mode: the time, ZEB_CSTR or the caller's graphics mode.
  // SM_HELP1 shows the minutes even with ZEB_USETIME off and has no room for the name, while
  // SM_TIME without it leaves the right side blank.
  const Case cases[] = {
      {SM_TIME, false, pad79("[F2] toggle Joe Caller")},
      {SM_TIME, true, line_of("[F2] toggle Joe Caller", "Time:   60.0")},
      {SM_HELP1, false,
       "[F2] toggle   [F7] less time   [F8] more time   [F9] hang up   [F10] exit  60.0"},
      {SM_COMM, true, line_of("[F2] toggle Joe Caller", " Internal Comm Active")},
      {SM_VID, true, line_of("[F2] toggle Joe Caller", " Remote Video: AVATAR")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    d.ZEB_STATMODE = c.mode;
    d.ZEB_USETIME = c.usetime;
    std::string got = status_line_text();
    EXPECT_EQ(got.size(), 79u);
    EXPECT_EQ(got, c.expect);
  }
}

TEST_F(Operator, NamesAreOverwrittenByTheTimeAndCutAtTheEnd) {
  DoorState& d = door();
  d.ZEB_USETIME = true;
  d.ZEB_TICKS.set(1092 * 5);
  d.ZEB_USERNAME = std::string(60, 'N');
  d.ZEB_USEREAL = true;
  d.ZEB_REALNAME = "Real Name";
  // 12 + 60 + 11 = 83 characters, four more than the line holds. With the time on, its 12
  // characters also cover the last columns of the names; with it off, the names run on to column
  // 79.
  std::string left = "[F2] toggle " + std::string(60, 'N') + ", Real Name";
  EXPECT_EQ(status_line_text(), line_of(left.substr(0, 79), "Time:    5.0"));
  d.ZEB_USETIME = false;
  EXPECT_EQ(status_line_text(), left.substr(0, 79));
  d.ZEB_USENAME = false;
  d.ZEB_USEREAL = false;
  EXPECT_EQ(status_line_text(), pad79("[F2] toggle Player Name Unknown"));
}

TEST_F(Operator, MinutesText) {
  DoorState& d = door();
  d.ZEB_STATMODE = SM_HELP1;
  // Ticks are divided by 1092 and shown to one decimal, rounded: 1091 reads 1.0, and -592 is -0.54
  // and reads -0.5. Time below zero is shown as it is, not held at 0.
  const std::pair<int32_t, const char*> cases[] = {
      {65520, "  60.0"}, {1091, "   1.0"}, {0, "   0.0"}, {-592, "  -0.5"}, {-1092 * 20, " -20.0"}};
  for (auto [ticks, text] : cases) {
    d.ZEB_TICKS.set(ticks);
    // Index 73 is column 74: the minutes fill the last six columns, right-aligned.
    EXPECT_EQ(status_line_text().substr(73), text) << ticks;
  }
}

TEST_F(Operator, DirectVideoLines) {
  DoorState& d = door();
  d.ZEB_TICKS.set(65520);
  d.ZEB_R_GRMODE = GR_ANSI;
  // " Remote Video: ANSI" is 19 characters: it starts at column 40 - 9 = 31.
  std::string row24 = pad79(" Joe Caller");
  row24.replace(30, 19, " Remote Video: ANSI");
  // The 13 characters with the leading blank cover columns 65 to 77, so two blanks are left at the
  // end of the 79.
  row24.replace(64, 13, " Time:   60.0");
  EXPECT_EQ(status_row24_text(), row24);
  EXPECT_EQ(std::string(kStatusRow25).size(), 79u);

  // Drawn on the operator's screen only, in rows 24 and 25, the caller sees nothing of it.
  d.ZEB_L_GRMODE = GR_TPCRT;
  UPDATESTATLINE();
  EXPECT_EQ(local_screen().row_text(24).substr(0, 79), row24);
  EXPECT_EQ(local_screen().row_text(25).substr(0, 79), kStatusRow25);
  EXPECT_EQ(local_screen().attr_at(2, 24), 0x1E);  // yellow on blue
  FLUSHOUTPUT();
  EXPECT_EQ(line->sent, "");
}

TEST_F(Operator, NothingIsDrawnInLocalPlay) {
  door().ZEB_LOCAL = true;
  door().ZEB_ECHO = false;
  // The generation count is compared instead of the text, since the test is about drawing at all.
  uint64_t before = local_screen().generation();
  UPDATESTATLINE();
  EXPECT_EQ(local_screen().generation(), before);
}

TEST_F(Operator, LessAndMoreTime) {
  DoorState& d = door();
  d.ZEB_USETIME = true;
  d.ZEB_TICKS.set(500);
  CHECKSECONDKEY(F7);
  // 500 - 1092 = -592. Taking a minute may push the time below zero; the key itself does not end
  // the door, and F8 gives the same minute back.
  EXPECT_EQ(d.ZEB_TICKS.get(), -592);
  EXPECT_EQ(LEFTTIME(), -1);
  CHECKSECONDKEY(F8);
  EXPECT_EQ(d.ZEB_TICKS.get(), 500);

  d.ZEB_USETIME = false;
  CHECKSECONDKEY(F7);
  CHECKSECONDKEY(F8);
  EXPECT_EQ(d.ZEB_TICKS.get(), 500);
}

TEST_F(Operator, LeftTime) {
  // Whole minutes, rounded down while time is left: 1091 ticks are 0 minutes. At 0 ticks and below
  // the answer is -1, so a caller can tell the last minute from no time at all.
  const std::pair<int32_t, int16_t> cases[] = {{1091, 0}, {0, -1}, {65520, 60}, {-5, -1}};
  for (auto [ticks, minutes] : cases) {
    door().ZEB_TICKS.set(ticks);
    EXPECT_EQ(LEFTTIME(), minutes) << ticks;
  }
}

TEST_F(Operator, TicksKeepCountingDownBelowZero) {
  door().ZEB_TICKS.set(1);
  host.clock.ticks += 3;
  // Nothing runs between set() and get() but the clock: the counter follows it by itself, 1 - 3 =
  // -2.
  EXPECT_EQ(door().ZEB_TICKS.get(), -2);
}

TEST_F(Operator, F2CyclesTheLayouts) {
  // The cycle starts from SM_TIME, so the fourth press comes back to it.
  const ZEB_STATMODES order[] = {SM_HELP1, SM_COMM, SM_VID, SM_TIME};
  for (auto m : order) {
    CHECKSECONDKEY(F2);
    EXPECT_EQ(door().ZEB_STATMODE, m);
  }
}

TEST_F(Operator, F9InLocalPlayEndsWithoutTouchingTheLine) {
  door().ZEB_LOCAL = true;
  // The key ends the program, so it runs inside exit_code_of, which hands back the exit code and
  // lets the checks below go on.
  EXPECT_EQ(exit_code_of([] { CHECKSECONDKEY(F9); }), 0);
  FLUSHOUTPUT();
  EXPECT_EQ(line->sent, "");
  EXPECT_FALSE(line->dropped);
}

TEST_F(Operator, F9HangsUpAfterARandomBurst) {
  host.random.values = {3};  // 8 + 3 = 11 characters
  // The first random value sets the length, and each one after it picks a character counted from
  // '!' (33): 0 gives '!', 10 gives '+'. The bell that ends the burst uses no random value.
  for (int i = 0; i < 11; ++i) host.random.values.push_back(static_cast<uint32_t>(i));
  EXPECT_EQ(exit_code_of([] { CHECKSECONDKEY(F9); }), 0);
  FLUSHOUTPUT();
  EXPECT_EQ(show(line->sent), show("!\"#$%&'()*+\x07"));
  EXPECT_TRUE(line->dropped);
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(Operator, F10ShowsItsLinesAndEnds) {
  // In ASCII mode the clear is the single byte 0x0C and colours send nothing, which leaves plain
  // text to compare.
  door().ZEB_R_GRMODE = GR_ASCII;
  EXPECT_EQ(exit_code_of([] { CHECKSECONDKEY(F10); }), 0);
  FLUSHOUTPUT();
  EXPECT_EQ(line->sent,
            "\x0C"
            "The SysOp has terminated this program.\r\n"
            "Please standby as control returns to the BBS.");
}

TEST_F(Operator, SilentCallerHearsABellThenTimesOut) {
  door().ZEB_R_GRMODE = GR_ASCII;
  int64_t start = host.clock.ticks;
  EXPECT_EQ(exit_code_of([] { READPORTKEY(); }), 0);
  FLUSHOUTPUT();
  // The bell went out when a minute of silence had passed, the end came a minute later.
  EXPECT_EQ(show(line->sent), show("\x07\x07\r\n"));
  // 2183 ticks in all, one short of two full minutes (2184): the first bell comes after 1092, the
  // end 1091 later.
  EXPECT_EQ(host.clock.ticks - start, 1092 + 1091);
  // The reason is shown to the operator alone; the caller got just the bells and a line end.
  EXPECT_EQ(local_screen().row_text(1).substr(0, 41), "Program timeout.  No input for 2 minutes.");
  EXPECT_EQ(local_screen().row_text(2).substr(0, 25), "Returning control to BBS.");
}

TEST_F(Operator, AKeyBeforeTheEndRestartsTheCount) {
  door().ZEB_R_GRMODE = GR_ASCII;
  int64_t start = host.clock.ticks;
  // 1500 ticks is after the bell at 1092 and before the end at 2183, so one bell is heard and the
  // key still counts.
  line->type("x", start + 1500);
  EXPECT_EQ(READPORTKEY(), 'x');
  FLUSHOUTPUT();
  EXPECT_EQ(line->take_sent(), "\x07");
  EXPECT_EQ(door().ZEB_STALL.get(), 0);
  // 2500 ticks from the start would be past the timeout, but only 1000 have gone by since the x,
  // so there is not even a bell.
  line->type("y", start + 1500 + 1000);
  EXPECT_EQ(READPORTKEY(), 'y');
  FLUSHOUTPUT();
  EXPECT_EQ(line->sent, "");
}

TEST_F(Operator, LostCarrierEndsTheWait) {
  int64_t start = host.clock.ticks;
  line->hang_up(start + 10);
  EXPECT_EQ(exit_code_of([] { READPORTKEY(); }), 0);
  // The wait notices the lost carrier at the tick it happens and does not sit out the minute.
  EXPECT_EQ(host.clock.ticks - start, 10);
  EXPECT_TRUE(door().ZEB_CDLOST);
  EXPECT_EQ(local_screen().row_text(1).substr(0, 34), "Program timeout.  Carrier Dropped.");
}

TEST_F(Operator, AStalledLineEndsTheDoorAfterAMinute) {
  // The line takes no bytes, so the flush cannot finish. It gives up after about 1092 ticks, give
  // or take one, and ends the door with the same message as a silent caller.
  line->accept_writes = false;
  int64_t start = host.clock.ticks;
  EXPECT_EQ(exit_code_of([] {
              SENDSTRING("hello", false);
              FLUSHOUTPUT();
            }),
            0);
  EXPECT_GE(host.clock.ticks - start, 1091);
  EXPECT_LE(host.clock.ticks - start, 1093);
  EXPECT_EQ(local_screen().row_text(1).substr(0, 41), "Program timeout.  No input for 2 minutes.");
}

TEST_F(Operator, TheExitActionBlanksTheOperatorsScreen) {
  IOLIB_START();
  local_screen().write("left over");
  // The exit actions are run directly and not by ending the program, so the screen can still be
  // read afterwards.
  run_exit_chain();
  EXPECT_EQ(local_screen().row_text(1), std::string(80, ' '));
}

}  // namespace
}  // namespace zando
