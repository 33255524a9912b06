// The door identity table: its load values, the switch characters the game claims, changing an
// entry, and the error-log path taken from ZEBLOG.
#include "support/doorlib.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "kit/fakes.h"
#include "kit/files.h"

namespace zando::testing {
namespace {

namespace fs = std::filesystem;

TEST(DoorLib, LoadValues) {
  reset_doorlib();
  EXPECT_EQ(INFOFILE().str(), "zandodor.DOC");
  EXPECT_EQ(TXTHOF().str(), "zandohi.TXT");
  EXPECT_EQ(DATHOF().str(), "zandohi.DAT");
  EXPECT_EQ(LOGFILE().str(), "zandodor.ERR");
  EXPECT_EQ(DOORNAME(), "Zando Door");
  EXPECT_EQ(VERSION(), "1.9a");
}

TEST(DoorLib, GameClaimsOnlyTheNulCharacter) {
  reset_doorlib();
  EXPECT_TRUE(PROGRAMSET('\0'));
  for (int c = 1; c < 256; ++c) EXPECT_FALSE(PROGRAMSET(static_cast<char>(c))) << c;
}

TEST(DoorLib, SetValueChangesOnlyEntriesOneToSix) {
  reset_doorlib();
  DL_SETVALUE(0, "x");
  DL_SETVALUE(7, "x");
  DL_SETVALUE(255, "x");
  EXPECT_EQ(INFOFILE().str(), "zandodor.DOC");
  EXPECT_EQ(VERSION(), "1.9a");
  // Entries are paths: nothing is cut.
  DL_SETVALUE(6, std::string(100, 'v'));
  EXPECT_EQ(VERSION(), std::string(100, 'v'));
  DL_SETVALUE(4, std::string(300, 'n'));
  EXPECT_EQ(LOGFILE().str(), std::string(300, 'n'));
  reset_doorlib();
}

class Zeblog : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir + "/logs"); }
  void TearDown() override { unsetenv("ZEBLOG"); }
  // Entry 4 after CHECKENVIRONMENT with ZEBLOG set to value (unset when null).
  std::string log_for(const char* value) {
    reset_doorlib();
    if (value) {
      setenv("ZEBLOG", value, 1);
    } else {
      unsetenv("ZEBLOG");
    }
    CHECKENVIRONMENT();
    return LOGFILE().str();
  }

  TestHost host;
  TempWorkDir work;  // relative values are taken from here
  const std::string dir{work.path()};
};

TEST_F(Zeblog, PathTable) {
  const std::string logs = dir + "/logs";
  fs::create_directories(dir + "/my.dir");
  const std::string backslashed = [&] {
    std::string s = logs;
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
    return s;
  }();
  struct {
    std::string label;
    bool set;
    std::string value, entry;
  } cases[] = {
      {"not set", false, "", "zandodor.ERR"},
      {"only blanks", true, "   ", "zandodor.ERR"},
      {"directory", true, logs, logs + "/zandodor.ERR"},
      {"blanks around", true, "  " + logs + "  ", logs + "/zandodor.ERR"},
      {"trailing slash", true, logs + "/", logs + "/zandodor.ERR"},
      {"typed with backslashes", true, backslashed, logs + "/zandodor.ERR"},
      {"relative file", true, "errors.log", dir + "/errors.log"},
      {"relative directory", true, "logs", logs + "/zandodor.ERR"},
      {"dots resolved", true, "logs/../logs/./door.log", logs + "/door.log"},
      {"absolute file", true, logs + "/door.log", logs + "/door.log"},
      // A dot anywhere makes the value a file name, unless it names a directory that exists.
      {"directory holding a dot", true, dir + "/my.dir/logs", dir + "/my.dir/logs"},
      {"missing directory", true, dir + "/nowhere", "zandodor.ERR"},
      {"existing directory with a dot", true, dir + "/my.dir", dir + "/my.dir/zandodor.ERR"},
      {"missing directory with a dot", true, dir + "/nowhere.d/", "zandodor.ERR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(log_for(c.set ? c.value.c_str() : nullptr), c.entry);
    if (c.entry != "zandodor.ERR") {
      EXPECT_FALSE(fs::exists(c.entry)) << "the path test leaves no file behind";
    }
  }
}

// A long path is taken whole (never cut to name another file); one longer than the system
// takes is refused, and the log stays where it was.
TEST_F(Zeblog, LongPathsAreWholeOrRefused) {
  std::string deep = dir;
  for (char c : {'a', 'b', 'c'}) deep += "/" + std::string(60, c);
  ASSERT_GT(deep.size(), 180u);
  fs::create_directories(deep);
  EXPECT_EQ(log_for(deep.c_str()), deep + "/zandodor.ERR");
  EXPECT_EQ(log_for((deep + "/errors.log").c_str()), deep + "/errors.log");
  EXPECT_TRUE(fs::is_empty(deep)) << "the path test leaves no file behind";

  // Over PATH_MAX: refused as a whole, never shortened to a path that fits.
  std::string over = deep;
  while (over.size() <= PATHSTR::kLongest) over += "/" + std::string(200, 'd');
  EXPECT_EQ(log_for(over.c_str()), "zandodor.ERR");
}

}  // namespace
}  // namespace zando::testing
