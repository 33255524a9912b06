// Shared pieces of the end-to-end tests: the door as built for them, started on a line as a
// BBS starts it, and the test kit's caller, drop files and stored formats under short names.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kit/caller.h"
#include "kit/door_process.h"
#include "kit/drop_files.h"
#include "kit/files.h"
#include "kit/records.h"

namespace zando::e2e {

using testing::at_prompt;
using testing::Caller;
using testing::door32_sys;
using testing::door_sys;
using testing::DoorLine;
using testing::DoorProcess;
using testing::LineCaller;
using testing::Millis;
using testing::Rows;
using testing::status_of;

inline std::string shipped_instructions() {
  return std::string(ZANDO_SOURCE_DIR) + "/dist/zando.INS";
}

inline DoorProcess::Options door_options(DoorLine line, bool instructions = false) {
  DoorProcess::Options o;
  o.binary = ZANDO_BINARY;
  o.line = line;
  if (instructions) o.instructions = shipped_instructions();
  return o;
}

// How long the door (the release build, as installed) may take to leave after a hang-up.
inline Millis hang_up_limit() {
  return Millis(1000);
}

}  // namespace zando::e2e
