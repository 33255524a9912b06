// The sysop's maintenance commands over a game directory laid out byte for byte, with the clock
// at a chosen date: --new-month does what the first callers of a new month do, and nothing once
// the month has begun; --new-month --force starts a new period whatever the dates; a command
// that would change a record whose name a call holds is refused and names the caller. Files are
// laid out and read back here from the stored formats, independently of the door's own code.
#include "game/maintenance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "game/name_lock.h"
#include "game/players.h"
#include "game/settings.h"
#include "kit/fakes.h"
#include "platform/lock_file.h"

namespace zando {
namespace {

namespace fs = std::filesystem;

// Today in these tests: 15 March 1994.
constexpr uint16_t Y = 1994, M = 3, D = 15;
constexpr int kCallerPlaying = 75;

std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

uint32_t get_le(const std::string& s, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A players record: a length byte and 255 name bytes, best, money, turns, year, month, day.
struct Rec {
  std::string name = "nobody";
  int32_t best = 0, money = 0;
  uint8_t turns = 0;
  uint16_t year = 0, month = 0, day = 0;
};

Rec free_rec(uint16_t y, uint16_t m, uint16_t d) {
  return {"nobody", 0, 0, 0, y, m, d};
}

// Fifty records: those given, then free ones dated 0.
std::string players(std::vector<Rec> recs) {
  recs.resize(50, free_rec(0, 0, 0));
  std::string out;
  for (const Rec& r : recs) {
    std::string chars = r.name;
    chars.resize(255, '\0');
    out.push_back(static_cast<char>(r.name.size()));
    out += chars + le(static_cast<uint32_t>(r.best), 4) + le(static_cast<uint32_t>(r.money), 4);
    out.push_back(static_cast<char>(r.turns));
    out += le(r.year, 2) + le(r.month, 2) + le(r.day, 2);
  }
  return out;
}

// A hall-of-fame slot: a length byte and 40 name bytes, score, month, day, year.
struct Slot {
  std::string name;
  int32_t score = 0;
  uint16_t month = 0, day = 0, year = 0;
  bool operator==(const Slot&) const = default;
};
using Hall = std::array<Slot, 15>;  // slots 1..14

std::ostream& operator<<(std::ostream& os, const Slot& s) {
  return os << "{" << s.name << ", " << s.score << ", " << s.month << "/" << s.day << "/" << s.year
            << "}";
}

std::string hall_bytes(const Hall& h) {
  std::string out;
  for (std::size_t i = 1; i <= 14; ++i) {
    std::string chars = h[i].name;
    chars.resize(40, '\0');
    out.push_back(static_cast<char>(h[i].name.size()));
    out += chars + le(static_cast<uint32_t>(h[i].score), 4) + le(h[i].month, 2) + le(h[i].day, 2) +
           le(h[i].year, 2);
  }
  return out;
}

Hall hall_of(const std::string& bytes) {
  Hall h{};
  if (bytes.size() != 714) return h;
  for (std::size_t i = 1; i <= 14; ++i) {
    const std::size_t at = (i - 1) * 51;
    h[i].name = bytes.substr(at + 1, static_cast<uint8_t>(bytes[at]));
    h[i].score = static_cast<int32_t>(get_le(bytes, at + 41, 4));
    h[i].month = static_cast<uint16_t>(get_le(bytes, at + 45, 2));
    h[i].day = static_cast<uint16_t>(get_le(bytes, at + 47, 2));
    h[i].year = static_cast<uint16_t>(get_le(bytes, at + 49, 2));
  }
  return h;
}

// Last month's list: four entries of February, January's top three, an all-time best.
Hall february_hall() {
  Hall h{};
  h[1] = {"Alice", 900, 2, 20, Y};
  h[2] = {"Bob", 400, 2, 27, Y};
  h[3] = {"Carol", 300, 2, 3, Y};
  h[4] = {"Dave", 200, 2, 4, Y};
  for (int i = 5; i <= 10; ++i) h[i] = {"", 0, 2, 1, Y};
  h[11] = {"Jan One", 800, 1, 5, Y};
  h[12] = {"Jan Two", 700, 1, 6, Y};
  h[13] = {"Jan Three", 600, 1, 7, Y};
  h[14] = {"Ever Best", 5000, 6, 1, 1993};
  return h;
}

// What the first game's end of March makes of it.
Hall rolled_over(const Hall& before) {
  Hall h = before;
  h[11] = before[1];
  h[12] = before[2];
  h[13] = before[3];
  for (int i = 1; i <= 10; ++i) h[i] = {"", 0, M, D, Y};
  return h;
}

class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zmaintXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    reset_players();
    reset_settings();
    host_.clock.time.year = Y;
    host_.clock.time.month = M;
    host_.clock.time.day = D;
    door().ZEB_GAMEDIR = dir_ + "/";
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool there(const std::string& name) { return fs::exists(dir_ + "/" + name); }

  // Runs a command: its exit code, with what it printed kept in out_ and err_.
  int run(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::optional<int> code = run_maintenance(args);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return code.value_or(-1);
  }

  // Holds `name` as a call on another node does.
  std::unique_ptr<platform::RangeLock> call_holds(const std::string& name) {
    auto lock = std::make_unique<platform::RangeLock>();
    bool elsewhere = false;
    EXPECT_EQ(lock->try_acquire(dir_ + "/players.dat.names", name_lock_key(name), elsewhere), 0);
    return lock;
  }

  testing::TestHost host_;
  std::string dir_;
  fs::path old_cwd_;
  std::string out_, err_;
};

const std::vector<Rec> kFebruaryPlayers = {
    {"Alice", 900, 500, 3, Y, 2, 20},
    {"Bob", 400, 80, 10, Y, 2, 27},
    free_rec(Y, 2, 1),
};

TEST_F(Maintenance, NewMonthDoesWhatTheFirstCallsOfTheMonthDoAndThenNothing) {
  put("players.dat", players(kFebruaryPlayers));
  put("zandohi.DAT", hall_bytes(february_hall()));
  ASSERT_EQ(run({"--new-month"}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_NE(out_.find("Every record of players.dat is free."), std::string::npos) << out_;
  // The first returning caller frees every record; the dates stay.
  EXPECT_EQ(get("players.dat"),
            players({free_rec(Y, 2, 20), free_rec(Y, 2, 27), free_rec(Y, 2, 1)}));
  // The first game's end moves February's top three to last month's.
  const Hall want = rolled_over(february_hall());
  const Hall got = hall_of(get("zandohi.DAT"));
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(got[i], want[i]) << "slot " << i;
  const std::string bulletin = get("zandohi.TXT");
  EXPECT_NE(bulletin.find("- Last Month's Top Three -"), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find("Alice"), std::string::npos) << bulletin;

  // Again in the same month: the month has begun, and nothing changes.
  const std::string p = get("players.dat"), h = get("zandohi.DAT");
  fs::remove(dir_ + "/zandohi.TXT");
  ASSERT_EQ(run({"--new-month"}), 0) << err_;
  EXPECT_NE(out_.find("already belongs to this month: nothing was changed"), std::string::npos)
      << out_;
  EXPECT_EQ(get("players.dat"), p);
  EXPECT_EQ(get("zandohi.DAT"), h);
  EXPECT_FALSE(there("zandohi.TXT"));
}

TEST_F(Maintenance, NewMonthLeavesAMonthThatHasBegunAsItIs) {
  struct Case {
    const char* label;
    std::vector<Rec> players;
    Hall hall;
    bool players_kept;  // no record freed
    bool hall_rolled;   // last month's top three replaced
  };
  Hall march = february_hall();
  for (int i = 1; i <= 4; ++i) march[i].month = M;
  Hall empty_february = february_hall();
  for (int i = 1; i <= 10; ++i) empty_february[i] = {"", 0, 2, 1, Y};
  const std::vector<Rec> a_new_caller_came_first = {{"Alice", 900, 500, 3, Y, 2, 20},
                                                    {"Newcomer", 0, 100, 2, Y, M, 2}};
  const Case cases[] = {
      // A new caller came first this month: the returning callers only renew their own
      // records, and the first game's end rolls the list over.
      {"a record of this month", a_new_caller_came_first, february_hall(), true, true},
      // This month's leader is never taken for last month's, and records dated this month
      // are never freed.
      {"a list of this month",
       {{"Alice", 900, 500, 3, Y, M, 14}, {"Bob", 400, 80, 1, Y, 2, 27}},
       march,
       true,
       false},
      // Last month had no entry: there is nothing to move, and the players start afresh.
      {"an empty list of last month", kFebruaryPlayers, empty_february, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put("players.dat", players(c.players));
    put("zandohi.DAT", hall_bytes(c.hall));
    fs::remove(dir_ + "/zandohi.TXT");
    ASSERT_EQ(run({"--new-month"}), 0) << err_;
    if (c.players_kept) {
      EXPECT_EQ(get("players.dat"), players(c.players));
    } else {
      EXPECT_NE(get("players.dat"), players(c.players));
    }
    const Hall got = hall_of(get("zandohi.DAT"));
    const Hall want = c.hall_rolled ? rolled_over(c.hall) : c.hall;
    for (int i = 1; i <= 14; ++i) EXPECT_EQ(got[i], want[i]) << "slot " << i;
    EXPECT_EQ(there("zandohi.TXT"), c.hall_rolled);
  }
}

TEST_F(Maintenance, NewMonthForceStartsANewPeriodNow) {
  Hall march = february_hall();
  for (int i = 1; i <= 4; ++i) march[i].month = M;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--new-month", "--force"}, {"--force", "--new-month"}}) {
    SCOPED_TRACE(args[0]);
    put("players.dat", players({{"Alice", 900, 500, 3, Y, M, 14}, {"Bob", 400, 80, 1, Y, 2, 27}}));
    put("zandohi.DAT", hall_bytes(march));
    ASSERT_EQ(run(args), 0) << err_;
    EXPECT_EQ(get("players.dat"), players({free_rec(Y, M, 14), free_rec(Y, 2, 27)}));
    const Hall got = hall_of(get("zandohi.DAT"));
    const Hall want = rolled_over(march);
    for (int i = 1; i <= 14; ++i) EXPECT_EQ(got[i], want[i]) << "slot " << i;
    EXPECT_NE(get("zandohi.TXT").find("- Last Month's Top Three -"), std::string::npos);
  }
  // --force belongs to --new-month alone.
  EXPECT_EQ(run({"--players", "--force"}), 255);
}

TEST_F(Maintenance, ACommandRefusesANameACallHoldsAndNamesTheCaller) {
  const std::string p = players(kFebruaryPlayers), h = hall_bytes(february_hall());
  put("players.dat", p);
  put("zandohi.DAT", h);
  struct Case {
    const char* label;
    std::vector<std::string> playing;  // names calls hold
    std::vector<std::string> args;
    std::string told;  // on standard error; empty: the command goes through
  };
  const Case cases[] = {
      {"remove the caller", {"Bob"}, {"--remove-player=Bob"}, "\"Bob\" is playing on a node now"},
      {"remove another", {"Bob"}, {"--remove-player=Alice"}, ""},
      {"new month", {"Bob"}, {"--new-month"}, "\"Bob\" is playing on a node now"},
      {"new month, forced", {"Bob"}, {"--new-month", "--force"}, "\"Bob\" is playing"},
      {"two callers", {"Bob", "Alice"}, {"--new-month"}, "\"Alice\" and \"Bob\" are playing"},
      {"a caller not in the file",
       {"Zed"},
       {"--new-month"},
       "a caller not yet in players.dat is playing on a node now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put("players.dat", p);
    std::vector<std::unique_ptr<platform::RangeLock>> calls;
    for (const std::string& n : c.playing) calls.push_back(call_holds(n));
    const int code = run(c.args);
    if (c.told.empty()) {
      EXPECT_EQ(code, 0) << err_;
      continue;
    }
    EXPECT_EQ(code, kCallerPlaying);
    EXPECT_NE(err_.find(c.told), std::string::npos) << err_;
    EXPECT_NE(err_.find("nothing was changed"), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
    EXPECT_EQ(get("players.dat"), p);
    EXPECT_EQ(get("zandohi.DAT"), h);
    EXPECT_FALSE(there("zandohi.TXT"));
  }
  // With every call gone, the command goes through.
  EXPECT_EQ(run({"--new-month"}), 0) << err_;
}

}  // namespace
}  // namespace zando
