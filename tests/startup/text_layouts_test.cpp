// The line-oriented drop files: one file per layout with what the door takes from it, then the
// edge cases of the time, screen-length, port and name lines, and the forgiving reading of
// files as BBSes on this host write them.
#include "startup/dropfiles.h"
#include "startup/startup_fixture.h"

namespace zando::testing {
namespace {

// What the door should hold after start-up, not what the file says: minutes and page are already
// adjusted, and the port counts from 0, so COM2 is 1. Port and IRQ are compared only when local is
// false.
struct Expect {
  std::string name;
  std::string real;  // empty: no second name on the status line
  int minutes;
  int page;
  int port;
  int irq;
  bool local;
};

// The label also becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters and digits.
struct LayoutCase {
  std::string label;
  std::vector<std::string> args;
  std::string file;  // name on disk, in the node directory "node"
  std::string bytes;
  Expect e;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.label;
}

class TextLayout : public StartupTest, public ::testing::WithParamInterface<LayoutCase> {};

// Runs once for each row of the list below. Fixture members are built anew for each, so the rows
// share no directory.
TEST_P(TextLayout, GivesTheCallersDetails) {
  const LayoutCase& c = GetParam();
  // The file goes into a subdirectory so that each row also tests the directory part of its
  // switch, written in the rows as ":node", "node" and ":node/".
  file("node/" + c.file, c.bytes);
  Outcome o = run(c.args);
  ASSERT_EQ(o.exit, -1) << o.message;
  const DoorState& d = door();
  EXPECT_TRUE(d.ZEB_USENAME);
  EXPECT_EQ(d.ZEB_USERNAME.str(), c.e.name);
  // The flag must be off when the layout gives no second name; the name itself is then not looked
  // at.
  EXPECT_EQ(d.ZEB_USEREAL, !c.e.real.empty());
  if (!c.e.real.empty()) {
    EXPECT_EQ(d.ZEB_REALNAME.str(), c.e.real);
  }
  EXPECT_TRUE(d.ZEB_USETIME);
  EXPECT_EQ(d.ZEB_GAMETIME, c.e.minutes);
  // A minute is 1092 ticks, from 18.2 timer ticks a second times 60. For 43 minutes that makes
  // 46956.
  EXPECT_EQ(d.ZEB_TICKS.get(), c.e.minutes * 1092);
  EXPECT_EQ(d.ZEB_PAGELENGTH, c.e.page);
  EXPECT_EQ(d.ZEB_LOCAL, c.e.local);
  // Echo is the exact opposite of local, so a door that sets one without the other fails here.
  EXPECT_EQ(d.ZEB_ECHO, !c.e.local);
  if (!c.e.local) {
    EXPECT_EQ(d.ZEB_PORTNUM, c.e.port);
    EXPECT_EQ(d.IRQNUM, c.e.irq);
  }
}

// numbered_lines() fills the lines not listed with "x", so a row names just the lines that matter
// to it. Minutes lose two and end between 8 and 90: Jumper's 45 gives 43, CurrUser's 200 gives 90,
// and SFDoors' 9 gives 8. Screen lengths follow the same two-line rule as the test below, so
// CallInfoG's 50 gives 48. Layouts without a screen length expect a page of 24.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TextLayout,
    ::testing::Values(
        LayoutCase{
            "Jumper",
            {"/2:node"},
            "Jumper.Dat",
            numbered_lines(
                9, {{3, "Johnny Walker"}, {5, "JOHN"}, {6, "WALKER"}, {8, "45"}, {9, "COM2"}}),
            {"JOHN WALKER", "Johnny Walker", 43, 24, 1, 3, false}},
        // 3599 seconds are 59 minutes; user number and full name become the second name.
        LayoutCase{"Chain",
                   {"/4node"},
                   "Chain.Txt",
                   numbered_lines(21, {{1, "7"},
                                       {2, "JOHNNY"},
                                       {3, "John Smith"},
                                       {10, "25"},
                                       {15, "1"},
                                       {16, "3599"},
                                       {21, "2"}}),
                   {"JOHNNY", "#7 John Smith", 57, 23, 1, 3, false}},
        LayoutCase{"CurrUser",
                   {"/5:node/"},
                   "CurrUser.BBS",
                   numbered_lines(13, {{1, "JOHN SMITH"}, {6, "1"}, {13, "200"}}),
                   {"JOHN SMITH", "", 90, 24, 0, 4, false}},
        LayoutCase{"SFDoors",
                   {"/6:node"},
                   "SFDoors.Dat",
                   numbered_lines(7, {{1, "12"}, {2, "JOHN SMITH"}, {5, "1"}, {6, "3"}, {7, "9"}}),
                   {"JOHN SMITH", "#12", 8, 24, 2, 4, false}},
        LayoutCase{"DoorSysShort",
                   {"/D:node"},
                   "Door.Sys",
                   numbered_lines(4, {{1, "JOHN SMITH"}, {2, "0"}, {4, "0"}}),
                   {"JOHN SMITH", "", 8, 24, 0, 4, true}},
        // 2754 seconds are 45.9 minutes: 45 left, 43 granted.
        LayoutCase{"UserInfo",
                   {"/F:node"},
                   "UserInfo.Txt",
                   numbered_lines(5, {{1, "JOHN SMITH"}, {4, "2754"}, {5, "4"}}),
                   {"JOHN SMITH", "", 43, 24, 3, 3, false}},
        LayoutCase{
            "CallInfoG",
            {"/G:node"},
            "CallInfo.BBS",
            numbered_lines(28,
                           {{1, "JOHN SMITH"}, {5, "60"}, {23, "50"}, {25, "2"}, {28, "REMOTE"}}),
            {"JOHN SMITH", "", 58, 48, 1, 3, false}},
        LayoutCase{"Info",
                   {"/H:node"},
                   "Info.Txt",
                   numbered_lines(7, {{1, "JOHN SMITH"}, {2, "REMOTE"}, {3, "1"}, {7, "30"}}),
                   {"JOHN SMITH", "", 28, 24, 0, 4, false}},
        // A port character "5" leaves the door local.
        LayoutCase{"Number",
                   {"/M:node"},
                   "Number.Txt",
                   numbered_lines(5, {{1, "JOHN SMITH"}, {4, "600"}, {5, "5"}}),
                   {"JOHN SMITH", "", 8, 24, 0, 4, true}},
        LayoutCase{"DorInfo",
                   {"/R1:node"},
                   "DorInfo1.Def",
                   numbered_lines(12, {{4, "COM1"}, {7, "JOHN"}, {8, "SMITH"}, {12, "45.9"}}),
                   {"JOHN SMITH", "", 43, 24, 0, 4, false}},
        LayoutCase{"DoorInfo",
                   {"/R:node"},
                   "DoorInfo.Def",
                   numbered_lines(12, {{4, "COM2"}, {7, "JOHN"}, {8, "SMITH"}, {12, "100"}}),
                   {"JOHN SMITH", "", 90, 24, 1, 3, false}},
        LayoutCase{"DoorSysGap",
                   {"/S:node"},
                   "Door.Sys",
                   numbered_lines(21, {{1, "COM2:"}, {10, "JOHN SMITH"}, {19, "45"}, {21, "20"}}),
                   {"JOHN SMITH", "", 43, 20, 1, 3, false}},
        // Blanks around the time are no error; a port character "C" leaves the door local and
        // "Local" is not "LOCAL".
        LayoutCase{
            "CallInfoW",
            {"/W:node"},
            "CallInfo.BBS",
            numbered_lines(
                29, {{1, "JOHN SMITH"}, {5, " 30 "}, {23, "26"}, {28, "Local"}, {29, "COMC"}}),
            {"JOHN SMITH", "", 28, 24, 0, 4, true}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return i.param.label; });

// Up to 23 the length is taken as it is. Above that two lines come off, but the result never drops
// under 23: 24 would give 22 and is held at 23, 25 gives 23, and 26 gives 24.
TEST_F(StartupTest, ScreenLengthKeepsTwoLinesFree) {
  const std::pair<std::string, int> cases[] = {{"20", 20}, {"23", 23}, {"24", 23}, {"25", 23},
                                               {"26", 24}, {"30", 28}, {"50", 48}};
  for (const auto& [line, page] : cases) {
    SCOPED_TRACE(line);
    reset_door_state();
    file("Door.Sys", numbered_lines(21, {{1, "COM1:"}, {10, "A B"}, {19, "60"}, {21, line}}));
    ASSERT_EQ(run({"/S"}).exit, -1);
    EXPECT_EQ(door().ZEB_PAGELENGTH, page);
  }
}

// The fraction is dropped first, then two minutes are kept back, and the result is held between 8
// and 90. So 45.9 gives 43, 11 gives 9, 10 gives 8, and 0 and -5 are raised to 8 rather than
// refused.
TEST_F(StartupTest, TimeLineEdgeCases) {
  const std::pair<std::string, int> cases[] = {{"45.9", 43}, {"9", 8},  {"0", 8},
                                               {"10", 8},    {"11", 9}, {"200", 90},
                                               {" 30 ", 28}, {"-5", 8}, {"99999", 90}};
  for (const auto& [line, minutes] : cases) {
    SCOPED_TRACE(line);
    reset_door_state();
    file("Door.Sys", numbered_lines(4, {{1, "A B"}, {2, "0"}, {4, line}}));
    ASSERT_EQ(run({"/D"}).exit, -1);
    EXPECT_EQ(door().ZEB_GAMETIME, minutes);
  }
}

TEST_F(StartupTest, UnreadableTimeOrScreenLengthIsError5) {
  const std::string msg = "Error in node/Door.Sys.  Check implementation.";
  struct {
    std::string bytes;
    std::vector<std::string> args;
  } cases[] = {
      {numbered_lines(4, {{4, "30 word"}}), {"/D:node"}},
      {numbered_lines(3, {}), {"/D:node"}},  // no time line at all
      {numbered_lines(21, {{19, "30"}, {21, "tall"}}), {"/S:node"}},
  };
  for (const auto& c : cases) {
    reset_door_state();
    file("node/Door.Sys", c.bytes);
    Outcome o = run(c.args);
    // The error stays 0 unless the door ended with 255, so this check covers the exit code as
    // well.
    EXPECT_EQ(o.error, 5);
    EXPECT_EQ(o.message, msg);
  }
}

// The cut comes before the join, so a long first name cannot push out the last name: 50 letters
// become 39, and " SMITH" makes 45 characters.
TEST_F(StartupTest, RbbsNamesJoinAfterTheFirstNameIsCutTo39) {
  std::string first(50, 'J');
  file("DORINFO1.DEF", numbered_lines(12, {{4, "COM1"}, {7, first}, {8, "SMITH"}, {12, "60"}}));
  ASSERT_EQ(run({"/R1"}).exit, -1);
  EXPECT_EQ(door().ZEB_USERNAME.str(), std::string(39, 'J') + " SMITH");
}

// Extra steps run whatever the locks say, so their local call wins over /C in the end.
TEST_F(StartupTest, WildcatLocalWordWinsOverAnEarlierPort) {
  // Only the word in capitals counts as a local call; "Local" is passed over like any other text.
  for (const char* word : {"LOCAL", "Local"}) {
    SCOPED_TRACE(word);
    reset_door_state();
    file("CallInfo.BBS",
         numbered_lines(28, {{1, "A B"}, {5, "60"}, {23, "24"}, {25, "1"}, {28, word}}));
    ASSERT_EQ(run({"/C2", "/G"}).exit, -1);
    bool upper = std::string(word) == "LOCAL";
    EXPECT_EQ(door().ZEB_LOCAL, upper);
    if (!upper) {
      // The file's "1" would give port 0 and /C2 gives port 1, so the number shows which of them
      // was used.
      EXPECT_EQ(door().ZEB_PORTNUM, 1) << "/C2 came first, the file's port is ignored";
    }
  }
}

// Whichever sets the line first decides what the other may still do. The file's port "1" is port 0
// and /C2 is port 1, so the expected port tells the two apart. In the last row /L locks the door
// local and the file's COM1 is ignored.
TEST_F(StartupTest, PortPrecedenceBetweenSwitchAndDropFile) {
  const std::string local_door = numbered_lines(4, {{1, "A B"}, {2, "0"}, {4, "60"}});
  const std::string com1_door = numbered_lines(4, {{1, "A B"}, {2, "1"}, {4, "60"}});
  struct {
    std::string bytes;
    std::vector<std::string> args;
    bool local;
    int port;
  } cases[] = {
      {local_door, {"/D", "/C2"}, true, 0},   // /C after a local call is passed over
      {local_door, {"/C2", "/D"}, false, 1},  // /C first: the file's port step is skipped
      {com1_door, {"/D", "/C2"}, false, 1},   // /C after a port replaces it
      {com1_door, {"/L", "/D"}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    reset_door_state();
    file("Door.Sys", c.bytes);
    ASSERT_EQ(run(c.args).exit, -1);
    EXPECT_EQ(door().ZEB_LOCAL, c.local);
    if (!c.local) {
      EXPECT_EQ(door().ZEB_PORTNUM, c.port);
    }
  }
}

// A cap of 30 turns the file's 60 minutes into 30, and two are kept back, leaving 28. A cap of 1
// has no effect in either order: the result is 58, just as without the switch.
TEST_F(StartupTest, TimeCapAppliesInEitherOrder) {
  // Written once, since reset_door_state() clears the door's state and not the disk.
  file("Door.Sys", numbered_lines(4, {{1, "A B"}, {2, "0"}, {4, "60"}}));
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"/Z:30", "/D"}, 28}, {{"/D", "/Z:30"}, 28}, {{"/Z:1", "/D"}, 58}, {{"/D", "/Z:1"}, 58}};
  for (const auto& [args, minutes] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    reset_door_state();
    ASSERT_EQ(run(args).exit, -1);
    EXPECT_EQ(door().ZEB_GAMETIME, minutes);
  }
}

// Here the last one given wins, in contrast to /P, where the name from /N stays in both orders.
TEST_F(StartupTest, NameFromATextFileReplacesAnEarlierN) {
  file("Door.Sys", numbered_lines(4, {{1, "JOHN SMITH"}, {2, "0"}, {4, "60"}}));
  ASSERT_EQ(run({"/N:Bob", "/D"}).exit, -1);
  EXPECT_EQ(door().ZEB_USERNAME.str(), "JOHN SMITH");
  reset_door_state();
  ASSERT_EQ(run({"/D", "/N:Bob"}).exit, -1);
  EXPECT_EQ(door().ZEB_USERNAME.str(), "Bob");
}

// Names are made safe where they are read, whichever switch or file gave them: control
// characters become "_" (so no escape sequence reaches a screen or the bulletin), code-page-437
// letters stay, and a name of nothing but blanks is no name (the door asks for one).
TEST_F(StartupTest, NamesAreMadeSafeWhereTheyAreRead) {
  // Just the control character itself is replaced, so the "[2J" after an escape stays as harmless
  // text, and DEL and tab become one "_" each. A blank name is stored as read but not marked as
  // usable. In /N an underscore stands for a blank, which is why "___" is a blank name.
  struct {
    const char* label;
    std::vector<std::string> args;
    std::string door_sys_name;  // line 1 of a short DOOR.SYS, when /D is used
    std::string name;
    bool usename;
  } cases[] = {
      {"escape in /N", {"/N:EVIL\x1b[2J\x1b[5mNAME"}, "", "EVIL_[2J_[5mNAME", true},
      {"escape in the drop file", {"/D"}, "EVIL\x1b[2JNAME", "EVIL_[2JNAME", true},
      {"DEL and a tab", {"/D"}, "A\x7f\tB", "A__B", true},
      {"CP437 letters", {"/D"}, "Jos\x82 M\x81ller", "Jos\x82 M\x81ller", true},
      {"empty name line", {"/D"}, "", "", false},
      {"blank name line", {"/D"}, "     ", "     ", false},
      {"blank /N", {"/N:___"}, "", "   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reset_door_state();
    // The file is written for the /N rows too, but nothing reads it there because their arguments
    // hold no /D.
    file("Door.Sys", numbered_lines(4, {{1, c.door_sys_name}, {2, "0"}, {4, "60"}}));
    ASSERT_EQ(run(c.args).exit, -1);
    EXPECT_EQ(door().ZEB_USERNAME.str(), c.name);
    EXPECT_EQ(door().ZEB_USENAME, c.usename);
  }
}

// As BBSes on this host write them: any letter case, LF or CR LF, a trailing Ctrl-Z or blank
// lines, and a "\" in the directory.
TEST_F(StartupTest, FilesAreReadAsLinuxBbsesWriteThem) {
  // The rows vary one habit at a time: letter case, LF alone, a closing Ctrl-Z, blank lines at the
  // end, a "\" in the path and CR alone. The colon after the switch letter may be left out, as in
  // "/Dnode".
  struct {
    std::string disk_name, bytes, arg;
  } cases[] = {
      {"node/door.sys", numbered_lines(4, {{1, "JOHN"}, {2, "1"}, {4, "60"}}), "/D:node"},
      {"node/DOOR.SYS", lines({"JOHN", "1", "x", "60"}, "\n"), "/D:node"},
      {"node/Door.Sys", lines({"JOHN", "1", "x", "60"}) + "\x1A", "/Dnode"},
      {"node/Door.Sys", lines({"JOHN", "1", "x", "60", "", "", ""}, "\n"), "/D:node/"},
      {"a/node/Door.Sys", lines({"JOHN", "1", "x", "60"}), "/D:a\\node"},
      {"node/Door.Sys", lines({"JOHN", "1", "x", "60"}, "\r"), "/D:node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk_name + " " + c.arg);
    reset_door_state();
    // Names match in any letter case, so a file left by an earlier row could be read instead of
    // this one. With "node" gone, the "a\node" row also cannot pass by reading the wrong
    // directory.
    fs::remove_all(dir / "node");
    file(c.disk_name, c.bytes);
    Outcome o = run({c.arg});
    ASSERT_EQ(o.exit, -1) << o.message;
    EXPECT_EQ(door().ZEB_USERNAME.str(), "JOHN");
    EXPECT_EQ(door().ZEB_GAMETIME, 58);
    EXPECT_FALSE(door().ZEB_LOCAL);
  }
}

// Lines count from 1, and CR LF, LF and CR each end one line. A line past the end reads as empty,
// so a caller cannot tell it from a blank line.
TEST(TextLine, LinesEndsAndLimits) {
  EXPECT_EQ(text_line("a\r\nb\nc\rd", 2), "b");
  EXPECT_EQ(text_line("a\r\nb\nc\rd", 3), "c");
  EXPECT_EQ(text_line("a\r\nb\nc\rd", 4), "d");
  EXPECT_EQ(text_line("a\r\nb\nc\rd", 5), "");
  // The literal is split because "\x1Ab" would be read as one longer hex escape. Ctrl-Z ends the
  // text, so the "b" after it is not found.
  EXPECT_EQ(text_line("a\n\x1A"
                      "b\n",
                      2),
            "");
  EXPECT_EQ(text_line(std::string(300, 'x') + "\ny", 1), std::string(255, 'x'));
  // The 45 characters beyond the limit are dropped and do not spill into the next line, so later
  // line numbers stay right.
  EXPECT_EQ(text_line(std::string(300, 'x') + "\ny", 2), "y");
  EXPECT_EQ(text_line("", 1), "");
}

// Integers may have leading blanks, a sign or a "$" for hex, but nothing after the digits, not
// even a blank. Reals may start with a point or carry an exponent, but need digits in both the
// number and the exponent.
TEST(Conversions, IntegerAndReal) {
  int64_t n = 0;
  EXPECT_TRUE(convert_integer("  +42", n));
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(convert_integer("$1F", n));
  EXPECT_EQ(n, 31);
  EXPECT_TRUE(convert_integer("-7", n));
  EXPECT_EQ(n, -7);
  for (const char* bad : {"", " ", "+", "$", "4x", "4 ", "1.5", "$G"}) {
    EXPECT_FALSE(convert_integer(bad, n)) << bad;
  }
  double v = 0;
  EXPECT_TRUE(convert_real("45.9", v));
  EXPECT_DOUBLE_EQ(v, 45.9);
  EXPECT_TRUE(convert_real("-2.5E1", v));
  EXPECT_DOUBLE_EQ(v, -25);
  EXPECT_TRUE(convert_real(".5", v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  // "nan" and "inf" are on the list because the C library's strtod accepts them, and neither could
  // serve as a number of minutes.
  for (const char* bad : {"", ".", "30 word", "1e", "e5", "1,5", "$10", "nan", "inf"}) {
    EXPECT_FALSE(convert_real(bad, v)) << bad;
  }
}

}  // namespace
}  // namespace zando::testing
