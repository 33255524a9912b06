// The operator's settings file: any bytes, read from the game directory as the door reads it
// at start-up and also handed over as text. Every setting must end inside its range (or at its
// default), and reading the file must give what its text gives.
#include <array>
#include <string>

#include "doorstate/door_state.h"
#include "game/settings.h"
#include "harness.h"
#include "support/support_state.h"

namespace {

struct Snapshot {
  int turns;
  int money;
  std::string bbs;
  std::array<std::string, 8> devices;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  using namespace zando;
  return {KEY_TURNS, KEY_FIRSTMONEY, KEY_BBSNAME.str(), door().ZEB_COMDEVICE};
}

void check_ranges(const Snapshot& s) {
  FUZZ_CHECK(s.turns >= 0 && s.turns <= 255, "turns " + std::to_string(s.turns));
  FUZZ_CHECK(s.money >= 1 && s.money <= 32767, "money " + std::to_string(s.money));
  FUZZ_CHECK(!s.bbs.empty() && s.bbs.size() <= 255, "BBS name empty or too long");
  for (const std::string& dev : s.devices) {
    FUZZ_CHECK(dev.empty() || dev.front() == '/', "a device that is not an absolute path");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zando;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Snapshot from_text;
  {
    fuzz::Door run;
    apply_settings_text(text);
    from_text = snapshot();
    check_ranges(from_text);
  }
  {
    // The file as a sysop saved it, in whatever letter case the name came out.
    fuzz::Door run;
    fuzz::write_file((size & 1) ? "zando.cfg" : ZANDO_CFG, text);
    READSETTINGS();
    const Snapshot from_file = snapshot();
    FUZZ_CHECK(from_file == from_text, "the file and its text give different settings");
    FUZZ_CHECK(bbs_name() == from_file.bbs, "the end of game was not given the BBS name");
  }
  return 0;
}
