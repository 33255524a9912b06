// Drop files as a BBS might leave them, broken in every way: the first bytes choose the layout
// (the twelve line-oriented ones, the PCBoard and Opus records, DOOR32.SYS), the letter case
// of the file name and a switch that may come with it; the rest is the file. Start-up must
// either accept the file with sane values or end with an error report, never crash.
#include <array>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "harness.h"
#include "startup/getcmbbs.h"

namespace {

using zando::fuzz::Input;

struct Layout {
  const char* arg;   // the switch, before the directory
  const char* file;  // the file it reads there
};

// The switch and file of every layout the door reads.
constexpr std::array<Layout, 21> kLayouts = {{
    {"/2", "Jumper.Dat"},        {"/4", "Chain.Txt"},         {"/5", "CurrUser.BBS"},
    {"/6", "SFDoors.Dat"},       {"/D", "Door.Sys"},          {"/F", "UserInfo.Txt"},
    {"/G", "CallInfo.BBS"},      {"/H", "Info.Txt"},          {"/M", "Number.Txt"},
    {"/R", "DoorInfo.Def"},      {"/R1", "DorInfo1.Def"},     {"/S", "Door.Sys"},
    {"/W", "CallInfo.BBS"},      {"/P", "PCBoard.Sys"},       {"/1", "PCBoard.Sys"},
    {"/7", "Auntie.Sys"},        {"/O", "LastUser.Dat"},      {"/O1a", "LastUS1a.Dat"},
    {"--door32=", "DOOR32.SYS"}, {"--door32=", "door32.sys"}, {"--door32", "DOOR32.SYS"},
}};

// Switches a BBS often passes beside the drop file; they change what the readers keep.
constexpr std::array<const char*, 8> kCompanions = {"/L",  "/C2",          "/Z30", "/Z1",
                                                    "/Z2", "/N:Some_Body", "/X3",  "/K"};

std::string cased(std::string name, uint8_t how) {
  for (char& c : name) {
    if (how == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (how == 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zando;
  Input in(data, size);
  const Layout& layout = kLayouts[in.byte() % kLayouts.size()];
  const uint8_t how = in.byte();
  const uint8_t companion = in.byte();
  const std::string contents(in.rest());

  fuzz::Door run;
  const std::string arg = layout.arg;
  const std::string file = cased(layout.file, how % 3);
  std::vector<std::string> args;
  if (arg == "--door32") {
    fuzz::write_file(file, contents);  // the working directory
    args.push_back(arg);
  } else if (arg == "--door32=") {
    fuzz::write_file("node/" + file, contents);
    args.push_back((how & 4) ? arg + "node/" + file : arg + "node");
  } else {
    fuzz::write_file("node/" + file, contents);
    args.push_back(arg + ((how & 4) ? ":node" : "node/"));
  }
  if (companion & 0x80) {
    const char* extra = kCompanions[companion % kCompanions.size()];
    if (companion & 0x40) {
      args.insert(args.begin(), extra);
    } else {
      args.push_back(extra);
    }
  }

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
    FUZZ_CHECK(d.ZEB_ECHO == !d.ZEB_LOCAL, "echo and local disagree");
    if (d.ZEB_USETIME) {
      FUZZ_CHECK(d.ZEB_GAMETIME >= 0 && d.ZEB_GAMETIME <= 90,
                 std::to_string(d.ZEB_GAMETIME) + " minutes");
      FUZZ_CHECK(d.ZEB_TICKS.get() == d.ZEB_GAMETIME * 1092, "ticks left do not match minutes");
    }
    FUZZ_CHECK(!d.ZEB_TEXTHOF.empty(), "no hall-of-fame path");
  } else {
    // A start-up error (255) or an unexpected file error's number; a report is logged for 255.
    FUZZ_CHECK(code > 0 && code <= 255, "exit code " + std::to_string(code));
    if (code == 255) {
      auto log = fuzz::read_file("zandodor.ERR");
      FUZZ_CHECK(log && log->find("ERROR ") != std::string::npos, "error 255 left no log entry");
    }
  }
  // Whatever happened, the exit chain runs (GCEXIT among it) without crashing.
  try {
    run_exit_chain();
  } catch (const ProgramEnd&) {
  }
  return 0;
}
