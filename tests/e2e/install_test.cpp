// The sysop's side, end to end: `cmake --install` lays out a door directory, and the door
// installed there plays a call set up as the installation notes say: started in its own
// directory on a pty that is the caller's line (as Synchronet, Mystic, ENiGMA and Talisman run
// native doors), with the node's DOOR.SYS or DOOR32.SYS named on the command line. The caller's
// screen is read through an independent terminal where one is available.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/caller.h"
#include "kit/door_process.h"
#include "kit/drop_files.h"
#include "kit/files.h"
#include "kit/tmux_session.h"

namespace zando {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// `cmake --install` of this build into `prefix`; false with cmake's output in `log` on failure.
bool install_door(const std::string& prefix, std::string& log) {
  std::string cmd = std::string("'") + ZANDO_CMAKE + "' --install '" + ZANDO_BUILD_DIR +
                    "' --prefix '" + prefix + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) log.append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What an ELF program's headers say about how it was linked and stripped.
struct ElfFacts {
  bool valid = false;
  bool interpreter = false;  // names a dynamic loader (PT_INTERP) to run it
  bool symbols = false;      // still holds a symbol table
  bool debug_info = false;   // still holds .debug_* sections
};

ElfFacts elf_facts(const std::string& bytes) {
  ElfFacts f;
  auto get = [&](auto& out, uint64_t at) {
    if (at > bytes.size() || bytes.size() - at < sizeof out) return false;
    std::memcpy(&out, bytes.data() + at, sizeof out);
    return true;
  };
  Elf64_Ehdr eh;
  if (!get(eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64) {
    return f;
  }
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!get(ph, eh.e_phoff + uint64_t{i} * eh.e_phentsize)) return f;
    if (ph.p_type == PT_INTERP) f.interpreter = true;
  }
  Elf64_Shdr names;
  if (eh.e_shnum > 0 && !get(names, eh.e_shoff + uint64_t{eh.e_shstrndx} * eh.e_shentsize)) {
    return f;
  }
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    if (!get(sh, eh.e_shoff + uint64_t{i} * eh.e_shentsize)) return f;
    if (sh.sh_type == SHT_SYMTAB) f.symbols = true;
    uint64_t at = uint64_t{names.sh_offset} + sh.sh_name;
    if (at < bytes.size() && bytes.compare(at, 7, ".debug_") == 0) f.debug_info = true;
  }
  f.valid = true;
  return f;
}

// DOOR.SYS in the 52-line GAP form, as Synchronet writes it for a remote caller: LF ends,
// "COM1:", the name on line 10, minutes on line 19, 24 rows on line 21.
std::string gap_door_sys(const std::string& name) {
  std::vector<std::string> lines = {"COM1:", "38400", "8",        "1",       "38400", "Y",   "Y",
                                    "Y",     "Y",     name,       "ANYTOWN", "555",   "555", "",
                                    "50",    "12",    "03/13/93", "3600",    "60",    "GR",  "24",
                                    "Y",     "",      "1",        "12/31/99"};
  lines.resize(52);
  return testing::join_lines(lines, "\n");
}

// DOOR32.SYS as Mystic writes it: CR LF ends, a telnet call (2) whose handle is no socket of the
// door's, the real name on line 6, the alias on line 7, minutes on line 9.
std::string mystic_door32_sys(const std::string& real, const std::string& alias) {
  return testing::door32_sys(2, "-1", "Mystic BBS", real, alias, 45, "\r\n", 3);
}

// The name in record 1 of players.dat (a length byte, then the name).
std::string first_player(const std::string& players) {
  if (players.empty()) return "";
  return players.substr(1, static_cast<unsigned char>(players[0]));
}

class InstalledDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    door_dir_ = root_.file("door");
    node_dir_ = root_.file("node1");
    fs::create_directories(node_dir_);
    std::string log;
    ASSERT_TRUE(install_door(door_dir_, log)) << log;
  }

  TempDir root_;
  std::string door_dir_, node_dir_;
};

TEST_F(InstalledDoor, LaysOutTheDoorDirectoryAndKeepsTheSysopsSettings) {
  for (const char* name : {"zando", "zando.INS", "ZANDO.CFG", "zandodor.DOC", "FILE_ID.DIZ"}) {
    EXPECT_TRUE(fs::is_regular_file(door_dir_ + "/" + name)) << name;
  }
  EXPECT_EQ(access((door_dir_ + "/zando").c_str(), X_OK), 0);
  // The door-list entry: at most 10 lines of at most 45 plain characters, naming this version.
  const std::string diz = testing::read_file(door_dir_ + "/FILE_ID.DIZ");
  std::vector<std::string> diz_lines;
  for (size_t at = 0; at < diz.size();) {
    size_t end = diz.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    diz_lines.push_back(diz.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_GE(diz_lines.size(), 1u);
  EXPECT_LE(diz_lines.size(), 10u);
  for (const std::string& l : diz_lines) {
    EXPECT_LE(l.size(), 45u) << l;
    for (char ch : l) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << l;
  }
  const std::string version = testing::run_command("'" + door_dir_ + "/zando' --version");
  ASSERT_EQ(version.rfind("Zando Door version ", 0), 0u) << version;
  const std::string number = version.substr(19, version.size() - 20);
  EXPECT_NE(diz_lines.front().find("Zando Door " + number), std::string::npos) << diz;
  // The files callers and sysops read on DOS-minded tools keep their CR LF line ends.
  for (const char* name : {"zando.INS", "zandodor.DOC"}) {
    std::string text = testing::read_file(door_dir_ + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      ++lf;
      if (i > 0 && text[i - 1] == '\r') ++crlf;
    }
    EXPECT_EQ(crlf, lf) << name;
  }

  // An update: the sysop's settings (here in another letter case) stay; a shipped file that
  // went missing comes back.
  fs::remove(door_dir_ + "/ZANDO.CFG");
  testing::write_file(door_dir_ + "/zando.cfg", "bbs_name = The Sysop's Own\n");
  fs::remove(door_dir_ + "/zando.INS");
  std::string log;
  ASSERT_TRUE(install_door(door_dir_, log)) << log;
  EXPECT_EQ(testing::read_file(door_dir_ + "/zando.cfg"), "bbs_name = The Sysop's Own\n");
  EXPECT_FALSE(fs::exists(door_dir_ + "/ZANDO.CFG")) << log;
  EXPECT_TRUE(fs::is_regular_file(door_dir_ + "/zando.INS")) << log;
}

// The program a sysop gets is stripped; the release build runs on its own, with no dynamic
// loader to look up libraries at the start of every call.
TEST_F(InstalledDoor, InstallsAStrippedProgram) {
  const ElfFacts f = elf_facts(testing::read_file(door_dir_ + "/zando"));
  ASSERT_TRUE(f.valid);
  EXPECT_FALSE(f.symbols);
  EXPECT_FALSE(f.debug_info);
  EXPECT_EQ(f.interpreter, !ZANDO_DOOR_STATIC);
}

struct DropFileCase {
  const char* label;
  const char* file;        // as the BBS names it in the node directory
  std::string (*bytes)();  // its contents
  std::vector<std::string> (*args)(const std::string& node_dir);  // the notes' command line
  const char* player;  // the name the players file must hold
};

void PrintTo(const DropFileCase& c, std::ostream* os) {
  *os << c.label;
}

class InstalledDoorCall : public InstalledDoor,
                          public ::testing::WithParamInterface<DropFileCase> {};

// A whole call: display mode, title, the instructions from the door directory, the game screen,
// quitting, the hall of fame and the goodbye with the board's name from the installed
// ZANDO.CFG; exit code 0, the caller's record in players.dat beside the program, and nothing
// written to the node directory or the error log.
TEST_P(InstalledDoorCall, PlaysACallStartedInItsOwnDirectory) {
  const DropFileCase& c = GetParam();
  testing::write_file(node_dir_ + "/" + c.file, c.bytes());
  std::string cfg = testing::read_file(door_dir_ + "/ZANDO.CFG");
  testing::write_file(door_dir_ + "/ZANDO.CFG", cfg + "bbs_name = Harness Board\n");

  // As a BBS starts it: in the door directory, on a pty that is the caller's line and the door's
  // controlling terminal, with the notes' command line.
  testing::DoorProcess::Options o;
  o.binary = door_dir_ + "/zando";
  o.game_dir = door_dir_;
  o.work_in_game_dir = true;
  o.node_dir = node_dir_;
  testing::DoorProcess door(o);
  ASSERT_EQ(door.error(), "");
  ASSERT_TRUE(door.start(c.args(node_dir_))) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  door.leave_title();
  const char* menu = "[*]Double Bet   [Q]uit";
  ASSERT_TRUE(door.wait_for(menu)) << door.dump();
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();

  door.type("i");
  ASSERT_TRUE(door.wait_for("How to play Zando Door")) << door.dump();
  // A key per page; one too many only reaches the command prompt, which ignores Enter.
  bool back = false;
  for (int page = 0; page < 10 && !back; ++page) {
    door.type("\r");
    back = door.wait_for(menu, 1s);
  }
  ASSERT_TRUE(back) << door.dump();

  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_TRUE(door.wait_for("Press your favorite key to see the Hall of Fame.")) << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Press your favorite key to return to Harness Board.")) << door.dump();
  door.type("\r");
  EXPECT_EQ(door.wait_exit(10s), 0) << door.dump();

  std::string players = testing::read_file(door_dir_ + "/players.dat");
  EXPECT_EQ(players.size(), 13550u);
  EXPECT_EQ(first_player(players), c.player);
  EXPECT_FALSE(fs::exists(door_dir_ + "/zandodor.ERR"));
  std::vector<std::string> in_node;
  for (const auto& e : fs::directory_iterator(node_dir_)) {
    in_node.push_back(e.path().filename().string());
  }
  EXPECT_EQ(in_node, std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(
    DropFiles, InstalledDoorCall,
    ::testing::Values(
        // Synchronet: Start-up Directory the door's, Command Line "./zando /S%n".
        DropFileCase{
            "DoorSys", "DOOR.SYS", [] { return gap_door_sys("JOHN DOE"); },
            [](const std::string& node) { return std::vector<std::string>{"/S" + node + "/"}; },
            "JOHN DOE"},
        // Mystic, ENiGMA, Talisman: --door32 with the path of the node's door32.sys.
        DropFileCase{"Door32Sys", "door32.sys",
                     [] { return mystic_door32_sys("John Smith", "Johnny"); },
                     [](const std::string& node) {
                       return std::vector<std::string>{"--door32=" + node + "/door32.sys"};
                     },
                     "Johnny"}),
    [](const ::testing::TestParamInfo<DropFileCase>& info) { return info.param.label; });

}  // namespace
}  // namespace zando
