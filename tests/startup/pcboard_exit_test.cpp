// The exit action that blanks PCBOARD.SYS after a PCBoard 14 call whose carrier was lost, and
// leaves it alone after every other kind of end.
#include "startup/startup_fixture.h"

namespace zando::testing {
namespace {

class PcboardExit : public StartupTest {
 protected:
  // A 130-byte PCBoard 14 file with distinct bytes, so any change shows.
  std::string pcboard_sys(int port) {
    std::string b;
    for (int i = 0; i < 130; ++i) b.push_back(static_cast<char>('A' + i % 26));
    b.replace(84, 25, "JOHN SMITH" + std::string(15, ' '));
    b[109] = 45;
    b[110] = 0;
    b[125] = static_cast<char>(port);
    return b;
  }

  // Start-up as main runs it, then the end of the program.
  int start_and_end(const std::vector<std::string>& args, bool carrier_lost) {
    int code = -1;
    try {
      GETCOMMAND(args);
      door().ZEB_CDLOST = carrier_lost;
    } catch (const ProgramEnd& e) {
      code = e.code;
    }
    run_exit_chain();
    return code;
  }
};

TEST_F(PcboardExit, LostCarrierBlanksAllButTheFirstNineBytes) {
  const std::string original = pcboard_sys('2');
  file("node/PCBOARD.SYS", original);
  EXPECT_EQ(start_and_end({"/P:node"}, true), -1);
  std::string after = read_file(dir / "node" / "PCBOARD.SYS");
  EXPECT_EQ(after, original.substr(0, 9) + std::string(original.size() - 9, ' '));
}

TEST_F(PcboardExit, EveryOtherEndLeavesTheFileAlone) {
  struct {
    std::string label;
    std::vector<std::string> args;
    int port;
    bool carrier_lost;
  } cases[] = {
      {"normal end", {"/P"}, '2', false},
      {"local call", {"/P"}, 'L', true},
      {"PCBoard 12 call", {"/C2", "/1"}, '2', true},
      {"start-up error", {"/P", "/3"}, '2', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reset_door_state();
    const std::string original = pcboard_sys(c.port);
    file("PCBOARD.SYS", original);
    start_and_end(c.args, c.carrier_lost);
    EXPECT_EQ(read_file(dir / "PCBOARD.SYS"), original);
  }
}

}  // namespace
}  // namespace zando::testing
