// The command line: what each switch and option word does to the door state, each refusal with
// its number and message, the moment a conflict is noticed, and the final steps.
#include <functional>

#include "startup/startup_fixture.h"
#include "terminal/iolib.h"

namespace zando::testing {
namespace {

// The message is compared whole, so any change of wording, blanks included, has to be made here
// too.
struct ErrorCase {
  std::vector<std::string> args;
  int error;
  std::string message;
};

// Brackets keep an empty argument or one with blanks visible in a failure report.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << "[" << a << "] ";
}

class CommandLineError : public StartupTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CommandLineError, EndsWithTheNumberedMessage) {
  const ErrorCase& c = GetParam();
  // With this directory present, /D:hof gets as far as looking for the file and fails with error
  // 4. Without it the path itself would be refused with error 9, as /D:nowhere is.
  fs::create_directories(dir / "hof");
  Outcome o = run(c.args);
  // Each refusal in the table ends the program with 255; the number that tells them apart is
  // reported separately.
  EXPECT_EQ(o.exit, 255);
  EXPECT_EQ(o.error, c.error);
  EXPECT_EQ(o.message, c.message);
  EXPECT_EQ(port_opens, 0) << "the line is never opened after a refusal";
}

const std::string kArg = "Unknown or incorrect argument on command line.";
const std::string kDup = "Duplicate directives.";
const std::string kCom = "Invalid or missing value in /C:n.  'n' should be 1-8";
// One wording serves /C and /I alike, whichever of the two switches comes first.
const std::string kLocal = "/L can not be used with either /C or /I";
const std::string kIrq = "Invalid format in /I:i:nnnn.";

// Near misses fix which check speaks first. /X without a colon is an unknown argument (2), /X:
// lacks its number (11), and /X:99999999999 is a number out of range (12) although it overflows 32
// bits. /A differs: 70000 is an invalid numeric (19), while -3 is read and found too small (20).
// /I wants one hex digit, a colon and exactly four characters, else error 17; only then are the
// four checked as hexadecimal, so 02G8 gives 18.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandLineError,
    ::testing::Values(
        // Neither a switch nor an option word.
        ErrorCase{{"bogus"}, 2, kArg}, ErrorCase{{"/"}, 2, kArg}, ErrorCase{{"-L"}, 2, kArg},
        ErrorCase{{"--bogus"}, 2, kArg}, ErrorCase{{"--telnet=1"}, 2, kArg},
        ErrorCase{{"--socket=x"}, 2, kArg}, ErrorCase{{"--socket=-1"}, 2, kArg},
        ErrorCase{{"--socket="}, 2, kArg},
        // BBSes whose files the door cannot read; two blanks before "file".
        ErrorCase{{"/3"}, 3, "Opus-CBCS 1.13  file format not supported yet."},
        ErrorCase{{"/0"}, 3, "GT Power  file format not supported yet."},
        ErrorCase{{"/8"}, 3, "Sapphire BBS  file format not supported yet."},
        ErrorCase{{"/u"}, 3, "UBBS  file format not supported yet."},
        // Repeats.
        ErrorCase{{"/K", "/K"}, 7, kDup}, ErrorCase{{"/B", "/b"}, 7, kDup},
        ErrorCase{{"/L", "/L"}, 7, kDup}, ErrorCase{{"/Q", "/q"}, 7, kDup},
        ErrorCase{{"/A", "/A:20"}, 7, kDup}, ErrorCase{{"/C1", "/C2"}, 7, kDup},
        ErrorCase{{"/C1", "/I:5:02E8"}, 7, kDup}, ErrorCase{{"/I:5:02E8", "/C1"}, 7, kDup},
        ErrorCase{{"/N:Bob", "/N:Al"}, 7, kDup}, ErrorCase{{"/X:5", "/X:6"}, 7, kDup},
        ErrorCase{{"/Y:a.txt", "/Y:b.txt"}, 7, kDup}, ErrorCase{{"/Z:30", "/Z:40"}, 7, kDup},
        ErrorCase{{"/9", "/9"}, 7, kDup}, ErrorCase{{"/9", "/D"}, 7, kDup},
        ErrorCase{{"/9", "--door32"}, 7, kDup}, ErrorCase{{"--socket=4", "--socket=5"}, 7, kDup},
        ErrorCase{{"--telnet", "--telnet"}, 7, kDup}, ErrorCase{{"--utf8", "--utf8"}, 7, kDup},
        // Hall of fame path and limit.
        ErrorCase{{"/Y:nodir/sub"}, 8, "Path/Filename for Hall of Fame is not valid."},
        ErrorCase{{"/Y:nodir/hof.txt"}, 8, "Path/Filename for Hall of Fame is not valid."},
        ErrorCase{{"/Y"}, 2, kArg}, ErrorCase{{"/X"}, 2, kArg},
        ErrorCase{{"/X:"}, 11, "Invalid or missing numeric in /X:nn."},
        ErrorCase{{"/X:x"}, 11, "Invalid or missing numeric in /X:nn."},
        ErrorCase{{"/X:0"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        ErrorCase{{"/X:20"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        ErrorCase{{"/X:99999999999"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        // Time cap.
        ErrorCase{{"/Z"}, 2, kArg}, ErrorCase{{"/Z:x"}, 2, kArg}, ErrorCase{{"/Z:-5"}, 2, kArg},
        // Port.
        ErrorCase{{"/C"}, 13, kCom}, ErrorCase{{"/C9"}, 13, kCom}, ErrorCase{{"/C0"}, 13, kCom},
        ErrorCase{{"/L", "/C1"}, 16, kLocal}, ErrorCase{{"/C1", "/L"}, 16, kLocal},
        ErrorCase{{"/I:5:02E8", "/L"}, 16, kLocal}, ErrorCase{{"/L", "/I:5:02E8"}, 16, kLocal},
        ErrorCase{{"/I"}, 17, kIrq}, ErrorCase{{"/I:G:02E8"}, 17, kIrq},
        ErrorCase{{"/I:5"}, 17, kIrq}, ErrorCase{{"/I:502E8"}, 17, kIrq},
        ErrorCase{{"/I:5:2E8"}, 17, kIrq}, ErrorCase{{"/I:5:02E8x"}, 17, kIrq},
        ErrorCase{{"/I:5:02G8"}, 18, "02G8 is not a valid Hexadecimal address in /I statement."},
        // Replay.
        ErrorCase{{"/A:x"}, 19, "Invalid numeric in /A:x."},
        ErrorCase{{"/A:70000"}, 19, "Invalid numeric in /A:x."},
        ErrorCase{{"/A:4"}, 20, "/A timeleft should be at least 5."},
        ErrorCase{{"/A:-3"}, 20, "/A timeleft should be at least 5."},
        // Drop files that are not there.
        ErrorCase{{"/D"}, 4, "Unable to find Door.Sys.  Check implementation or notify Sysop."},
        ErrorCase{{"/D:nowhere"}, 9, "nowhere/ is not a valid path."},
        ErrorCase{
            {"/D:hof"}, 4, "Unable to find hof/Door.Sys.  Check implementation or notify Sysop."},
        ErrorCase{
            {"--door32"}, 4, "Unable to find door32.sys.  Check implementation or notify Sysop."},
        ErrorCase{{"--door32=hof/"},
                  4,
                  "Unable to find hof/door32.sys.  Check implementation or notify Sysop."},
        ErrorCase{{"--door32=nowhere/"}, 9, "nowhere/ is not a valid path."}));

// /L then /C is refused while /C is handled; /C then /L only in the final steps, so a bad
// argument after them is reported first.
TEST_F(StartupTest, LocalAndPortConflictIsNoticedWhereTheOrderPutsIt) {
  // The conflict stops the run at the second argument, so "bogus" is never reached.
  EXPECT_EQ(run({"/L", "/C1", "bogus"}).error, 16);
  reset_door_state();
  // The reset starts the state afresh, so the second run is given its game directory again.
  door().ZEB_GAMEDIR = "/opt/zando/";
  // Here /L passes for the moment and the bad third argument ends the run with error 2. Were the
  // conflict checked while /L is handled, this would be 16.
  EXPECT_EQ(run({"/C1", "/L", "bogus"}).error, 2);
}

// With no switch at all the door falls back to local play. This pins down the defaults that the
// switch cases below depart from.
TEST_F(StartupTest, NoArgumentsGiveLocalPlayWithoutAllowance) {
  Outcome o = run({});
  EXPECT_EQ(o.exit, -1);
  const DoorState& d = door();
  EXPECT_TRUE(d.ZEB_LOCAL);
  EXPECT_FALSE(d.ZEB_ECHO);
  EXPECT_EQ(d.ZEB_PAGELENGTH, 24);
  EXPECT_FALSE(d.ZEB_USETIME);
  EXPECT_FALSE(d.ZEB_USENAME);
  // Ticks are minutes times 1092, and 1440 * 1092 = 1572480: without an allowance the clock is set
  // to a whole day.
  EXPECT_EQ(d.ZEB_TICKS.get(), 1572480);
  EXPECT_EQ(d.ZEB_TEXTHOF.str(), "/opt/zando/zandohi.TXT");
  // The opener is called for local play too, and exactly once.
  EXPECT_EQ(port_opens, 1);
}

// The line is opened last, once everything else is settled.
TEST_F(StartupTest, LineIsOpenedAfterTheFinalSteps) {
  // Starts false, so the final check fails both when the state was incomplete and when the opener
  // was never called.
  bool settled = false;
  // This takes the place of the fixture's opener and looks at the door state at the very moment of
  // the call; checking after the run could not show the order of the steps. It writes to a local
  // variable by reference, so it may only be called while this test is running.
  set_port_opener([&] {
    const DoorState& d = door();
    settled = !d.ZEB_LOCAL && d.ZEB_ECHO && d.ZEB_PORTADD == 0x02F8 &&
              d.ZEB_TICKS.get() == 28 * 1092 && d.ZEB_TEXTHOF.str() == "/opt/zando/zandohi.TXT";
    // Zero reports that the line was opened; another value would become an error number, as the
    // next test shows.
    return uint8_t{0};
  });
  EXPECT_EQ(run({"/C2", "/Z:30"}).exit, -1);
  EXPECT_TRUE(settled);
}

TEST_F(StartupTest, LineThatCannotBeOpenedIsError31) {
  // The opener's nonzero result is itself the error number, and the message is chosen by it.
  port_result = 31;
  Outcome o = run({"F+", "/C2"});
  EXPECT_EQ(o.error, 31);
  EXPECT_EQ(o.message, "Unable to find/initialize FOSSIL driver.");
}

// A check is a function rather than a list of expected values, so each case looks only at the
// fields its switches touch. It may be a lambda or a shared function such as com2.
struct StateCase {
  std::vector<std::string> args;
  std::function<void(const DoorState&)> check;
};

class CommandLineState : public StartupTest, public ::testing::WithParamInterface<StateCase> {};

// GoogleTest has no readable form for the function member, so a failing case is identified by its
// arguments alone.
void PrintTo(const StateCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << "[" << a << "] ";
}

TEST_P(CommandLineState, SetsTheDoorState) {
  Outcome o = run(GetParam().args);
  // The check would only add misleading failures after a refusal, so it runs on accepted arguments
  // alone.
  ASSERT_EQ(o.exit, -1) << o.message;
  GetParam().check(door());
}

// Shared by the three spellings of the port switch. ZEB_PORTNUM counts from zero, so COM2 is 1.
// The rest follows from interrupt 3: its vector is 0x08 + 3 = 0x0B, and its mask is 0xFF with bit
// 3 cleared, 0xF7.
void com2(const DoorState& d) {
  EXPECT_FALSE(d.ZEB_LOCAL);
  EXPECT_TRUE(d.ZEB_ECHO);
  EXPECT_EQ(d.ZEB_PORTNUM, 1);
  EXPECT_EQ(d.IRQNUM, 3);
  EXPECT_EQ(d.ZEB_PORTADD, 0x02F8);
  EXPECT_EQ(d.ZEB_PORTINT, 0x0B);
  EXPECT_EQ(d.ZEB_PICMASK, 0xF7);
}

// Values that follow a rule: /A:5 is decimal, but the dollar sign makes /A$10 hexadecimal, hence
// 16. FOSS_INIT is a set of bits, in which "-" gives 1, "+" gives 2 and the at sign adds 4. So
// F-+@ is 1 + 4 = 5, because "+" is ignored beside "-", and F+@ is 2 + 4 = 6. The colon before a
// value may be left out, as in /X19 and /Z5.
INSTANTIATE_TEST_SUITE_P(Switches, CommandLineState,
                         ::testing::
                             Values(
                                 StateCase{{"/c2"}, com2}, StateCase{{"/C:2"}, com2},
                                 StateCase{{"/COM2"}, com2},
                                 StateCase{{"/C3"},
                                           [](const DoorState& d) {
                                             EXPECT_EQ(d.ZEB_PORTNUM, 2);
                                             // COM3 uses interrupt 4, so the vector is 0x08 + 4 =
                                             // 0x0C and the mask clears bit 4: 0xFF - 0x10 = 0xEF.
                                             EXPECT_EQ(d.IRQNUM, 4);
                                             EXPECT_EQ(d.ZEB_PORTADD, 0x03E8);
                                             EXPECT_EQ(d.ZEB_PORTINT, 0x0C);
                                             EXPECT_EQ(d.ZEB_PICMASK, 0xEF);
                                           }},
                                 // Ports past COM4 have no base address; their device comes from
                                 // the settings.
                                 StateCase{{"/C8"},
                                           [](const DoorState& d) {
                                             EXPECT_EQ(d.ZEB_PORTNUM, 7);
                                             EXPECT_EQ(d.ZEB_PORTADD, 0);
                                             EXPECT_FALSE(d.ZEB_LOCAL);
                                           }},
                                 StateCase{{"/I:5:02E8"},
                                           [](const DoorState& d) {
                                             EXPECT_FALSE(d.ZEB_LOCAL);
                                             // The digit before the colon is the interrupt, here
                                             // 5: vector 0x08 + 5 = 0x0D, mask 0xFF - 0x20 = 0xDF.
                                             EXPECT_EQ(d.IRQNUM, 5);
                                             EXPECT_EQ(d.ZEB_PORTINT, 0x0D);
                                             EXPECT_EQ(d.ZEB_PICMASK, 0xDF);
                                             // Interrupts below 8 belong to the first controller,
                                             // so the second one's mask stays 0 and there is no
                                             // cascade.
                                             EXPECT_EQ(d.ZEB_PIC2MSK, 0);
                                             EXPECT_FALSE(d.ZEB_CASCADE);
                                             EXPECT_EQ(d.ZEB_PORTADD, 0x02E8);
                                             // Naming the hardware directly sets the same bit as
                                             // F-. Only that bit is tested, which leaves the
                                             // others free.
                                             EXPECT_EQ(d.FOSS_INIT & 1, 1);
                                           }},
                                 StateCase{{"/Ib:03e8"},
                                           [](const DoorState& d) {
                                             // The digit is hexadecimal and may be lower case: b
                                             // is 11. Interrupts from 8 up sit on the second
                                             // controller, whose vectors start at 0x70, so this
                                             // one is 0x70 + (11 - 8) = 0x73.
                                             EXPECT_EQ(d.IRQNUM, 11);
                                             EXPECT_EQ(d.ZEB_PORTINT, 0x73);
                                             // Two masks are needed here. The first controller
                                             // opens bit 2, the line the second is chained to
                                             // (0xFB), and the second opens bit 3 for interrupt 11
                                             // (0xF7). With either one missing the interrupt would
                                             // not get through.
                                             EXPECT_EQ(d.ZEB_PICMASK, 0xFB);
                                             EXPECT_EQ(d.ZEB_PIC2MSK, 0xF7);
                                             EXPECT_TRUE(d.ZEB_CASCADE);
                                             EXPECT_EQ(d.ZEB_PORTADD, 0x03E8);
                                           }},
                                 StateCase{{"/K"},
                                           [](const DoorState& d) { EXPECT_FALSE(d.ZEB_CHECKCD); }},
                                 StateCase{{"/B"},
                                           [](const DoorState& d) { EXPECT_TRUE(d.ZEB_CTSRTS); }},
                                 StateCase{{"/Q"},
                                           [](const DoorState& d) { EXPECT_TRUE(d.ZEB_QUIET); }},
                                 StateCase{{"/L"},
                                           [](const DoorState& d) {
                                             EXPECT_TRUE(d.ZEB_LOCAL);
                                             EXPECT_FALSE(d.ZEB_ECHO);
                                           }},
                                 StateCase{{"/A"},
                                           [](const DoorState& d) {
                                             EXPECT_TRUE(d.ZEB_REPLAY);
                                             // The replay time when /A carries no number; a number
                                             // of its own must be at least 5.
                                             EXPECT_EQ(d.ZEB_AGAINTIME, 10);
                                           }},
                                 StateCase{
                                     {"/A:5"},
                                     [](const DoorState& d) { EXPECT_EQ(d.ZEB_AGAINTIME, 5); }},
                                 StateCase{
                                     {"/A$10"},
                                     [](const DoorState& d) { EXPECT_EQ(d.ZEB_AGAINTIME, 16); }},
                                 StateCase{{"/N"},
                                           [](const DoorState& d) {
                                             // An /N with no name leaves the name open: none is
                                             // set and none is locked.
                                             EXPECT_FALSE(d.ZEB_USENAME);
                                             EXPECT_FALSE(d.BI_LOCKNAME);
                                           }},
                                 // An empty /N does not count as the first /N.
                                 StateCase{{"/N", "/N:Bob"},
                                           [](const DoorState& d) {
                                             EXPECT_EQ(d.ZEB_USERNAME.str(), "Bob");
                                           }},
                                 StateCase{{"/N:_Joe_"},
                                           [](const DoorState& d) {
                                             // Each underscore turns into a blank, and blanks at
                                             // the ends are kept rather than trimmed.
                                             EXPECT_EQ(d.ZEB_USERNAME.str(), " Joe ");
                                             EXPECT_TRUE(d.ZEB_USENAME);
                                           }},
                                 StateCase{{"/n:John_Smith"},
                                           [](const DoorState& d) {
                                             EXPECT_EQ(d.ZEB_USERNAME.str(), "John Smith");
                                           }},
                                 StateCase{{"/X:1"},
                                           [](const DoorState& d) { EXPECT_EQ(d.ZEB_HOFLIM, 1); }},
                                 StateCase{{"/X19"},
                                           [](const DoorState& d) { EXPECT_EQ(d.ZEB_HOFLIM, 19); }},
                                 StateCase{{"/Z:30"},
                                           [](const DoorState& d) {
                                             EXPECT_TRUE(d.ZEB_USETIME);
                                             // Two minutes come off the cap, 30 - 2 = 28, and the
                                             // ticks are worked out from the reduced figure: 28 *
                                             // 1092 = 30576.
                                             EXPECT_EQ(d.ZEB_GAMETIME, 28);
                                             EXPECT_EQ(d.ZEB_TICKS.get(), 28 * 1092);
                                           }},
                                 StateCase{
                                     {"/Z5"},
                                     [](const DoorState& d) { EXPECT_EQ(d.ZEB_GAMETIME, 3); }},
                                 // A cap of 1 wraps round in 16 bits and caps nothing; 90 minutes
                                 // is the most anyway.
                                 StateCase{
                                     {"/Z:1"},
                                     [](const DoorState& d) { EXPECT_EQ(d.ZEB_GAMETIME, 90); }},
                                 StateCase{
                                     {"/Z:300"},
                                     [](const DoorState& d) { EXPECT_EQ(d.ZEB_GAMETIME, 90); }},
                                 // Searchlight hands over no file: the /Z cap is the allowance in
                                 // either order.
                                 StateCase{{"/9", "/Z:30"},
                                           [](const DoorState& d) {
                                             // /9 alone supplies no time, so it is the cap that
                                             // switches the allowance on. No name arrives either,
                                             // hence ZEB_USENAME stays false.
                                             EXPECT_TRUE(d.ZEB_USETIME);
                                             EXPECT_EQ(d.ZEB_GAMETIME, 28);
                                             EXPECT_FALSE(d.ZEB_USENAME);
                                           }},
                                 StateCase{
                                     {"/Z:30", "/9"},
                                     [](const DoorState& d) { EXPECT_EQ(d.ZEB_GAMETIME, 28); }},
                                 StateCase{{"F"},
                                           [](const DoorState& d) { EXPECT_EQ(d.FOSS_INIT, 0); }},
                                 StateCase{{"F-"},
                                           [](const DoorState& d) { EXPECT_EQ(d.FOSS_INIT, 1); }},
                                 StateCase{{"f+"},
                                           [](const DoorState& d) { EXPECT_EQ(d.FOSS_INIT, 2); }},
                                 StateCase{{"F@"},
                                           [](const DoorState& d) { EXPECT_EQ(d.FOSS_INIT, 4); }},
                                 // "-" wins over "+"; the at sign counts on its own.
                                 StateCase{{"F-+@"},
                                           [](const DoorState& d) { EXPECT_EQ(d.FOSS_INIT, 5); }},
                                 StateCase{{"F+@"},
                                           [](const DoorState& d) { EXPECT_EQ(d.FOSS_INIT, 6); }},
                                 StateCase{
                                     {"A"},
                                     [](const DoorState& d) { EXPECT_FALSE(d.ZEB_ALLOWAVT); }},
                                 StateCase{{"a+"},
                                           [](const DoorState& d) { EXPECT_TRUE(d.ZEB_ALLOWAVT); }},
                                 // Switches the door does not know, and an empty argument, are
                                 // passed over.
                                 StateCase{{"/E", "/j", "/T", "/V", "/!", ""},
                                           [](const DoorState& d) {
                                             EXPECT_TRUE(d.ZEB_LOCAL);
                                             // None of the ignored switches may count as a
                                             // drop-file choice, or a real one after them would be
                                             // refused as a duplicate.
                                             EXPECT_FALSE(d.BI_FILEDONE);
                                           }},
                                 StateCase{{"--socket=5", "--telnet", "--utf8"},
                                           [](const DoorState& d) {
                                             // The number is stored as given; unlike a handle from
                                             // DOOR32.SYS, it need not be an open socket.
                                             EXPECT_EQ(d.ZEB_SOCKETFD, 5);
                                             EXPECT_TRUE(d.ZEB_TELNET);
                                             EXPECT_TRUE(d.ZEB_UTF8);
                                           }}));

TEST_F(StartupTest, HallOfFamePathFromY) {
  fs::create_directories(dir / "bbs" / "hof");
  // An existing directory gets the default file name added, with or without a trailing slash. A
  // last part that is no directory is taken as the file name, provided the directory before it
  // exists. Backslashes become slashes, and a relative path stays relative.
  struct {
    std::string arg, expect;
  } cases[] = {
      {"/Y:bbs/hof", "bbs/hof/zandohi.TXT"},
      {"/Y:bbs/hof/", "bbs/hof/zandohi.TXT"},
      {"/Ybbs\\hof", "bbs/hof/zandohi.TXT"},
      {"/Y:bbs/hof/fame.txt", "bbs/hof/fame.txt"},
      {"/Y:" + (dir / "bbs" / "hof").string(), (dir / "bbs" / "hof" / "zandohi.TXT").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    reset_door_state();
    ASSERT_EQ(run({c.arg}).exit, -1);
    EXPECT_EQ(door().ZEB_TEXTHOF.str(), c.expect);
    // When expect is absolute, the path operator drops dir and yields expect itself, so this line
    // also serves the last case.
    EXPECT_FALSE(fs::exists(dir / c.expect)) << "the path test leaves no file behind";
  }
}

// Paths are whole up to the system's limit: a long /Y directory (a dot in its name or not), a
// long drop-file directory and a long game directory all name exactly what was given; a path
// longer than the system takes is refused with the error for an invalid path, never shortened.
TEST_F(StartupTest, LongPathsAreTakenWholeOrRefused) {
  fs::path deep = dir;
  // Several parts contain dots, so a directory must not be mistaken for a file name because it
  // seems to have an extension.
  for (const char* part : {"home/sysop/bbs/xtrn", "card-games", "five-card-draw-poker",
                           "zando-door-1.9a", "data", "hall.of.fame"}) {
    deep /= part;
  }
  // Guards the test's own premise. The parts with their slashes add 86 characters, so the
  // fixture's directory has to bring at least 15; otherwise nothing here would count as long.
  ASSERT_GT(deep.string().size(), 100u);
  fs::create_directories(deep);
  fs::create_directories(deep / "node.1");
  write_file(deep / "node.1" / "DOOR.SYS",
             numbered_lines(21, {{10, "JOHN SMITH"}, {19, "60"}, {21, "24"}}));
  // Grows by 201 characters a pass until it exceeds the longest path allowed. Each added name has
  // just 200, within the usual limit of 255 for one name, so the total length is what is wrong. It
  // is never created on disk.
  std::string over = deep.string();
  while (over.size() <= PATHSTR::kLongest) over += "/" + std::string(200, 'x');

  // The same overlong path gives 8 through /Y but 9 through a drop-file option. The accepted /S
  // case tests two things at once: a long directory to read DOOR.SYS from, and a long game
  // directory that the default hall of fame path is built on.
  struct {
    std::vector<std::string> args;
    std::string gamedir;
    int error;  // -1: accepted
    std::string texthof, name = "";
  } cases[] = {
      {{"/Y:" + deep.string()}, "/opt/zando/", -1, (deep / "zandohi.TXT").string()},
      {{"/Y:" + (deep / "fame.txt").string()}, "/opt/zando/", -1, (deep / "fame.txt").string()},
      {{"/Y:" + over}, "/opt/zando/", 8, ""},
      {{"/Y:" + over + "/fame.txt"}, "/opt/zando/", 8, ""},
      {{"/S:" + (deep / "node.1").string()},
       deep.string() + "/",
       -1,
       (deep / "zandohi.TXT").string(),
       "JOHN SMITH"},
      {{"/S:" + over}, "/opt/zando/", 9, ""},
      {{"--door32=" + over}, "/opt/zando/", 9, ""},
  };
  for (const auto& c : cases) {
    // The overlong arguments would swamp a failure report, so only their beginning is shown.
    SCOPED_TRACE(c.args[0].substr(0, 120));
    reset_door_state();
    // This must come after the reset and before the run, which derives the default hall of fame
    // path from it.
    door().ZEB_GAMEDIR = c.gamedir;
    Outcome o = run(c.args);
    if (c.error < 0) {
      ASSERT_EQ(o.exit, -1) << o.message;
      EXPECT_EQ(door().ZEB_TEXTHOF.str(), c.texthof);
      // The /Y cases read no drop file and leave name at its empty default, so this also checks
      // that no caller's name appears from nowhere.
      EXPECT_EQ(door().ZEB_USERNAME.str(), c.name);
    } else {
      EXPECT_EQ(o.exit, 255);
      EXPECT_EQ(o.error, c.error) << o.message;
    }
  }
  // The one entry allowed is node.1, made above. Counting entries also catches a leftover file
  // under an unexpected name, such as a shortened one.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1)
      << "the path tests leave no file behind";
}

TEST_F(StartupTest, HelpPrintsEveryOptionAndEndsBeforeReadingAnything) {
  ::testing::internal::CaptureStdout();
  // /3 alone is refused with error 3. Here it comes first and the program still ends with 0, so
  // --help must be found before the switches are carried out.
  Outcome o = run({"/3", "--help"});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(o.exit, 0);
  // A refusal would have left this error file behind.
  EXPECT_FALSE(fs::exists(dir / "zandodor.ERR"));
  EXPECT_EQ(port_opens, 0);
  // A new option has to be added to this list by hand, as the test cannot notice one that is
  // absent from both the list and the help text.
  for (const char* sw :
       {"/D", "/S", "/R",       "/2",          "/4",       "/5",     "/6",    "/F", "/G", "/W",
        "/H", "/M", "/P",       "/1",          "/7",       "/O",     "/9",    "/C", "/I", "/L",
        "/K", "/B", "/Q",       "/N",          "/Z",       "/A",     "/X",    "/Y", "F-", "F+",
        "F@", "A+", "--door32", "--socket=FD", "--telnet", "--utf8", "--help"}) {
    EXPECT_NE(out.find(sw), std::string::npos) << sw;
  }
}

// Calls GETCOMMAND directly instead of through run, so that ProgramEnd reaches the test and the
// exit chain can be measured. /3 fails on the first argument, so growth by exactly one shows that
// the action is registered before any argument is handled.
TEST_F(StartupTest, ExitActionIsInPlaceEvenAfterAnError) {
  std::size_t before = exit_chain_size();
  EXPECT_THROW(GETCOMMAND(std::vector<std::string>{"/3"}), ProgramEnd);
  EXPECT_EQ(exit_chain_size(), before + 1);
}

}  // namespace
}  // namespace zando::testing
