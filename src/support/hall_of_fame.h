// The monthly hall of fame and its rules, free of any screen or file. The list holds 14 slots
// of 51 bytes: this month's top ten (slots 1..10, best first), last month's top three (11..13)
// and the all-time best (14). A score is offered to the list at the end of every game; the
// first game that ends in a new month moves the old month's top three to "last month".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorstate/date.h"

namespace zando {

// How a game counts its scores: as cash or points, the higher or the lower the better.
inline constexpr bool ZEBS_CASH = true;
inline constexpr bool ZEBS_POINTS = false;
inline constexpr bool ZEBS_HIGHSCORE = true;
inline constexpr bool ZEBS_LOWSCORE = false;
inline constexpr int NUM_IN_HOF = 10;

inline constexpr std::size_t HOF_SLOTS = 14;
inline constexpr std::size_t HOF_ENTRY_BYTES = 51;
inline constexpr std::size_t HOF_FILE_BYTES = HOF_SLOTS * HOF_ENTRY_BYTES;  // 714
inline constexpr std::size_t HOF_NAME_MAX = 40;

// One slot as stored: the name is a length byte and 40 character bytes, of which those past
// the length are kept as found (they are not significant, but the file is written back whole).
struct HOFENTRY {
  uint8_t name_len = 0;
  std::array<char, HOF_NAME_MAX> name_chars{};
  int32_t HOFSCORE = 0;
  uint16_t HOFMONTH = 0;
  uint16_t HOFDAY = 0;
  uint16_t HOFYEAR = 0;

  std::string HOFNAME() const { return std::string(name_chars.data(), name_len); }
  // Stores the first 40 characters of `name`; bytes past its length stay as they were.
  void set_name(std::string_view name);
  bool operator==(const HOFENTRY&) const = default;
};

// Slots 1..14; element 0 is not used.
using HOFLIST = std::array<HOFENTRY, HOF_SLOTS + 1>;

// A date as the slots hold it.
using HofDate = Date;

// Reads the first 714 bytes of `bytes` (the caller has checked there are that many).
HOFLIST hof_decode(std::string_view bytes);
std::string hof_encode(const HOFLIST& list);
// Sets a slot to empty: no name, score 0, dated `start`.
void hof_empty_slot(HOFENTRY& slot, HofDate start);
// The list of a game directory without a data file: all bytes zero, every slot emptied.
HOFLIST hof_new(HofDate start);
// Puts slots 1..10 in rank order, best first, empty slots last; entries of equal rank keep
// their order. A list the door kept is already in order and stays as it is.
void hof_sort(HOFLIST& list, bool order);
// A new month has begun when slot 1 holds a score and its month is not the start month.
bool hof_new_month(const HOFLIST& list, uint16_t start_month);
// Last month's top three move to slots 11..13 and this month's list is emptied.
void hof_rollover(HOFLIST& list, HofDate start);
// The month's roll-over as the first game that ends in a new month makes it: when a new month
// has begun (hof_new_month), the list rolls over (hof_rollover). True when it did.
bool hof_start_month(HOFLIST& list, HofDate start);

// One score offered to the list, with what the rules need to know about it.
struct HofScore {
  int32_t score = 0;
  bool canenter = false;
  bool order = ZEBS_HIGHSCORE;
  bool usename = true;   // the caller's name is known (the per-caller limit applies)
  std::string username;  // the caller's name
  uint8_t hoflim = 1;    // at most this many entries per name in this month's list
};

// The limit slot: where the caller's entries reach the per-caller limit, or 11 when they
// never do (or no name is known).
int hof_limit_slot(const HOFLIST& list, const HofScore& s);
bool hof_qualifies(const HOFLIST& list, const HofScore& s, int limit_slot);
// Where a qualifying score enters; an older entry with an equal score stays above it.
int hof_position(const HOFLIST& list, bool file_existed, int32_t score, bool order);
// Moves slots P..M-1 down one place (M = min(L, 10)) and puts the entry at P.
void hof_enter(HOFLIST& list, int position, int limit_slot, std::string_view name, int32_t score,
               HofDate today);
// The all-time test for an entry at P; when it holds, slot P is copied to slot 14.
bool hof_alltime(HOFLIST& list, int position, int32_t score, bool order);

// The whole outcome of offering a score to a list: qualifying, entering and the all-time test.
struct HofOutcome {
  bool entered = false;
  int position = 0;
  bool alltime = false;
};
HofOutcome hof_apply(HOFLIST& list, bool file_existed, const HofScore& s, std::string_view name,
                     HofDate today);

}  // namespace zando
