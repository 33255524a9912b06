// The operator's settings file: each key with good, bad and out-of-range values, the layout
// rules (comments, quotes, letter case, line ends), the serial device mapping, and files that
// are missing, unreadable or not text at all.
#include "game/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "doorstate/door_state.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "support/support_state.h"

namespace zando {
namespace {

namespace fs = std::filesystem;

// Checks the settings reader along two routes. Tests of single values and layout hand their text
// straight to apply_settings_text, while tests of files put something in a temporary directory and
// call READSETTINGS, which finds it through ZEB_GAMEDIR as set in SetUp. Both routes end in the
// same shared state, the KEY_ globals and door().ZEB_COMDEVICE, and the expectations read it
// there. Because that state outlives a single line of input, tables of cases must call
// reset_settings before each one.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { door().ZEB_GAMEDIR = dir.path() + "/"; }
  void write_cfg(const std::string& name, const std::string& text) {
    testing::write_file(dir.file(name), text);
  }
  void expect_defaults() {
    EXPECT_EQ(KEY_TURNS, 10);
    EXPECT_EQ(KEY_FIRSTMONEY, 100);
    EXPECT_EQ(KEY_BBSNAME.str(), "the BBS");
    EXPECT_EQ(bbs_name(), "the BBS");
  }

  testing::TestHost host;
  testing::TempDir dir;
};

// Each case states both numbers, so a line about one key also proves that the other stays at its
// default of 10 or 100.
struct ValueCase {
  std::string line;
  int turns, money;
};

TEST_F(Settings, NumbersAreHeldInRangeAndBadOnesKeepTheDefault) {
  // Too large a number is cut to the top of the range (256 gives 255, 40000 gives 32767), but one
  // below the range is refused and the default stays. The lowest value differs by key: 0 turns is
  // accepted, 0 money is not. Text after the digits spoils the whole value, even a comment.
  const ValueCase cases[] = {
      {"turns_per_day = 20", 20, 100},
      {"turns_per_day = 0", 0, 100},
      {"turns_per_day = 255", 255, 100},
      {"turns_per_day = 256", 255, 100},
      {"turns_per_day = 99999999999999999999999", 255, 100},
      {"turns_per_day = +7", 7, 100},
      {"turns_per_day = -1", 10, 100},
      {"turns_per_day = ten", 10, 100},
      {"turns_per_day =", 10, 100},
      {"turns_per_day = 12 # more", 10, 100},
      {"starting_money = 500", 10, 500},
      {"starting_money = 1", 10, 1},
      {"starting_money = 32767", 10, 32767},
      {"starting_money = 40000", 10, 32767},
      {"starting_money = 0", 10, 100},
      {"starting_money = -3", 10, 100},
      {"starting_money = 1e3", 10, 100},
      {"STARTING_MONEY=250", 10, 250},
      {"Turns_Per_Day\t=\t3\r", 3, 100},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this a refused line would show the value of the case before it: "-1" follows "+7"
    // and would leave 7, not 10.
    reset_settings();
    apply_settings_text(c.line);
    EXPECT_EQ(KEY_TURNS, c.turns);
    EXPECT_EQ(KEY_FIRSTMONEY, c.money);
  }
}

TEST_F(Settings, BbsName) {
  // Quotes protect the blanks inside them, and # or ; within a value belongs to the name. An empty
  // name, quoted or not, counts as none given.
  const std::pair<std::string, std::string> cases[] = {
      {"bbs_name =   Night Owl BBS  ", "Night Owl BBS"},
      {"bbs_name = \"  Spaced Out  \"", "  Spaced Out  "},
      {"bbs_name = BBS #1; the best", "BBS #1; the best"},
      {"bbs_name =", "the BBS"},
      {"bbs_name = \"\"", "the BBS"},
      {"bbs_name = " + std::string(300, 'x'), std::string(255, 'x')},
  };
  for (const auto& [line, name] : cases) {
    SCOPED_TRACE(line);
    reset_settings();
    apply_settings_text(line);
    EXPECT_EQ(KEY_BBSNAME.str(), name);
  }
}

TEST_F(Settings, LayoutRules) {
  apply_settings_text(
      "\xEF\xBB\xBF"
      "# a comment = not a setting\r\n"
      "  ; turns_per_day = 99\r\n"
      "turns_per_day = 5\r\n"
      "no equals sign here\r\n"
      "colour = blue\r\n"
      "\r\n"
      "starting_money = 700\r\n"
      "turns_per_day = 6");  // the later line counts; no line end at the end
  EXPECT_EQ(KEY_TURNS, 6);
  EXPECT_EQ(KEY_FIRSTMONEY, 700);
  EXPECT_EQ(KEY_BBSNAME.str(), "the BBS");
}

TEST_F(Settings, SerialDevicesForComPorts) {
  apply_settings_text(
      "com1 = /dev/ttyUSB0\n"
      "COM8 = /dev/serial/by-id/modem\n"
      "com3 = ttyS5\n"  // not an absolute path: COM3 keeps its default
      "com9 = /dev/ttyS9\n"
      "com0 = /dev/ttyS0\n");
  const auto& dev = door().ZEB_COMDEVICE;
  EXPECT_EQ(dev[0], "/dev/ttyUSB0");
  EXPECT_EQ(dev[7], "/dev/serial/by-id/modem");
  // COMn is kept at index n - 1, so this covers COM2 to COM7.
  for (int i = 1; i < 7; ++i) EXPECT_EQ(dev[i], "") << "COM" << i + 1;
}

TEST_F(Settings, ReadFromTheGameDirectoryInAnyLetterCase) {
  write_cfg("zando.cfg", "turns_per_day = 4\nstarting_money = 50\nbbs_name = Night Owl BBS\n");
  READSETTINGS();
  EXPECT_EQ(KEY_TURNS, 4);
  EXPECT_EQ(KEY_FIRSTMONEY, 50);
  EXPECT_EQ(KEY_BBSNAME.str(), "Night Owl BBS");
  EXPECT_EQ(bbs_name(), "Night Owl BBS");  // the end of game shows it
}

TEST_F(Settings, MissingUnreadableOrGarbledFilesLeaveTheDefaults) {
  READSETTINGS();
  expect_defaults();

  fs::create_directory(dir.file("ZANDO.CFG"));
  READSETTINGS();
  expect_defaults();
  // The directory must go before a file can take its name.
  fs::remove(dir.file("ZANDO.CFG"));

  std::string garbage;
  // As 37 is odd, the sequence runs through all 256 byte values before it repeats, zero bytes and
  // line ends included.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 37) & 0xFF));
  write_cfg("ZANDO.CFG", garbage);
  READSETTINGS();
  expect_defaults();
}

TEST_F(Settings, ShippedSampleGivesTheDefaults) {
  fs::path sample = fs::path(ZANDO_SOURCE_DIR) / "dist" / "ZANDO.CFG";
  ASSERT_TRUE(fs::exists(sample));
  fs::copy_file(sample, dir.file("ZANDO.CFG"));
  // Start away from the defaults, so that expect_defaults fails if READSETTINGS leaves these
  // untouched.
  KEY_TURNS = 1;
  KEY_FIRSTMONEY = 1;
  READSETTINGS();
  expect_defaults();
  for (const std::string& d : door().ZEB_COMDEVICE) EXPECT_EQ(d, "");
}

}  // namespace
}  // namespace zando
