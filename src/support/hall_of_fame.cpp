// The hall of fame's rules: the list as stored, rank order, the month's roll-over, and a score
// qualifying for and entering the list.
#include "support/hall_of_fame.h"

#include <algorithm>

#include "terminal/little_endian.h"

namespace zando {

namespace {

// Slot a ranks below score s: the walk of the position passes it.
bool ranks_below(int32_t slot_score, int32_t s, bool order) {
  return order == ZEBS_HIGHSCORE ? slot_score < s : (slot_score == 0 || slot_score > s);
}

}  // namespace

void HOFENTRY::set_name(std::string_view name) {
  name = name.substr(0, HOF_NAME_MAX);
  name_len = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), name_chars.begin());
}

HOFLIST hof_decode(std::string_view bytes) {
  HOFLIST list{};
  for (std::size_t i = 1; i <= HOF_SLOTS; ++i) {
    const std::size_t at = (i - 1) * HOF_ENTRY_BYTES;
    HOFENTRY& e = list[i];
    // A damaged length byte cannot reach past the 40 character bytes.
    e.name_len = std::min<uint8_t>(static_cast<uint8_t>(bytes[at]), HOF_NAME_MAX);
    std::copy_n(bytes.begin() + at + 1, HOF_NAME_MAX, e.name_chars.begin());
    e.HOFSCORE = static_cast<int32_t>(get32(bytes, at + 41));
    e.HOFMONTH = get16(bytes, at + 45);
    e.HOFDAY = get16(bytes, at + 47);
    e.HOFYEAR = get16(bytes, at + 49);
  }
  return list;
}

std::string hof_encode(const HOFLIST& list) {
  std::string out;
  out.reserve(HOF_FILE_BYTES);
  for (std::size_t i = 1; i <= HOF_SLOTS; ++i) {
    const HOFENTRY& e = list[i];
    out.push_back(static_cast<char>(e.name_len));
    out.append(e.name_chars.data(), HOF_NAME_MAX);
    put32(out, static_cast<uint32_t>(e.HOFSCORE));
    put16(out, e.HOFMONTH);
    put16(out, e.HOFDAY);
    put16(out, e.HOFYEAR);
  }
  return out;
}

void hof_empty_slot(HOFENTRY& slot, HofDate start) {
  slot.name_len = 0;
  slot.HOFSCORE = 0;
  slot.HOFMONTH = start.month;
  slot.HOFDAY = start.day;
  slot.HOFYEAR = start.year;
}

HOFLIST hof_new(HofDate start) {
  HOFLIST list{};
  for (std::size_t i = 1; i <= HOF_SLOTS; ++i) hof_empty_slot(list[i], start);
  return list;
}

void hof_sort(HOFLIST& list, bool order) {
  // Empty slots (score 0 or less) go last; the rest by rank. Stable, so a list in order and
  // entries of equal score keep their places.
  auto before = [order](const HOFENTRY& a, const HOFENTRY& b) {
    const bool a_empty = a.HOFSCORE <= 0, b_empty = b.HOFSCORE <= 0;
    if (a_empty || b_empty) return !a_empty && b_empty;
    return order == ZEBS_HIGHSCORE ? a.HOFSCORE > b.HOFSCORE : a.HOFSCORE < b.HOFSCORE;
  };
  std::stable_sort(list.begin() + 1, list.begin() + 1 + NUM_IN_HOF, before);
}

bool hof_new_month(const HOFLIST& list, uint16_t start_month) {
  return list[1].HOFMONTH != start_month && list[1].HOFSCORE > 0;
}

void hof_rollover(HOFLIST& list, HofDate start) {
  std::copy(list.begin() + 1, list.begin() + 4, list.begin() + 11);
  for (int i = 1; i <= NUM_IN_HOF; ++i) hof_empty_slot(list[i], start);
}

bool hof_start_month(HOFLIST& list, HofDate start) {
  if (!hof_new_month(list, start.month)) return false;
  hof_rollover(list, start);
  return true;
}

int hof_limit_slot(const HOFLIST& list, const HofScore& s) {
  if (!s.usename) return 11;
  // Entries are stored under the name cut to 40 characters, so that is the name to count.
  const std::string_view stored = std::string_view(s.username).substr(0, HOF_NAME_MAX);
  int count = 0;
  for (int i = 1; i <= NUM_IN_HOF; ++i) {
    if (list[i].HOFNAME() == stored && ++count == s.hoflim) return i;
  }
  return 11;
}

bool hof_qualifies(const HOFLIST& list, const HofScore& s, int limit_slot) {
  if (!s.canenter) return false;
  const int32_t tenth = list[NUM_IN_HOF].HOFSCORE;
  const bool beats_tenth =
      s.order == ZEBS_HIGHSCORE ? s.score > tenth : (tenth == 0 || s.score < tenth);
  if (!beats_tenth) return false;
  if (limit_slot == 11) return true;
  const int32_t own = list[limit_slot].HOFSCORE;
  return s.order == ZEBS_HIGHSCORE ? s.score > own : s.score < own;
}

int hof_position(const HOFLIST& list, bool file_existed, int32_t score, bool order) {
  if (!file_existed) return 1;
  int p = 11;
  while (p > 1 && ranks_below(list[p - 1].HOFSCORE, score, order)) --p;
  return p;
}

void hof_enter(HOFLIST& list, int position, int limit_slot, std::string_view name, int32_t score,
               HofDate today) {
  const int m = std::min(limit_slot, NUM_IN_HOF);
  // A sorted list always has the position at or above the slot that gives way.
  if (position < m) {
    std::move_backward(list.begin() + position, list.begin() + m, list.begin() + m + 1);
  }
  HOFENTRY& e = list[position];
  e.set_name(name);
  e.HOFSCORE = score;
  e.HOFMONTH = today.month;
  e.HOFDAY = today.day;
  e.HOFYEAR = today.year;
}

bool hof_alltime(HOFLIST& list, int position, int32_t score, bool order) {
  const int32_t best = list[HOF_SLOTS].HOFSCORE;
  const bool holds =
      order == ZEBS_HIGHSCORE ? (position == 1 && score > best) : (best == 0 || score < best);
  if (holds) list[HOF_SLOTS] = list[position];
  return holds;
}

HofOutcome hof_apply(HOFLIST& list, bool file_existed, const HofScore& s, std::string_view name,
                     HofDate today) {
  HofOutcome out;
  const int limit = hof_limit_slot(list, s);
  if (!hof_qualifies(list, s, limit)) return out;
  out.entered = true;
  out.position = hof_position(list, file_existed, s.score, s.order);
  hof_enter(list, out.position, limit, name, s.score, today);
  out.alltime = hof_alltime(list, out.position, s.score, s.order);
  return out;
}

}  // namespace zando
