// The command line a BBS (or a sysop's typing) starts the door with: the input is cut at NUL
// bytes into up to sixteen arguments, read against a node directory that holds a few real
// drop files. Start-up must either settle a usable door state or end with an error report.
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "harness.h"
#include "startup/getcmbbs.h"

namespace {

using zando::fuzz::Input;

constexpr std::size_t kMaxArgs = 16;

// Drop files of the kind the hosts on this system write, for the switches to find.
void write_node_files() {
  using zando::fuzz::write_file;
  std::string gap;
  const char* gap_lines[] = {"COM1:",
                             "38400",
                             "8",
                             "1",
                             "38400",
                             "Y",
                             "Y",
                             "Y",
                             "Y",
                             "Sam Spade",
                             "San Francisco",
                             "415 555-0100",
                             "415 555-0100",
                             "SECRET",
                             "50",
                             "12",
                             "03/14/94",
                             "3600",
                             "60",
                             "GR",
                             "24",
                             "N",
                             "1,2,3",
                             "1",
                             "12/31/99",
                             "7",
                             "Z",
                             "0",
                             "0",
                             "0",
                             "9999",
                             "03/14/94",
                             "C:\\BBS\\FILES",
                             "C:\\BBS",
                             "SYSOP",
                             "Sammy",
                             "00:00",
                             "Y",
                             "N",
                             "Y",
                             "7",
                             "0",
                             "03/14/94",
                             "12:00",
                             "12:05",
                             "32768",
                             "0",
                             "0",
                             "0",
                             "",
                             "0",
                             "0"};
  for (const char* l : gap_lines) gap += std::string(l) + "\r\n";
  write_file("node/DOOR.SYS", gap);
  write_file("DOOR32.SYS", "2\n5\n38400\nMystic 1.12\n7\nSam Spade\nSammy\n30\n45\n1\n1\n");
  write_file("node/DORINFO1.DEF",
             "SOME BBS\r\nSYS\r\nOP\r\nCOM2\r\n2400 BAUD,N,8,1\r\n0\r\nSAM\r\nSPADE\r\n"
             "San Francisco\r\n1\r\n30\r\n45\r\n");
  std::string pcb(128, ' ');
  pcb.replace(84, 9, "SAM SPADE");
  pcb[109] = 45;
  pcb[110] = 0;
  pcb[125] = '1';
  write_file("node/PCBOARD.SYS", pcb);
}

// Paths that would make start-up read a device or the system's live files rather than a file.
bool names_system_files(std::string arg) {
  for (char& c : arg) {
    if (c == '\\') c = '/';
  }
  for (const char* bad : {"/dev", "/proc", "/sys", "/run"}) {
    if (arg.find(bad, 1) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zando;
  Input in(data, size);
  std::vector<std::string> args;
  while (!in.empty() && args.size() < kMaxArgs) args.emplace_back(in.until('\0'));
  for (const std::string& a : args) {
    // --help and --version print to standard output and end; the end-to-end tests cover them.
    if (a == "--help" || a == "--version" || names_system_files(a)) return -1;
  }

  fuzz::Door run;
  write_node_files();
  int opens = 0;
  set_port_opener([&opens] {
    ++opens;
    return uint8_t{0};
  });

  bool returned = false;
  int code = -1;
  try {
    GETCOMMAND(args);
    returned = true;
  } catch (const ProgramEnd& e) {
    code = e.code;
  }

  const DoorState& d = door();
  if (returned) {
    FUZZ_CHECK(opens == 1, "the line was opened " + std::to_string(opens) + " times");
    FUZZ_CHECK(d.ZEB_ECHO == !d.ZEB_LOCAL, "echo and local disagree");
    if (d.ZEB_USETIME) {
      FUZZ_CHECK(d.ZEB_GAMETIME >= 0 && d.ZEB_GAMETIME <= 90,
                 std::to_string(d.ZEB_GAMETIME) + " minutes");
      FUZZ_CHECK(d.ZEB_TICKS.get() == d.ZEB_GAMETIME * 1092, "ticks left do not match minutes");
    }
    FUZZ_CHECK(d.ZEB_HOFLIM >= 1 && d.ZEB_HOFLIM <= 19, "hall-of-fame limit out of range");
    FUZZ_CHECK(!d.ZEB_REPLAY || d.ZEB_AGAINTIME >= 5, "another-game time below five minutes");
    FUZZ_CHECK(!d.ZEB_TEXTHOF.empty(), "no hall-of-fame path");
  } else {
    FUZZ_CHECK(code > 0 && code <= 255, "exit code " + std::to_string(code));
    if (code == 255) {
      auto log = fuzz::read_file("zandodor.ERR");
      FUZZ_CHECK(log && log->find("ERROR ") != std::string::npos, "error 255 left no log entry");
    }
  }
  try {
    run_exit_chain();
  } catch (const ProgramEnd&) {
  }
  return 0;
}
