// What the fuzz targets share: a reader that cuts the fuzzer's bytes into the values a target
// needs, a scratch directory that is the working directory and starts every run empty, the
// door put back to its load state around the fake host, and a check that stops the fuzzer
// with a message when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/fakes.h"

namespace zando::fuzz {

// Takes values from the front of the fuzzer's bytes; past the end every value is zero or empty.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : s_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return s_.empty(); }
  std::size_t size() const { return s_.size(); }
  uint8_t byte();
  uint16_t u16();
  int32_t i32();
  bool flag() { return byte() & 1; }
  // At most n bytes.
  std::string_view take(std::size_t n);
  // The bytes up to the separator (dropped) or the end.
  std::string_view until(char sep);
  std::string_view rest();

 private:
  std::string_view s_;
};

// Called from LLVMFuzzerInitialize: makes the paths on the fuzzer's command line absolute
// (inputs, corpus folders, -artifact_prefix, -exact_artifact_path, -dict; crash files go to the
// directory the fuzzer was started in unless told otherwise), then moves into the scratch
// directory.
void setup(int* argc, char*** argv);

// The scratch directory (made once per process; it is the working directory from then on),
// with a trailing "/".
const std::string& scratch_dir();
// Empties the scratch directory.
void clear_scratch();
// Writes a file (a path relative to the scratch directory, or absolute), making its folders.
void write_file(const std::string& path, std::string_view bytes);
// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// One run of the door: the fake host in place, every module at its load state, the game
// directory the scratch directory (emptied), the line opener a fake that succeeds, and the
// exit chain cleared again at the end.
class Door {
 public:
  Door();
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  testing::TestHost host;
};

// AVATAR's repeats multiply work: a pattern of up to 255 bytes runs up to 255 times, and one
// whose bytes hold repeats of their own can leave behind a longer pattern that the bytes after
// it set off again, each time (fuzz/crashes/console_driver/). Text that could build such a
// chain (a Ctrl-V and more than one repeat byte) is passed over where it would reach the
// AVATAR interpreter whole; the interpreter's own target meters its work instead.
bool may_chain_avatar_patterns(std::string_view bytes);

// Prints what failed and aborts, so the fuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

}  // namespace zando::fuzz

#define FUZZ_CHECK(cond, detail)                                        \
  do {                                                                  \
    if (!(cond)) ::zando::fuzz::fail("check failed: " #cond, (detail)); \
  } while (0)
