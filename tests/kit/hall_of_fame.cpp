// The hall-of-fame expectations of hall_of_fame.h.
#include "kit/hall_of_fame.h"

namespace zando::testing {

// Entries keep the order given and nothing sorts them, so pass them highest score first if
// enter_score is to work on the result. An eleventh entry and later ones are ignored, which keeps
// slots 11 to 14 for the fixed names below.
Hall seasoned_hall(const std::vector<std::pair<std::string, int32_t>>& this_month) {
  const LocalDate t = local_today();
  const LocalDate last = day_last_month();
  Hall h{};
  for (std::size_t i = 0; i < this_month.size() && i < 10; ++i) {
    h[i + 1] = dated(this_month[i].first, this_month[i].second, t);
  }
  h[11] = dated("EVE LASTMONTH", 700, last);
  h[12] = dated("FRED LASTMONTH", 500, last);
  h[13] = dated("GINA LASTMONTH", 300, last);
  h[14] = dated("ZED FORMER", 2000, {t.year - 1, 5, 17});
  return h;
}

std::string right(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string date_text(const HofEntry& e) {
  return std::to_string(e.month) + "/" + std::to_string(e.day) + "/" + std::to_string(e.year);
}

std::string list_row(const HofEntry& e, int rank, bool marked) {
  return right(e.name, 40) + right(std::to_string(rank), 5) + right(std::to_string(e.score), 14) +
         right(std::to_string(e.month), 5) + "/" + std::to_string(e.day) + "/" +
         std::to_string(e.year) + (marked ? " <--" : "");
}

std::string bulletin_of(const Hall& hall, const std::string& bbs) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  // Centres a title on column `half` by right-aligning it to half its own length past that column.
  // The 26 characters of "- Last Month's Top Three -" with half 45 give a width of 58, so the
  // title fills columns 33 to 58.
  auto title = [&line](const std::string& t, std::size_t half) {
    line(right(t, t.size() / 2 + half));
  };
  auto entry = [&line](const HofEntry& e) {
    line(right(e.name, 40) + " " + right(std::to_string(e.score), 10) + " " + date_text(e));
  };
  title(bbs + " - Zando Door - Hall Of Fame", 40);
  line("");
  if (hall[14].score > 0) {
    title("- All Time Best Score -", 45);
    entry(hall[14]);
  }
  line("");
  if (hall[11].score > 0) {
    title("- Last Month's Top Three -", 45);
    for (std::size_t i = 11; i <= 13; ++i) {
      if (hall[i].score > 0) entry(hall[i]);
    }
    line("");
  }
  title("- This Month's Top Zando Rivel -", 45);
  for (std::size_t i = 1; i <= 10; ++i) {
    if (hall[i].score > 0) entry(hall[i]);
  }
  return out;
}

int enter_score(Hall& hall, bool file_existed, const HofEntry& entry, bool& alltime) {
  alltime = false;
  // A tie with the tenth entry does not get in. An unused tenth slot holds score 0, so a score of
  // 0 is also turned away from a short list.
  if (file_existed && entry.score <= hall[10].score) return 0;
  // Starts one past the list and climbs while the entry above is strictly lower, so equal scores
  // keep the older entry on top. With 900, 700, 500 and empty slots, a new 700 stops at slot 3.
  int p = 11;
  if (!file_existed) {
    p = 1;
  } else {
    while (p > 1 && hall[static_cast<std::size_t>(p - 1)].score < entry.score) --p;
  }
  // Works from the bottom up so that each entry is copied before its slot is overwritten; the old
  // tenth drops out.
  for (int i = 10; i > p; --i) {
    hall[static_cast<std::size_t>(i)] = hall[static_cast<std::size_t>(i - 1)];
  }
  hall[static_cast<std::size_t>(p)] = entry;
  alltime = p == 1 && entry.score > hall[14].score;
  if (alltime) hall[14] = entry;
  return p;
}

}  // namespace zando::testing
