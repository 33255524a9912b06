// The record drop files: PCBoard 14's PCBOARD.SYS, Opus's LASTUSER.DAT and PCBoard 12's
// PCBOARD.SYS / AUNTIE.SYS, built byte by byte at the offsets the BBSes write.
#include <array>

#include "kit/records.h"
#include "startup/dropfiles.h"
#include "startup/startup_fixture.h"

namespace zando::testing {
namespace {

// A record of `size` blanks with fields put in at their offsets.
class Record {
 public:
  // Blanks are the default fill because PCBoard pads its text fields with them; opus() passes NUL
  // instead, so its strings end where their text ends.
  explicit Record(std::size_t size, char fill = ' ') : bytes_(size, fill) {}
  // Overwrites in place, so the record keeps its length as long as the field ends inside it. A
  // field running past the end would make the record longer, and an offset beyond the end throws.
  // Returning the record lets the builders chain their fields.
  Record& at(std::size_t off, const std::string& b) {
    bytes_.replace(off, b.size(), b);
    return *this;
  }
  // Takes an int so that a case can pass either a character or a bare number: '2' stores 0x32,
  // while 2 stores 0x02.
  Record& byte(std::size_t off, int v) { return at(off, std::string(1, static_cast<char>(v))); }
  Record& word(std::size_t off, int v) { return at(off, le(static_cast<uint32_t>(v), 2)); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The name needs no padding here, since the rest of its field up to the minutes at 109 is already
// blank. The port is a single byte at 125.
Record pcb14(const std::string& name, int minutes, int port) {
  return Record(128).at(84, name).word(109, minutes).byte(125, port);
}

// The port byte counts from 1 and the door from 0, so '2' and 2 both give port 1 with IRQ 3. 'L'
// and 0 mean a local call. An unknown character such as '7' leaves the door as reset_door_state()
// set it, which is local. A NUL ends the name early.
TEST_F(StartupTest, PcBoard14) {
  struct {
    std::string label;
    Record rec;
    std::string name;
    bool local;
    int port, irq;
  } cases[] = {
      {"digit 2", pcb14("JOHN SMITH", 45, '2'), "JOHN SMITH", false, 1, 3},
      {"byte 2", pcb14("JOHN SMITH", 45, 2), "JOHN SMITH", false, 1, 3},
      {"digit 1", pcb14("JOHN SMITH", 45, '1'), "JOHN SMITH", false, 0, 4},
      {"L", pcb14("JOHN SMITH", 45, 'L'), "JOHN SMITH", true, 0, 4},
      {"byte 0", pcb14("JOHN SMITH", 45, 0), "JOHN SMITH", true, 0, 4},
      {"7 changes nothing", pcb14("JOHN SMITH", 45, '7'), "JOHN SMITH", true, 0, 4},
      {"NUL after JOHN", pcb14(B({'J', 'O', 'H', 'N', 0, 'X'}), 45, '2'), "JOHN", false, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The door's state outlives a case, so without the reset a port or name from the row before
    // could make this one pass or fail wrongly.
    reset_door_state();
    fs::path p = file("node/PCBOARD.SYS", c.rec.bytes());
    Outcome o = run({"/P:node"});
    ASSERT_EQ(o.exit, -1) << o.message;
    const DoorState& d = door();
    EXPECT_EQ(d.ZEB_USERNAME.str(), c.name);
    EXPECT_TRUE(d.ZEB_USENAME);
    // The door keeps two minutes back: 45 in the file gives 43.
    EXPECT_EQ(d.ZEB_GAMETIME, 43);
    EXPECT_EQ(d.ZEB_PAGELENGTH, 24);
    EXPECT_EQ(d.ZEB_LOCAL, c.local);
    // The port and IRQ columns of the local rows are only filler, so they are not compared.
    if (!c.local) {
      EXPECT_EQ(d.ZEB_PORTNUM, c.port);
      EXPECT_EQ(d.IRQNUM, c.irq);
    }
    // The mode and file name are set for local calls too. What happens to the file at the end
    // therefore depends on more than these two, as the exit tests show.
    EXPECT_EQ(d.ZEB_DMODE, DF_PCB14X);
    EXPECT_EQ(d.GC_EXITFILE.str(), "node/PCBOARD.SYS");
  }
}

// For /P a name from /N wins in either order. PCBoard 12 and the text layouts differ: there the
// file replaces a name given before it.
TEST_F(StartupTest, PcBoard14KeepsANameGivenBeforeIt) {
  file("PCBoard.Sys", pcb14("JOHN SMITH", 45, '2').bytes());
  ASSERT_EQ(run({"/N:Bob", "/P"}).exit, -1);
  EXPECT_EQ(door().ZEB_USERNAME.str(), "Bob");
  EXPECT_TRUE(door().ZEB_USENAME);
  reset_door_state();
  ASSERT_EQ(run({"/P", "/N:Bob"}).exit, -1);
  EXPECT_EQ(door().ZEB_USERNAME.str(), "Bob");
}

// The last field is the word at 1030 and 1031, so 1100 bytes leave room to spare. An empty alias
// writes nothing and leaves NULs at 104.
Record opus(const std::string& full, const std::string& alias, int lines, int local, int port,
            int minutes) {
  return Record(1100, '\0')
      .at(0, full)
      .at(104, alias)
      .byte(173, lines)
      .byte(1024, local)
      .byte(1026, port)
      .word(1030, minutes);
}

TEST_F(StartupTest, Opus114) {
  struct {
    std::string label;
    Record rec;
    std::string name, real;
    int page;
    bool local;
    int port, irq;
  } cases[] = {
      {"no alias", opus("JANE DOE", "", 22, 1, 1, 60), "JANE DOE", "", 24, false, 1, 3},
      {"alias", opus("JANE DOE", "JD", 23, 1, 0, 60), "JD", "JANE DOE", 24, false, 0, 4},
      {"local whatever the port", opus("JANE DOE", "JD", 24, 0, 3, 60), "JD", "JANE DOE", 25, true,
       0, 4},
      {"blank padded",
       opus("JANE DOE" + std::string(28, ' '), "JD" + std::string(30, ' '), 22, 1, 3, 60), "JD",
       "JANE DOE", 24, false, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reset_door_state();
    file("LASTUSER.DAT", c.rec.bytes());
    Outcome o = run({"/O"});
    ASSERT_EQ(o.exit, -1) << o.message;
    const DoorState& d = door();
    EXPECT_EQ(d.ZEB_USERNAME.str(), c.name);
    EXPECT_EQ(d.ZEB_USEREAL, !c.real.empty());
    if (!c.real.empty()) {
      EXPECT_EQ(d.ZEB_REALNAME.str(), c.real);
    }
    EXPECT_EQ(d.ZEB_GAMETIME, 58);
    EXPECT_EQ(d.ZEB_PAGELENGTH, c.page);
    EXPECT_EQ(d.ZEB_LOCAL, c.local);
    if (!c.local) {
      EXPECT_EQ(d.ZEB_PORTNUM, c.port);
      EXPECT_EQ(d.IRQNUM, c.irq);
    }
    EXPECT_EQ(d.ZEB_DMODE, DF_NONE) << "only /P rewrites its file at the end";
  }
}

// Up to two hex digits right after /O name the node and take the place of the last letters of
// "LastUser"; a directory may follow after a colon.
TEST_F(StartupTest, OpusNodeNumberInTheFileName) {
  const std::string rec = opus("JANE DOE", "", 22, 0, 0, 60).bytes();
  file("LastUS1a.Dat", rec);
  ASSERT_EQ(run({"/O1a"}).exit, -1) << "node characters keep their case";
  EXPECT_EQ(door().GC_EXITFILE.str(), "LastUS1a.Dat");

  reset_door_state();
  file("o/LastUS1A.Dat", rec);
  ASSERT_EQ(run({"/O1A:o"}).exit, -1);
  EXPECT_EQ(door().GC_EXITFILE.str(), "o/LastUS1A.Dat");

  reset_door_state();
  file("G1/LastUser.Dat", rec);
  ASSERT_EQ(run({"/OG1"}).exit, -1) << "G is no hex digit: G1 is the directory";
  EXPECT_EQ(door().GC_EXITFILE.str(), "G1/LastUser.Dat");
}

Record pcb12(const std::string& name, char local_byte) {
  // 3600 seconds in Microsoft single precision.
  return Record(80).byte(10, local_byte).at(14, name).at(76, B({0x00, 0x00, 0x61, 0x8C}));
}

// These records give the door no port, so a call is local unless /C came first. /1 and /7 read the
// same layout under different file names.
TEST_F(StartupTest, PcBoard12AndAuntie) {
  struct {
    std::string label;
    std::vector<std::string> args;
    std::string disk_name;
    Record rec;
    std::string name;
    bool local;
  } cases[] = {
      {"/1", {"/1"}, "PCBOARD.SYS", pcb12("JOHN SMITH", ' '), "JOHN SMITH", true},
      {"/7", {"/7"}, "AUNTIE.SYS", pcb12("JOHN SMITH", ' '), "JOHN SMITH", true},
      {"L", {"/1"}, "PCBoard.Sys", pcb12("JOHN SMITH", 'L'), "JOHN SMITH", true},
      // The lock of /C wins over the file's local mark.
      {"L after /C2", {"/C2", "/1"}, "PCBoard.Sys", pcb12("JOHN SMITH", 'L'), "JOHN SMITH", false},
      {"NUL inside", {"/C2", "/1"}, "PCBoard.Sys", pcb12(B({'J', 'O', 0, 'N'}), ' '), "JO", false},
      {"NUL first", {"/C2", "/1"}, "PCBoard.Sys", pcb12(B({0, 'J', 'O'}), ' '), "", false},
      {"replaces /N", {"/N:Bob", "/1"}, "PCBoard.Sys", pcb12("JOHN", ' '), "JOHN", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reset_door_state();
    // File names are matched in any letter case, so a copy left under the other spelling could be
    // read in place of this row's file. Removing a file that is not there is no error.
    fs::remove(dir / "PCBoard.Sys");
    fs::remove(dir / "PCBOARD.SYS");
    file(c.disk_name, c.rec.bytes());
    Outcome o = run(c.args);
    ASSERT_EQ(o.exit, -1) << o.message;
    const DoorState& d = door();
    EXPECT_EQ(d.ZEB_USERNAME.str(), c.name);
    // A name the file leaves empty is no name: the door asks the caller for one.
    EXPECT_EQ(d.ZEB_USENAME, !c.name.empty());
    EXPECT_EQ(d.ZEB_GAMETIME, 58) << "3600 seconds are 60 minutes left";
    EXPECT_EQ(d.ZEB_LOCAL, c.local);
    if (!c.local) {
      EXPECT_EQ(d.ZEB_PORTNUM, 1);
    }
    EXPECT_EQ(d.ZEB_DMODE, DF_NONE);
    // Unlike /P and /O, these switches leave no file name behind for the end of the program.
    EXPECT_TRUE(d.GC_EXITFILE.empty());
  }
}

// Each size is one byte short of the last field: the port byte at 125 needs 126 bytes, the minutes
// at 1030 need 1032, and the seconds at 76 need 80.
TEST_F(StartupTest, RecordTooShortForItsFieldsIsRefused) {
  struct {
    std::string arg, disk_name;
    std::size_t size;
  } cases[] = {{"/P", "PCBoard.Sys", 125}, {"/O", "LastUser.Dat", 1031}, {"/1", "PCBoard.Sys", 79}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    reset_door_state();
    file(c.disk_name, std::string(c.size, ' '));
    Outcome o = run({c.arg});
    // run() fills in the error only when the door ended with 255, so this also proves the exit
    // code.
    EXPECT_EQ(o.error, 5);
    EXPECT_EQ(o.message, "Error in " + c.disk_name + ".  Check implementation.");
  }
}

TEST(MbfSingle, DecodesMicrosoftSinglePrecision) {
  struct {
    std::array<uint8_t, 4> b;
    double v;
  } cases[] = {
      {{0x00, 0x00, 0x61, 0x8C}, 3600.0}, {{0x00, 0x00, 0x00, 0x81}, 1.0},
      {{0x00, 0x00, 0x80, 0x81}, -1.0},   {{0x00, 0x00, 0x00, 0x80}, 0.5},
      {{0x12, 0x34, 0x56, 0x00}, 0.0},    {{0x00, 0x00, 0x20, 0x83}, 5.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(mbf_single(c.b.data()), c.v);
}

}  // namespace
}  // namespace zando::testing
