// The start-up error report: the log entry byte for byte, entries appended, the log placed by
// ZEBLOG, the report on the operator's screen and nowhere else, the pause, exit code 255.
#include <stdlib.h>

#include "serial/async.h"
#include "startup/startup_fixture.h"
#include "terminal/iolib.h"

namespace zando::testing {
namespace {

// Each test makes one start-up fail through run() and then inspects what the failure left behind:
// the exit code, the log under dir, the operator's screen, the caller's line or the ticks spent.
class ErrorReport : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // The hour, minute and second are single digits on purpose: the log must show them unpadded,
    // as 9:5:7. The 0 and the 42 appear nowhere in the entry.
    host.clock.time = platform::LocalTime{1993, 3, 14, 0, 9, 5, 7, 42};
    ZEBDECL_START("zando");
  }

  // The rows of the operator's screen, right blanks removed.
  std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int y = 1; y <= 25; ++y) {
      std::string r = local_screen().row_text(y);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased and compares equal to "".
      r.erase(r.find_last_not_of(' ') + 1);
      rows.push_back(r);
    }
    return rows;
  }
};

TEST_F(ErrorReport, LogEntryIsExact) {
  // The directory exists but holds no Door.Sys, so the run fails on the file, with ERROR 4, and
  // the message carries the path that was tried.
  fs::create_directories(dir / "pcb");
  const std::string node = (dir / "pcb").string();
  Outcome o = run({"/D:" + node});
  EXPECT_EQ(o.exit, 255);
  EXPECT_EQ(read_file(dir / "zandodor.ERR"),
            "Zando Door\r\n"
            "Abnormal termination of program at 9:5:7  3/14/1993.\r\n"
            "ERROR 4\r\n"
            "Unable to find " +
                node +
                "/Door.Sys.  Check implementation or notify Sysop.\r\n"
                "\r\n");
}

TEST_F(ErrorReport, SecondErrorIsAppended) {
  ASSERT_EQ(run({"/3"}).exit, 255);
  std::string first = read_file(dir / "zandodor.ERR");
  // A second start within one process: the state is reset and ZEBDECL_START repeated as in SetUp,
  // while the log stays on disk.
  reset_door_state();
  ZEBDECL_START("zando");
  ASSERT_EQ(run({"/K", "/K"}).exit, 255);
  EXPECT_EQ(read_file(dir / "zandodor.ERR"),
            first +
                "Zando Door\r\n"
                "Abnormal termination of program at 9:5:7  3/14/1993.\r\n"
                "ERROR 7\r\n"
                "Duplicate directives.\r\n"
                "\r\n");
  EXPECT_NE(first.find("Opus-CBCS 1.13  file format not supported yet.\r\n"), std::string::npos);
}

TEST_F(ErrorReport, ScreenShowsTheReportAndWhereItWasSaved) {
  ASSERT_EQ(run({"/3"}).exit, 255);
  std::vector<std::string> rows = screen_rows();
  EXPECT_EQ(rows[0], "Zando Door version 1.9a.");
  // The report is located by its ERROR line and the other rows are checked relative to it, so its
  // place on the screen may shift but its inner order may not.
  auto at = std::find(rows.begin(), rows.end(), "ERROR 3");
  ASSERT_NE(at, rows.end());
  EXPECT_EQ(*(at - 2), "Abnormal termination of program:");
  EXPECT_EQ(*(at + 1), "Opus-CBCS 1.13  file format not supported yet.");
  EXPECT_EQ(*(at + 2), "");
  EXPECT_EQ(*(at + 3), "Check zandodor.DOC for proper installation of this program.");
  EXPECT_EQ(*(at + 4), "Report error message to SysOp.");
  EXPECT_EQ(*(at + 5), "");
  EXPECT_EQ(*(at + 6), "Error saved in zandodor.ERR.");
  EXPECT_EQ(*(at + 7), "Now returning to BBS.");
  EXPECT_GT(host.console.paints, 0) << "the operator sees it during the pause";
}

TEST_F(ErrorReport, PausesFiveSecondsWithoutSpinning) {
  int64_t before = host.clock.ticks;
  ASSERT_EQ(run({"/3"}).exit, 255);
  // Five seconds at about 18.2065 ticks a second are 91.03, hence 91 ticks.
  EXPECT_EQ(host.clock.ticks - before, 91);
  EXPECT_LE(host.waiter.waits, 2);
}

TEST_F(ErrorReport, KeysDuringThePauseNeitherShortenNorSpinIt) {
  int64_t before = host.clock.ticks;
  // Both keys arrive inside the 91 ticks. Each may wake the wait once, which is why the limit is 4
  // here and 2 without keys; a key that kept waking it would exceed that.
  host.console.press('x', before + 10);
  host.console.press('y', before + 20);
  ASSERT_EQ(run({"/3"}).exit, 255);
  EXPECT_EQ(host.clock.ticks - before, 91);
  EXPECT_LE(host.waiter.waits, 4);
}

TEST_F(ErrorReport, CallerSeesNothingOfIt) {
  FakeLine& line = host.remote();
  ASSERT_EQ(run({"/C2", "/3"}).exit, 255);
  // Without the flush, output still buffered would go unnoticed and the check below would pass
  // wrongly.
  FLUSHOUTPUT();
  EXPECT_EQ(line.sent, "");
}

TEST_F(ErrorReport, ZeblogPlacesTheLog) {
  fs::create_directories(dir / "logs");
  const std::string logs = (dir / "logs").string();
  setenv("ZEBLOG", logs.c_str(), 1);
  CHECKENVIRONMENT();
  // The variable belongs to the whole process, so it is removed before other tests can see it. The
  // run below must still use the directory taken up by CHECKENVIRONMENT.
  unsetenv("ZEBLOG");
  ASSERT_EQ(run({"/3"}).exit, 255);
  EXPECT_FALSE(fs::exists(dir / "zandodor.ERR"));
  std::string log = read_file(dir / "logs" / "zandodor.ERR");
  EXPECT_EQ(log.rfind("Zando Door\r\n", 0), 0u);
  std::vector<std::string> rows = screen_rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Error saved in " + logs + "/zandodor.ERR."),
            rows.end());
}

TEST_F(ErrorReport, UnwritableLogIsSaidSoAndTheDoorStillEnds) {
  // The directory "gone" is never created, so the log can't be opened there.
  DL_SETVALUE(4, (dir / "gone" / "zandodor.ERR").string());
  Outcome o = run({"/3"});
  EXPECT_EQ(o.exit, 255);
  std::vector<std::string> rows = screen_rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      "Error could not be saved in " + (dir / "gone").string() + "/zandodor.ERR."),
            rows.end());
}

TEST(ErrorMessages, EveryNumberOfTheTable) {
  const std::pair<int, std::string> table[] = {
      {2, "Unknown or incorrect argument on command line."},
      {3, "UBBS  file format not supported yet."},
      {4, "Unable to find P.  Check implementation or notify Sysop."},
      {5, "Error in P.  Check implementation."},
      {7, "Duplicate directives."},
      {8, "Path/Filename for Hall of Fame is not valid."},
      {9, "P is not a valid path."},
      {11, "Invalid or missing numeric in /X:nn."},
      {12, "Hall of Fame limit out of range, must be in 1-19."},
      {13, "Invalid or missing value in /C:n.  'n' should be 1-8"},
      {16, "/L can not be used with either /C or /I"},
      {17, "Invalid format in /I:i:nnnn."},
      {18, "P is not a valid Hexadecimal address in /I statement."},
      {19, "Invalid numeric in /A:x."},
      {20, "/A timeleft should be at least 5."},
      {31, "Unable to find/initialize FOSSIL driver."},
  };
  for (const auto& [n, text] : table) {
    // Error 3 puts its argument directly before " file format", so the trailing blank of "UBBS "
    // yields the two spaces expected above.
    std::string passtr = n == 3 ? "UBBS " : "P";
    EXPECT_EQ(error_message(static_cast<uint8_t>(n), passtr), text) << n;
  }
  // The 300-character path alone is over the limit: the finished message is cut to 255 characters.
  EXPECT_EQ(error_message(4, std::string(300, 'p')).size(), 255u);
}

}  // namespace
}  // namespace zando::testing
