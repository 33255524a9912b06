// Shared pieces of the end-to-end tests: the door as built for them, started on a line as a
// BBS starts it, and the test kit's caller, drop files and stored formats under short names.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kit/caller.h"
#include "kit/card_player.h"
#include "kit/door_process.h"
#include "kit/drop_files.h"
#include "kit/files.h"
#include "kit/hall_of_fame.h"
#include "kit/records.h"
#include "kit/tmux_session.h"

namespace zando::e2e {

using testing::at_prompt;
using testing::bulletin_of;
using testing::Caller;
using testing::date_text;
using testing::dated;
using testing::DealPlan;
using testing::DealResult;
using testing::decode_hall;
using testing::decode_player_file;
using testing::door32_sys;
using testing::door_sys;
using testing::DoorLine;
using testing::DoorProcess;
using testing::Double;
using testing::encode_hall;
using testing::encode_player_file;
using testing::find_player;
using testing::Hall;
using testing::HofEntry;
using testing::local_today;
using testing::LocalDate;
using testing::Millis;
using testing::played;
using testing::PlayerRecord;
using testing::read_file;
using testing::right;
using testing::row_of;
using testing::Rows;
using testing::shown_number;
using testing::shows;
using testing::Status;
using testing::status_of;
using testing::TempDir;
using testing::TmuxSession;
using testing::write_file;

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
