// The shared pieces of the fuzz targets (see harness.h).
#include "harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/settings.h"
#include "startup/getcmbbs.h"
#include "support/doorlib.h"
#include "support/support_state.h"

namespace zando::fuzz {

namespace fs = std::filesystem;

uint8_t Input::byte() {
  // Reading past the end yields zeros instead of failing, so a target can take its parameters from
  // an input of any length.
  if (s_.empty()) return 0;
  uint8_t b = static_cast<uint8_t>(s_.front());
  s_.remove_prefix(1);
  return b;
}

uint16_t Input::u16() {
  // The low byte is read in its own statement because C++ does not fix the order in which the
  // operands of | are evaluated. Bytes 34 12 (hex) give 0x1234.
  uint16_t lo = byte();
  return static_cast<uint16_t>(lo | (byte() << 8));
}

int32_t Input::i32() {
  uint32_t lo = u16();
  return static_cast<int32_t>(lo | (static_cast<uint32_t>(u16()) << 16));
}

std::string_view Input::take(std::size_t n) {
  std::string_view v = s_.substr(0, n);
  // substr has already cut n to what is left; removing n itself would be undefined when n is
  // larger.
  s_.remove_prefix(v.size());
  return v;
}

std::string_view Input::until(char sep) {
  std::size_t at = s_.find(sep);
  std::string_view v = s_.substr(0, at);
  // The separator is consumed but not returned: "ab,cd" split at ',' gives "ab" and leaves "cd".
  // Without a separator the whole remainder is taken.
  s_.remove_prefix(at == std::string_view::npos ? s_.size() : at + 1);
  return v;
}

std::string_view Input::rest() {
  return take(s_.size());
}

void setup(int* argc, char*** argv) {
  // Static, because argv points into these strings long after setup returns.
  static std::vector<std::string> args;
  static std::vector<char*> ptrs;
  // Must be read before scratch_dir() changes the working directory, or relative corpus paths
  // would resolve inside the scratch directory.
  const std::string here = fs::current_path().string() + "/";
  auto absolute = [&here](std::string_view p) {
    return p.starts_with("/") ? std::string(p) : here + std::string(p);
  };
  bool artifacts_named = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.starts_with("-")) {
      a = absolute(a);
    } else {
      for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
        if (a.starts_with(flag)) {
          a = flag + absolute(std::string_view(a).substr(std::strlen(flag)));
          // The 'd' of -dict= tells it from the two flags that place artifacts.
          artifacts_named = artifacts_named || flag[1] != 'd';
        }
      }
    }
    args.push_back(a);
  }
  // Otherwise crash files would land in the working directory, which is deleted at exit.
  if (!artifacts_named) args.push_back("-artifact_prefix=" + here);
  // Pointers are taken only once args has stopped growing, as a reallocation would move the
  // strings.
  for (std::string& a : args) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = ptrs.data();
  scratch_dir();
}

const std::string& scratch_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/zfuzzXXXXXX";
    if (!mkdtemp(tmpl)) fail("cannot make the scratch directory");
    fs::current_path(tmpl);
    // The error log goes to the working directory, never where the environment points.
    unsetenv("ZEBLOG");
    // Leave nothing behind when the fuzzer ends normally (the path outlives every static).
    static char made[sizeof tmpl];
    std::memcpy(made, tmpl, sizeof tmpl);
    // The handler captures nothing, hence the static copy of the path. It leaves the directory
    // before removing it.
    std::atexit([] {
      std::error_code ec;
      fs::current_path("/tmp", ec);
      fs::remove_all(made, ec);
    });
    return std::string(tmpl) + "/";
  }();
  return dir;
}

void clear_scratch() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(scratch_dir(), ec)) {
    // A run may leave a directory without write permission, whose contents could not then be
    // removed.
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(e.path(), ec);
  }
}

void write_file(const std::string& path, std::string_view bytes) {
  fs::path p = path.starts_with("/") ? fs::path(path) : fs::path(scratch_dir()) / path;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write a scratch file", path);
}

std::optional<std::string> read_file(const std::string& path) {
  // A relative path resolves against the working directory, which scratch_dir() has set. An empty
  // file gives an empty string, not nullopt.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Door::Door() {
  const std::string& dir = scratch_dir();
  clear_scratch();
  // No operator's terminal to paint: the local screen is still kept, only not copied out at
  // every wait.
  host.console.present_ = false;
  reset_getcmbbs();
  reset_doorlib();
  reset_settings();
  reset_players();
  game() = GameState{};
  PLAYERPOINTS() = 0;
  // A default only: a target may install its own opener after constructing the Door.
  set_port_opener([] { return uint8_t{0}; });
  door().ZEB_GAMEDIR = dir;
}

Door::~Door() {
  reset_getcmbbs();
  clear_exit_chain();
}

bool may_chain_avatar_patterns(std::string_view bytes) {
  // Deliberately coarse: one 0x16 and two 0x19 anywhere, in any order, are enough.
  return bytes.find('\x16') != std::string_view::npos &&
         std::count(bytes.begin(), bytes.end(), '\x19') > 1;
}

void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n*** %.*s", static_cast<int>(what.size()), what.data());
  if (!detail.empty())
    std::fprintf(stderr, ": %.*s", static_cast<int>(detail.size()), detail.data());
  std::fprintf(stderr, "\n");
  // Aborting makes libFuzzer keep the current input as a crash.
  std::abort();
}

}  // namespace zando::fuzz
