// The hall of fame as a caller's game ends: the data file and the text bulletin, byte for
// byte, for first games, ties, the per-caller limit, new months and scores that do not enter.
// Expected files are laid out slot by slot from the file layout by the test kit, independently
// of the door's own encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "kit/records.h"
#include "support/endgame.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

using testing::TestHost;

using Slot = testing::HofEntry;

Slot entry(const std::string& name, int32_t score, uint16_t m = 3, uint16_t d = 1,
           uint16_t y = 1994) {
  return {name, score, m, d, y};
}
// An empty slot dated 14 March 1994 (the start date of these runs).
Slot empty_slot(const std::string& old_chars = "") {
  return {"", 0, 3, 14, 1994, old_chars};
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

// The data file of a list: this month's ten (empty slots filled in), last month's three and
// the all-time best.
std::string file_of(std::vector<Slot> month, std::vector<Slot> last = {},
                    std::optional<Slot> best = std::nullopt) {
  month.resize(10, empty_slot());
  last.resize(3, empty_slot());
  testing::Hall hall;
  std::copy(month.begin(), month.end(), hall.begin() + 1);
  std::copy(last.begin(), last.end(), hall.begin() + 11);
  hall[14] = best ? *best : empty_slot();
  return testing::encode_hall(hall);
}

const std::vector<std::string> kNames = {"Bob",   "Carol", "Dave", "Erin", "Frank",
                                         "Grace", "Heidi", "Ivan", "Judy", "Ken"};

// Ten entries of this month scored 100, 90, ... 10.
std::vector<Slot> full_month() {
  std::vector<Slot> v;
  for (int i = 0; i < 10; ++i) v.push_back(entry(kNames[i], 100 - 10 * i));
  return v;
}

class HallOfFameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorState& d = door();
    d.ZEB_GAMEDIR = dir_.path() + "/";
    d.ZEB_TEXTHOF = text_path();
    d.ZEB_STARTDATE = {0, 1994, 3, 14, 0};
    d.ZEB_USENAME = true;
    d.ZEB_USERNAME = "Alice";
    d.ZEB_HOFLIM = 1;
    // The game ends a day after it started: entries carry today's date.
    host.clock.time.year = 1994;
    host.clock.time.month = 3;
    host.clock.time.day = 15;
    set_bbs_name("Night Owl BBS");
  }

  std::string data_path() const { return dir_.file("zandohi.DAT"); }
  std::string text_path() const { return dir_.file("zandohi.TXT"); }

  void put(const std::string& path, const std::string& bytes) { testing::write_file(path, bytes); }
  std::optional<std::string> get(const std::string& path) {
    return testing::read_file_if_any(path);
  }

  // Plays the end of a game locally: one key for the list, one to go back to the BBS.
  void end_game(int32_t score, bool canenter = true) {
    PLAYERPOINTS() = score;
    host.console.press('x', host.clock.ticks + 5);
    host.console.press('x', host.clock.ticks + 10);
    ENDGAME("Zando Rivel", canenter, ZEBS_POINTS, ZEBS_HIGHSCORE);
  }

  static bool screen_shows(const std::string& text) {
    for (int y = 1; y <= 25; ++y) {
      if (testing::local_row(y).find(text) != std::string::npos) return true;
    }
    return false;
  }

  TestHost host;
  testing::TempDir dir_;
};

std::string text_line(const std::string& name, int32_t score, const std::string& date) {
  std::string sc = std::to_string(score);
  return spaces(40 - name.size()) + name + " " + spaces(10 - sc.size()) + sc + " " + date + "\r\n";
}

const std::string kHeading =  // "Night Owl BBS - Zando Door - Hall Of Fame" is 41 long
    spaces(19) + "Night Owl BBS - Zando Door - Hall Of Fame\r\n";
const std::string kBestTitle = spaces(33) + "- All Time Best Score -\r\n";           // 23 long
const std::string kLastTitle = spaces(32) + "- Last Month's Top Three -\r\n";        // 26 long
const std::string kThisTitle = spaces(29) + "- This Month's Top Zando Rivel -\r\n";  // 32

TEST_F(HallOfFameTest, FirstGameEverCreatesTheFileWithSlotOneAndTheAllTimeBest) {
  end_game(120);

  const Slot alice = entry("Alice", 120, 3, 15, 1994);
  EXPECT_EQ(get(data_path()), file_of({alice}, {}, alice));
  EXPECT_EQ(get(text_path()), kHeading + "\r\n" + kBestTitle +
                                  text_line("Alice", 120, "3/15/1994") + "\r\n" + kThisTitle +
                                  text_line("Alice", 120, "3/15/1994"));
  EXPECT_TRUE(screen_shows("Your final amount was the ALL-TIME BEST!!!"));
  EXPECT_FALSE(door().ZEB_REPLAY);
  EXPECT_FALSE(door().ZEB_USENAME);
}

TEST_F(HallOfFameTest, ScoreThatDoesNotEnterLeavesFilesAloneAndCreatesNone) {
  struct Case {
    const char* what;
    bool file_exists;
    int32_t score;
    bool canenter;
  };
  const Case cases[] = {
      {"equal to the tenth", true, 10, true},
      {"below the tenth", true, 5, true},
      {"the game did not allow it", true, 500, false},
      {"a score of 0, no file", false, 0, true},
      {"a negative score, no file", false, -3, true},
      {"the game did not allow it, no file", false, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(data_path());
    put(text_path(), "old bulletin\r\n");
    const std::string before = file_of(full_month());
    if (c.file_exists) put(data_path(), before);
    end_game(c.score, c.canenter);
    EXPECT_EQ(get(data_path()), c.file_exists ? std::optional<std::string>(before) : std::nullopt);
    EXPECT_EQ(get(text_path()), "old bulletin\r\n");
    EXPECT_FALSE(screen_shows("You have qualified"));
    EXPECT_TRUE(screen_shows("Your final score was " + std::to_string(c.score) + " points."));
  }
}

// Entries of this month before and after one game, with the caller's limit.
struct EntryCase {
  const char* what;
  std::vector<Slot> before;
  uint8_t hoflim;
  int32_t score;
  std::vector<Slot> after;  // empty: the score does not enter and nothing is written
};

std::vector<Slot> alice_in(std::vector<int> slots) {
  std::vector<Slot> v = full_month();
  for (int s : slots) v[s - 1].name = "Alice";
  return v;
}

std::vector<Slot> all_alice() {
  return alice_in({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

Slot today(int32_t score) {
  return entry("Alice", score, 3, 15, 1994);
}

TEST_F(HallOfFameTest, EntriesMoveByRankTiesAndTheCallersLimit) {
  const std::vector<Slot> m = full_month();
  auto A = [](std::vector<int> slots) { return alice_in(std::move(slots)); };
  const EntryCase cases[] = {
      {"equal to slot 4 and above slot 5 enters at 5",
       m,
       1,
       70,
       {m[0], m[1], m[2], m[3], today(70), m[4], m[5], m[6], m[7], m[8]}},
      {"limit 1, caller at 3: an equal score does not enter", A({3}), 1, 80, {}},
      {"limit 1, caller at 3: a lower score does not enter", A({3}), 1, 75, {}},
      {"limit 1, caller at 3: second place replaces the old entry",
       A({3}),
       1,
       95,
       {m[0], today(95), m[1], m[3], m[4], m[5], m[6], m[7], m[8], m[9]}},
      {"limit 2, caller at 2 and 6: replaces slot 6 in place",
       A({2, 6}),
       2,
       55,
       {m[0], A({2})[1], m[2], m[3], m[4], today(55), m[6], m[7], m[8], m[9]}},
      {"limit 2, caller at 2 and 6: ranks fourth, 4 and 5 move down",
       A({2, 6}),
       2,
       75,
       {m[0], A({2})[1], m[2], today(75), m[3], m[4], m[6], m[7], m[8], m[9]}},
      {"limit 2, caller at 2 and 6: not above the limit slot", A({2, 6}), 2, 50, {}},
      {"limit 9, caller holds all ten: the ninth gives way",
       all_alice(),
       9,
       55,
       {all_alice()[0], all_alice()[1], all_alice()[2], all_alice()[3], all_alice()[4], today(55),
        all_alice()[5], all_alice()[6], all_alice()[7], all_alice()[9]}},
      {"limit 10, caller holds all ten: the tenth gives way",
       all_alice(),
       10,
       55,
       {all_alice()[0], all_alice()[1], all_alice()[2], all_alice()[3], all_alice()[4], today(55),
        all_alice()[5], all_alice()[6], all_alice()[7], all_alice()[8]}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = file_of(c.before);
    put(data_path(), before);
    std::filesystem::remove(text_path());
    door().ZEB_HOFLIM = c.hoflim;
    door().ZEB_USENAME = true;
    end_game(c.score);
    if (c.after.empty()) {
      EXPECT_EQ(get(data_path()), before);
      EXPECT_FALSE(get(text_path()).has_value());
    } else {
      EXPECT_EQ(get(data_path()), file_of(c.after));
      EXPECT_TRUE(get(text_path()).has_value());
    }
  }
}

TEST_F(HallOfFameTest, LimitsFrom11To19LetOneCallerFillTheWholeList) {
  for (uint8_t lim : {11, 12, 15, 19}) {
    SCOPED_TRACE(static_cast<int>(lim));
    const std::vector<Slot> a = all_alice();
    put(data_path(), file_of(a));
    door().ZEB_HOFLIM = lim;
    door().ZEB_USENAME = true;
    end_game(55);
    EXPECT_EQ(get(data_path()),
              file_of({a[0], a[1], a[2], a[3], a[4], today(55), a[5], a[6], a[7], a[8]}));
  }
}

TEST_F(HallOfFameTest, TextListsOnlyFilledSlotsUnderTheirSections) {
  // Three entries this month, last month's top two, an all-time best that is not beaten.
  put(data_path(), file_of({entry("Bob", 300), entry("Carol", 200), entry("Dave", 100)},
                           {entry("Erin", 900, 2, 3, 1994), entry("Frank", 800, 2, 9, 1994)},
                           entry("Grace", 5000, 11, 30, 1993)));
  end_game(150);

  EXPECT_EQ(get(text_path()),
            kHeading + "\r\n" + kBestTitle + text_line("Grace", 5000, "11/30/1993") + "\r\n" +
                kLastTitle + text_line("Erin", 900, "2/3/1994") +
                text_line("Frank", 800, "2/9/1994") + "\r\n" + kThisTitle +
                text_line("Bob", 300, "3/1/1994") + text_line("Carol", 200, "3/1/1994") +
                text_line("Alice", 150, "3/15/1994") + text_line("Dave", 100, "3/1/1994"));
  EXPECT_TRUE(screen_shows("Your final score was 150 points."));
}

TEST_F(HallOfFameTest, FirstGameOfANewMonthRollsOverEvenWithoutAnEntry) {
  // February's list; the run started on 14 March.
  std::vector<Slot> feb;
  for (int i = 0; i < 10; ++i) feb.push_back(entry(kNames[i], 100 - 10 * i, 2, 20, 1994));
  const Slot best = entry("Zed", 4000, 1, 2, 1994);
  put(data_path(), file_of(feb, {entry("Old", 7, 1, 5, 1994)}, best));
  put(text_path(), "old bulletin\r\n");

  end_game(999, false);

  // The top three move whole; the emptied slots keep their old name bytes past length 0.
  std::vector<Slot> emptied;
  for (int i = 0; i < 10; ++i) emptied.push_back(empty_slot(kNames[i]));
  EXPECT_EQ(get(data_path()), file_of(emptied, {feb[0], feb[1], feb[2]}, best));
  EXPECT_EQ(get(text_path()), kHeading + "\r\n" + kBestTitle + text_line("Zed", 4000, "1/2/1994") +
                                  "\r\n" + kLastTitle + text_line("Bob", 100, "2/20/1994") +
                                  text_line("Carol", 90, "2/20/1994") +
                                  text_line("Dave", 80, "2/20/1994") + "\r\n" + kThisTitle);
}

TEST_F(HallOfFameTest, FirstGameOfANewMonthWithAnEntryTakesSlotOne) {
  std::vector<Slot> feb;
  for (int i = 0; i < 10; ++i) feb.push_back(entry(kNames[i], 100 - 10 * i, 2, 20, 1994));
  put(data_path(), file_of(feb, {}, entry("Zed", 40, 1, 2, 1994)));

  end_game(60);

  // The emptied slots move down one place to make room at slot 1.
  std::vector<Slot> month = {today(60)};
  for (int i = 0; i < 9; ++i) month.push_back(empty_slot(kNames[i]));
  EXPECT_EQ(get(data_path()), file_of(month, {feb[0], feb[1], feb[2]}, today(60)));
  EXPECT_TRUE(screen_shows("ALL-TIME BEST!!!"));
}

TEST_F(HallOfFameTest, NewMonthWithSlotOneEmptyDoesNotRollOver) {
  const std::vector<Slot> last = {entry("Erin", 900, 1, 3, 1994)};
  const Slot best = entry("Zed", 4000, 1, 2, 1994);
  std::vector<Slot> month;  // nothing this month; slot 1 dated February
  for (int i = 0; i < 10; ++i) month.push_back({"", 0, 2, 1, 1994});
  put(data_path(), file_of(month, last, best));

  end_game(30);

  month[0] = today(30);
  EXPECT_EQ(get(data_path()), file_of(month, last, best));
}

TEST_F(HallOfFameTest, SlotsOutOfOrderAreRankedBeforeTheEntry) {
  // An edited file: slots 1..3 out of order, an empty slot between entries.
  put(data_path(),
      file_of({entry("Bob", 50), entry("Carol", 100), empty_slot(), entry("Dave", 70)}));

  end_game(60);

  EXPECT_EQ(get(data_path()),
            file_of({entry("Carol", 100), entry("Dave", 70), today(60), entry("Bob", 50)}));
}

TEST_F(HallOfFameTest, LongNamesCountAgainstTheLimitUnderTheirStoredForm) {
  const std::string longname(45, 'q');
  door().ZEB_USERNAME = longname;
  std::vector<Slot> m = full_month();
  m[2] = entry(longname.substr(0, 40), 80);
  put(data_path(), file_of(m));

  end_game(95);

  const Slot mine = entry(longname.substr(0, 40), 95, 3, 15, 1994);
  EXPECT_EQ(get(data_path()),
            file_of({m[0], mine, m[1], m[3], m[4], m[5], m[6], m[7], m[8], m[9]}));
}

TEST_F(HallOfFameTest, DamagedNameLengthReadsAtMostFortyCharacters) {
  Slot odd = entry(std::string(40, 'n'), 500);
  odd.length = 0xFF;
  put(data_path(), file_of({odd}));
  end_game(100, false);
  EXPECT_EQ(testing::local_row(3), std::string(40, 'n') + "    1           500    3/1/1994");
}

// A name stored with control characters before names were made safe (an escape sequence from a
// drop file) reaches neither the screen nor the bulletin as such; the data file keeps its bytes.
TEST_F(HallOfFameTest, StoredNamesWithControlCharactersAreShownSafely) {
  put(data_path(), file_of({entry("EVIL\x1b[2JNAME", 500)}));
  end_game(600);
  EXPECT_TRUE(screen_shows("EVIL_[2JNAME"));
  const std::string text = get(text_path()).value_or("");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("EVIL_[2JNAME"), std::string::npos);
}

TEST_F(HallOfFameTest, ShortDataFileEndsTheProgramWithTheReadError) {
  put(data_path(), file_of({}).substr(0, 713));
  PLAYERPOINTS() = 10;
  try {
    ENDGAME("Zando Rivel", true, ZEBS_POINTS, ZEBS_HIGHSCORE);
    FAIL() << "ENDGAME returned";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.code, 100);
  }
  EXPECT_EQ(get(data_path())->size(), 713u);
}

TEST_F(HallOfFameTest, LongerDataFileIsReadForItsFirst714BytesAndWrittenBackAt714) {
  put(data_path(), file_of({entry("Bob", 50)}) + "trailing junk");
  end_game(60);
  EXPECT_EQ(get(data_path()), file_of({today(60), entry("Bob", 50)}, {}, today(60)));
}

TEST_F(HallOfFameTest, AnotherNodesEntryMadeWhileTheCallerTypesANameIsKept) {
  put(data_path(), file_of({entry("Bob", 50)}));
  door().ZEB_USENAME = false;
  // While this node waits for the caller's name, another node saves its own entry.
  auto old_hook = hooks().before_wait;
  bool done = false;
  hooks().before_wait = [&] {
    if (old_hook) old_hook();
    if (!done) {
      done = true;
      put(data_path(), file_of({entry("Carol", 80), entry("Bob", 50)}));
    }
  };
  host.console.press_text("Alice\r", host.clock.ticks + 2);
  end_game(60);
  hooks().before_wait = old_hook;

  EXPECT_EQ(get(data_path()), file_of({entry("Carol", 80), today(60), entry("Bob", 50)}));
  EXPECT_TRUE(get(text_path())->find("Carol") != std::string::npos);
}

TEST_F(HallOfFameTest, EntryAndBulletinAreSavedBeforeTheKeyThatShowsTheList) {
  put(data_path(), file_of({entry("Bob", 50)}));
  // What the files hold when the door first waits for a key: the caller may hang up there.
  auto old_hook = hooks().before_wait;
  std::optional<std::string> data_at_wait, text_at_wait;
  hooks().before_wait = [&] {
    if (old_hook) old_hook();
    if (!data_at_wait) {
      data_at_wait = get(data_path());
      text_at_wait = get(text_path());
    }
  };
  end_game(60);
  hooks().before_wait = old_hook;

  ASSERT_TRUE(data_at_wait.has_value());
  EXPECT_EQ(data_at_wait, file_of({today(60), entry("Bob", 50)}, {}, today(60)));
  ASSERT_TRUE(text_at_wait.has_value());
  EXPECT_NE(text_at_wait->find("Alice"), std::string::npos);
  EXPECT_TRUE(screen_shows("Press your favorite key to return to"));
  // The list shown is the one saved, the entry marked.
  EXPECT_TRUE(screen_shows("Alice")) << "the entry is in the list shown";
}

TEST_F(HallOfFameTest, CashScoresAndLowOrder) {
  // Low order: lower is better, and an empty tenth slot lets any score in.
  const Slot best = entry("Zed", 10, 1, 2, 1994);
  put(data_path(), file_of({entry("Bob", 20), entry("Carol", 40)}, {}, best));
  PLAYERPOINTS() = 30;
  host.console.press('x', host.clock.ticks + 5);
  host.console.press('x', host.clock.ticks + 10);
  ENDGAME("Golfers", true, ZEBS_CASH, ZEBS_LOWSCORE);
  EXPECT_EQ(get(data_path()), file_of({entry("Bob", 20), today(30), entry("Carol", 40)}, {}, best));
  EXPECT_TRUE(screen_shows("Your final score was $30."));
  EXPECT_TRUE(get(text_path())->find("\r\n" + spaces(31) + "- This Month's Top Golfers -\r\n") !=
              std::string::npos);
}

}  // namespace
}  // namespace zando
