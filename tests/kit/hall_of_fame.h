// What the hall of fame should hold and show once a game has ended, worked out from the list
// as stored (records.h): where a new score goes, the list's rows on the caller's screen, and
// the bulletin the BBS shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/records.h"

namespace zando::testing {

// A list that has seen callers before: this month's entries as given (dated today), last
// month's top three and an all-time best from a year ago.
Hall seasoned_hall(const std::vector<std::pair<std::string, int32_t>>& this_month);

// `text` right-aligned in `width` columns (never cut).
std::string right(std::string_view text, std::size_t width);
// The entry's date as the door writes it: month/day/year.
std::string date_text(const HofEntry& e);

// A row of the list on screen: the name in 40 columns, the rank ending in column 45, the score
// in column 59, the date's month in column 64; the entry just made is marked.
std::string list_row(const HofEntry& e, int rank, bool marked);

// The bulletin the BBS shows: CR LF lines, headings centred on 80 columns, then the all-time
// best, last month's top three and this month's list, each entry as name, score and date.
std::string bulletin_of(const Hall& hall, const std::string& bbs);

// Where a new score of a caller not yet in this month's list goes: below every entry with an
// equal or higher score (slot 1 when there was no list at all); the entries below move down.
// Returns the slot (0 when the score does not beat the tenth), and whether the entry also
// became the all-time best.
int enter_score(Hall& hall, bool file_existed, const HofEntry& entry, bool& alltime);

}  // namespace zando::testing
