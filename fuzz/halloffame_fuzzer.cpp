// zandohi.DAT: any bytes as the hall-of-fame data file. Either the list's own rules run over
// the decoded list (round trip, rank order, month roll-over, a score offered with any name,
// limit and order, the text bulletin), or a whole end of game runs over the file in a game
// directory with the caller's keys. Nothing may crash, no entry may vanish but the one the
// rules push out, and the file is left as it was or whole (714 bytes).
#include <algorithm>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "harness.h"
#include "support/endgame.h"
#include "support/hof_bulletin.h"
#include "support/support_state.h"

namespace {

using zando::fuzz::Input;

bool has_line_break(const zando::HOFLIST& list) {
  for (std::size_t i = 1; i <= zando::HOF_SLOTS; ++i) {
    const std::string n = list[i].HOFNAME();
    if (n.find_first_of("\r\n") != std::string::npos) return true;
  }
  return false;
}

// Every line of a text file the door writes ends in CR LF.
void check_crlf(std::string_view text, const char* what) {
  FUZZ_CHECK(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n",
             std::string(what) + " does not end in CR LF");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r', std::string(what) + ": bare LF");
    if (text[i] == '\r') {
      FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n', std::string(what) + ": bare CR");
    }
  }
}

bool ranked(const zando::HOFENTRY& a, const zando::HOFENTRY& b, bool order) {
  // a may stand above b: empty slots (no score above zero) come last.
  if (b.HOFSCORE <= 0) return true;
  if (a.HOFSCORE <= 0) return false;
  return order == zando::ZEBS_HIGHSCORE ? a.HOFSCORE >= b.HOFSCORE : a.HOFSCORE <= b.HOFSCORE;
}

std::vector<std::string> slots(const zando::HOFLIST& list, int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) {
    zando::HOFLIST one{};
    one[1] = list[i];
    v.push_back(zando::hof_encode(one).substr(0, zando::HOF_ENTRY_BYTES));
  }
  std::sort(v.begin(), v.end());
  return v;
}

void list_rules(Input& in) {
  using namespace zando;
  std::string bytes(in.take(HOF_FILE_BYTES));
  bytes.resize(HOF_FILE_BYTES, '\0');
  const bool order = in.flag();
  const bool existed = !in.flag();
  HofScore s;
  s.score = in.i32();
  s.canenter = !in.flag();
  s.order = order;
  s.usename = !in.flag();
  s.hoflim = static_cast<uint8_t>(1 + in.byte() % 19);
  s.username = std::string(in.until('\0').substr(0, 60));
  const std::string typed(in.until('\0').substr(0, 60));
  const HofDate start{static_cast<uint16_t>(1980 + in.byte()),
                      static_cast<uint16_t>(1 + in.byte() % 12),
                      static_cast<uint16_t>(1 + in.byte() % 31)};

  // The file as stored.
  HOFLIST list = hof_decode(bytes);
  const std::string once = hof_encode(list);
  FUZZ_CHECK(once.size() == HOF_FILE_BYTES, "encoded list of the wrong size");
  FUZZ_CHECK(hof_encode(hof_decode(once)) == once, "the door's own file does not come back");
  bool valid = true;
  for (std::size_t i = 0; i < HOF_SLOTS; ++i) valid = valid && uint8_t(bytes[i * 51]) <= 40;
  if (valid) FUZZ_CHECK(once == bytes, "a valid file does not come back byte for byte");

  // Read in rank order: this month's ten are only reordered, the rest untouched.
  HOFLIST sorted = list;
  hof_sort(sorted, order);
  FUZZ_CHECK(slots(sorted, 1, 10) == slots(list, 1, 10), "sorting lost or made an entry");
  for (int i = 11; i <= 14; ++i) FUZZ_CHECK(sorted[i] == list[i], "sorting touched slot 11..14");
  for (int i = 1; i < 10; ++i) {
    FUZZ_CHECK(ranked(sorted[i], sorted[i + 1], order),
               "slot " + std::to_string(i) + " out of order");
  }
  if (!has_line_break(sorted)) {
    check_crlf(hof_text(sorted, "Some BBS", "Zando Door", "Zando Rivel"), "the bulletin");
  }

  // A new month: last month's top three move down, this month starts empty.
  if (hof_new_month(sorted, start.month)) {
    HOFLIST rolled = sorted;
    hof_rollover(rolled, start);
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(rolled[11 + i] == sorted[1 + i], "top three not kept");
    for (int i = 1; i <= 10; ++i) {
      FUZZ_CHECK(rolled[i].HOFSCORE == 0 && rolled[i].name_len == 0, "this month not emptied");
    }
    FUZZ_CHECK(rolled[14] == sorted[14], "the all-time best changed at a new month");
  }

  // A score offered: the list a game directory without the file starts from, or the file's.
  HOFLIST before = existed ? sorted : hof_new(start);
  HOFLIST after = before;
  const int limit = hof_limit_slot(before, s);
  FUZZ_CHECK(limit >= 1 && limit <= 11, "limit slot " + std::to_string(limit));
  const HofOutcome out = hof_apply(after, existed, s, typed, start);
  for (int i = 11; i <= 13; ++i) FUZZ_CHECK(after[i] == before[i], "last month's list changed");
  if (!out.entered) {
    FUZZ_CHECK(after == before, "a score that did not qualify changed the list");
    return;
  }
  FUZZ_CHECK(out.position >= 1 && out.position <= 10, "entered at " + std::to_string(out.position));
  const HOFENTRY& e = after[out.position];
  FUZZ_CHECK(
      e.HOFNAME() == std::string_view(typed).substr(0, HOF_NAME_MAX) && e.HOFSCORE == s.score,
      "the entry is not at its position");
  // Only the entry at the slot that gives way (the caller's own at the limit, else the tenth)
  // leaves this month's list. Scores below zero never come from a game (they are a damaged
  // file's), and with them the position may fall below the limit slot: fuzz/crashes/halloffame/.
  bool negative = s.score < 0;
  for (int i = 1; i <= 10; ++i) negative = negative || before[i].HOFSCORE < 0;
  if (negative) return;
  std::vector<std::string> expect = slots(before, 1, 10);
  const std::vector<std::string> gone = slots(before, std::min(limit, 10), std::min(limit, 10));
  expect.erase(std::find(expect.begin(), expect.end(), gone[0]));
  const std::vector<std::string> added = slots(after, out.position, out.position);
  expect.insert(std::upper_bound(expect.begin(), expect.end(), added[0]), added[0]);
  FUZZ_CHECK(slots(after, 1, 10) == expect, "entering at " + std::to_string(out.position) +
                                                " with limit slot " + std::to_string(limit) +
                                                " lost an entry");
  FUZZ_CHECK(after[14] == before[14] || (out.alltime && after[14] == e), "all-time best mixed up");
}

void end_of_game(Input& in) {
  using namespace zando;
  fuzz::Door run;
  DoorState& d = door();
  auto& line = run.host.remote();
  const uint8_t flags = in.byte();
  const bool canenter = flags & 1, scoretype = flags & 2, order = flags & 4;
  const bool file_exists = !(flags & 8);
  d.ZEB_REPLAY = flags & 16;
  d.ZEB_USENAME = !(flags & 32);
  d.ZEB_USERNAME = in.until('\0').substr(0, 60);
  d.ZEB_HOFLIM = static_cast<uint8_t>(1 + in.byte() % 19);
  d.ZEB_PAGELENGTH = static_cast<uint8_t>(23 + in.byte() % 3);
  d.ZEB_STARTDATE[1] = static_cast<uint16_t>(1980 + in.byte());
  d.ZEB_STARTDATE[2] = static_cast<uint16_t>(1 + in.byte() % 12);
  d.ZEB_STARTDATE[3] = static_cast<uint16_t>(1 + in.byte() % 31);
  auto& now = run.host.clock.time;
  now.year = d.ZEB_STARTDATE[1];
  now.month = d.ZEB_STARTDATE[2];
  now.day = d.ZEB_STARTDATE[3];
  PLAYERPOINTS() = in.i32();
  d.ZEB_TEXTHOF = fuzz::scratch_dir() + "zandohi.TXT";
  // The caller's keys (a typed name among them), a little apart: each prompt first clears
  // what was typed ahead.
  int64_t at = run.host.clock.ticks;
  for (char key : in.until('\0').substr(0, 80)) line.type(std::string(1, key), at += 20);

  const std::string before(in.rest());
  if (file_exists) fuzz::write_file("zandohi.DAT", before);

  int code = -1;
  try {
    ENDGAME("Zando Rivel", canenter, scoretype, order);
  } catch (const ProgramEnd& e) {
    code = e.code;
  }

  const auto after = fuzz::read_file("zandohi.DAT");
  if (code > 0) {
    FUZZ_CHECK(file_exists == after.has_value() && (!after || *after == before),
               "a failed end of game changed zandohi.DAT");
    return;
  }
  if (after && !(file_exists && *after == before)) {
    FUZZ_CHECK(after->size() == HOF_FILE_BYTES,
               "zandohi.DAT of " + std::to_string(after->size()) + " bytes");
  }
  if (code == -1 && after && !(file_exists && *after == before)) {
    // A finished end of game leaves the bulletin written from the list it saved.
    const auto text = fuzz::read_file(d.ZEB_TEXTHOF.str());
    FUZZ_CHECK(text.has_value(), "the list changed and the bulletin was not written");
    if (!has_line_break(hof_decode(*after))) check_crlf(*text, "the bulletin");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  if (in.byte() & 1) {
    end_of_game(in);
  } else {
    list_rules(in);
  }
  return 0;
}
