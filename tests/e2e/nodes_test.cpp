// Several nodes of one BBS running the door at once on one game directory, as sysops set them
// up: every node starts the door in the game directory (so all share players.dat, zandohi.DAT
// and the bulletin) with its own DOOR32.SYS in a node directory of its own. Five new callers
// start together (on a new installation, or on the first day of a month over last month's
// files), each plays a deal, and all quit, look at the hall of fame and leave at the same
// moment, so that their saves and their hall-of-fame updates overlap. Nothing any of them did may
// be lost. Nodes that cannot start, at the same moment or while another is held up, each leave
// one whole entry in the error log they share.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

const std::string kBbs = "Nodes Galore BBS";
constexpr std::size_t kNodes = 5;

struct Node {
  std::string name;
  std::unique_ptr<DoorProcess> door;
  int money = 100;
};

// Doors on one game directory, each with its own caller on a socket; not started yet.
std::vector<Node> make_nodes(
    const std::string& game_dir, std::size_t count = kNodes,
    const std::function<void(std::size_t, DoorProcess::Options&)>& adjust = {}) {
  static const char* const kNames[kNodes] = {"Alice Ames", "Bob Brown", "Carol Chu", "Dan Diaz",
                                             "Eve Engel"};
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < count && i < kNodes; ++i) {
    DoorProcess::Options o = door_options(DoorLine::kSocket);
    o.game_dir = game_dir;
    o.node_name = "node" + std::to_string(i + 1);
    o.work_in_game_dir = true;
    if (adjust) adjust(i, o);
    Node n;
    n.name = kNames[i];
    n.door = std::make_unique<DoorProcess>(o);
    n.door->patience = Millis(15000);  // five doors at once on a loaded machine
    nodes.push_back(std::move(n));
  }
  return nodes;
}

std::vector<std::string> door32_args(const DoorProcess& door) {
  return {"--door32=" + door.node_dir() + "/"};
}

// Every node types its key before any is waited for, so the doors act at the same moment.
void all_type(std::vector<Node>& nodes, const std::string& keys) {
  for (Node& n : nodes) n.door->type(keys);
}
void all_wait_for(std::vector<Node>& nodes, const std::string& text) {
  for (Node& n : nodes) ASSERT_TRUE(n.door->wait_for(text)) << n.door->dump();
}

// What the game directory holds when the five callers arrive.
enum class Before {
  kNothing,    // a new installation: no players file, no hall of fame
  kLastMonth,  // last month's players and hall of fame; one of the five played then
};

void PrintTo(Before b, std::ostream* os) {
  *os << (b == Before::kNothing ? "FreshGameDirectory" : "FirstCallsOfANewMonth");
}

testing::PlayerRecord old_record(const std::string& name, int money, int best) {
  return testing::played(name, best, money, 4, testing::day_last_month());
}

// Last month's list: its top three move to "last month" with the first game that ends this
// month; the all-time best stays out of reach.
Hall last_months_hall() {
  const LocalDate d = testing::day_last_month();
  Hall h{};
  h[1] = dated("Old Timer", 3000, d);
  h[2] = dated("Alice Ames", 2500, d);
  h[3] = dated("Night Owl", 120, d);
  h[4] = dated("Fourth Place", 80, d);
  h[14] = dated("Legend", 5000, {d.year - 2, 7, 4});
  return h;
}

class Nodes : public ::testing::TestWithParam<Before> {};

TEST_P(Nodes, FiveCallersAtOnceOnOneGameDirectoryLoseNothing) {
  const Before before = GetParam();
  testing::TempDir game;
  std::vector<Node> nodes = make_nodes(game.path());
  testing::write_file(game.file("ZANDO.CFG"), "bbs_name = " + kBbs + "\n");
  if (before == Before::kLastMonth) {
    testing::write_file(game.file("players.dat"),
                        testing::encode_player_file({old_record("Old Timer", 3000, 3000),
                                                     old_record("Alice Ames", 500, 2500)}));
    testing::write_file(game.file("zandohi.DAT"), encode_hall(last_months_hall()));
  }
  for (Node& n : nodes) {
    ASSERT_EQ(n.door->error(), "");
    n.door->write_node_file("DOOR32.SYS", door32_sys(2, std::to_string(n.door->socket_fd()),
                                                     "Example BBS", n.name + " Sr", n.name, 60));
  }
  for (Node& n : nodes) ASSERT_TRUE(n.door->start(door32_args(*n.door))) << n.door->error();

  // All five leave the title screen together and take their records at the same moment: on a
  // players file that does not exist yet, or, in a new month, while the one returning caller
  // may be freeing last month's records.
  for (Node& n : nodes) ASSERT_NO_FATAL_FAILURE(n.door->pick_mode()) << n.name;
  for (Node& n : nodes) n.door->leave_title();
  for (Node& n : nodes) {
    ASSERT_TRUE(n.door->wait_until([](const Rows& r) {
      return at_prompt(r) || shows(r, testing::kGreetingPrompt);
    })) << n.door->dump();
    const Rows r = n.door->screen();
    const bool returning = before == Before::kLastMonth && n.name == "Alice Ames";
    EXPECT_EQ(shows(r, testing::kGreetingPrompt), returning) << n.door->dump();
    if (returning) {
      // A new month starts her again from the starting money.
      EXPECT_EQ(row_of(r, 1), "Welcome back Alice Ames!") << n.door->dump();
      EXPECT_EQ(row_of(r, 2), "You have 10 turns and $100") << n.door->dump();
      n.door->type("\r");
      ASSERT_TRUE(n.door->wait_until(at_prompt)) << n.door->dump();
    }
    const Status s = status_of(n.door->screen());
    EXPECT_EQ(s.money, 100) << n.door->dump();
    EXPECT_EQ(s.turns_left, 10) << n.door->dump();
  }

  for (std::size_t i = 0; i < kNodes; ++i) {
    DealResult r;
    const DealPlan plan{static_cast<int>(5 + 5 * i), i % 2 ? Double::kInHold : Double::kNone};
    ASSERT_NO_FATAL_FAILURE(play_deal(*nodes[i].door, plan, r)) << nodes[i].name;
    nodes[i].money = r.money;
  }

  // Quitting saves the record and reads the list (rolling the month over); the key after the
  // final score enters the score and rewrites the bulletin. All five at the same moment.
  all_type(nodes, "q");
  ASSERT_NO_FATAL_FAILURE(all_wait_for(nodes, "Do you really want to quit? [Y/N]"));
  all_type(nodes, "y");
  ASSERT_NO_FATAL_FAILURE(all_wait_for(nodes, "Press your favorite key to see the Hall of Fame."));
  for (Node& n : nodes) {
    EXPECT_TRUE(shows(n.door->screen(), "You have qualified for the Hall of Fame."))
        << n.door->dump();
  }
  all_type(nodes, "x");
  ASSERT_NO_FATAL_FAILURE(
      all_wait_for(nodes, "Press your favorite key to return to " + kBbs + "."));
  for (Node& n : nodes) {
    const std::string mine = right(n.name, 40);
    const Rows r = n.door->screen();
    const bool marked = std::any_of(r.begin(), r.end(), [&](const std::string& row) {
      return row.starts_with(mine) && row.ends_with(" <--");
    });
    EXPECT_TRUE(marked) << n.name << "'s own entry is marked\n" << n.door->dump();
  }
  all_type(nodes, "x");
  for (Node& n : nodes) {
    EXPECT_EQ(n.door->wait_exit(Millis(15000)), 0) << n.door->dump();
    EXPECT_EQ(n.door->door_stderr(), "") << n.name;
  }

  // Every caller's record, with the money the caller's own screen showed last. Last month's
  // other caller is either freed with the month's first returning caller or untouched.
  const auto records = testing::decode_player_file(testing::read_file(game.file("players.dat")));
  ASSERT_EQ(records.size(), 50u);
  const LocalDate d = local_today();
  for (const Node& n : nodes) {
    const testing::PlayerRecord* rec = testing::find_player(records, n.name);
    ASSERT_NE(rec, nullptr) << n.name << " is missing from players.dat";
    EXPECT_EQ(rec->money, n.money) << n.name;
    EXPECT_EQ(rec->turns, 1) << n.name;
    EXPECT_EQ(rec->best, n.money) << n.name;
    EXPECT_EQ(rec->month, d.month) << n.name;
    EXPECT_EQ(rec->day, d.day) << n.name;
  }
  long others = 0;
  for (const testing::PlayerRecord& r : records) {
    if (r.name == "nobody" || testing::find_player(records, r.name) != &r) continue;
    if (std::none_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.name == r.name; })) {
      ++others;
      EXPECT_EQ(r.name, "Old Timer");
      EXPECT_EQ(r.money, 3000);
    }
  }
  EXPECT_LE(others, before == Before::kLastMonth ? 1 : 0);
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const testing::PlayerRecord& r) { return r.name != "nobody"; }),
            static_cast<long>(kNodes) + others)
      << "one record per caller";

  // This month's list holds all five in rank order (equal scores in either order). In a new
  // month last month's top three moved down once, and the all-time best stayed; otherwise
  // the best of the five is the all-time best. The bulletin is made from exactly that list.
  const std::string data = testing::read_file(game.file("zandohi.DAT"));
  ASSERT_EQ(data.size(), 714u);
  const Hall hall = decode_hall(data);
  std::vector<std::pair<int, std::string>> want, got;
  for (const Node& n : nodes) want.emplace_back(n.money, n.name);
  for (std::size_t i = 1; i <= 10; ++i) {
    if (hall[i].score <= 0) continue;
    got.emplace_back(hall[i].score, hall[i].name);
    if (i > 1) {
      EXPECT_LE(hall[i].score, hall[i - 1].score) << "slot " << i << " above " << i - 1;
    }
    EXPECT_EQ(date_text(hall[i]), date_text(dated("", 0, d))) << hall[i].name;
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  if (before == Before::kLastMonth) {
    const Hall old = last_months_hall();
    for (std::size_t i = 11; i <= 14; ++i) {
      const HofEntry& o = old[i == 14 ? 14 : i - 10];
      EXPECT_EQ(hall[i].name, o.name) << "slot " << i;
      EXPECT_EQ(hall[i].score, o.score) << "slot " << i;
      EXPECT_EQ(date_text(hall[i]), date_text(o)) << "slot " << i;
    }
  } else {
    const int top = std::max_element(want.begin(), want.end())->first;
    EXPECT_EQ(hall[14].score, top);
    EXPECT_TRUE(std::any_of(want.begin(), want.end(), [&](const auto& w) {
      return w.first == top && w.second == hall[14].name;
    })) << hall[14].name;
    for (std::size_t i = 11; i <= 13; ++i) EXPECT_LE(hall[i].score, 0);
  }
  EXPECT_EQ(testing::read_file(game.file("zandohi.TXT")), bulletin_of(hall, kBbs));
}

INSTANTIATE_TEST_SUITE_P(Arrivals, Nodes, ::testing::Values(Before::kNothing, Before::kLastMonth),
                         [](const ::testing::TestParamInfo<Before>& i) {
                           return std::string(i.param == Before::kNothing
                                                  ? "FreshGameDirectory"
                                                  : "FirstCallsOfANewMonth");
                         });

// Five nodes started without their drop files fail at the same moment; the BBS hangs each up
// once its report is written. Each leaves exactly one whole five-line entry in the error log of
// the working directory they share.
TEST(NodesStartUp, ErrorsOfFiveNodesAtOnceEachLeaveOneWholeEntry) {
  testing::TempDir game;
  std::vector<Node> nodes = make_nodes(game.path());
  for (Node& n : nodes) ASSERT_TRUE(n.door->start(door32_args(*n.door))) << n.door->error();
  const std::string log_path = game.file("zandodor.ERR");
  auto entries = [&] {
    const std::string log = testing::read_file(log_path);
    std::size_t count = 0;
    for (std::size_t at = log.find("Zando Door\r\n"); at != std::string::npos;
         at = log.find("Zando Door\r\n", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(nodes[0].door->wait_until([&] { return entries() >= kNodes; }, Millis(15000)))
      << testing::read_file(log_path);
  for (Node& n : nodes) n.door->send_signal(SIGHUP);
  for (Node& n : nodes) {
    EXPECT_EQ(n.door->wait_exit(Millis(8000)), 255) << n.name;
    EXPECT_EQ(n.door->received(), "") << n.name;
  }

  const std::string log = testing::read_file(log_path);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF at the end of the log";
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 5 * kNodes) << log;
  std::vector<std::string> messages;
  for (std::size_t e = 0; e < kNodes; ++e) {
    const std::string* l = &lines[5 * e];
    EXPECT_EQ(l[0], "Zando Door") << log;
    EXPECT_TRUE(l[1].starts_with("Abnormal termination of program at ")) << log;
    EXPECT_EQ(l[2], "ERROR 4") << log;
    messages.push_back(l[3]);
    EXPECT_EQ(l[4], "") << log;
  }
  std::vector<std::string> expected;
  for (const Node& n : nodes) {
    expected.push_back("Unable to find " + n.door->node_dir() +
                       "/door32.sys.  Check implementation or notify Sysop.");
  }
  std::sort(messages.begin(), messages.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(messages, expected);
}

// The first child of a process (the door a wrapper started), or -1.
pid_t child_of(pid_t pid) {
  const std::string p = std::to_string(pid);
  const std::string kids = testing::read_file("/proc/" + p + "/task/" + p + "/children");
  return kids.empty() ? -1 : static_cast<pid_t>(std::atoi(kids.c_str()));
}

// A node held up for a moment just after its first look for the error log (a loaded machine, a
// slow share), while another node writes the log's first entry, must add its own entry after
// that one and never start the log afresh over it. strace holds the first node inside that
// open for two seconds.
TEST(NodesStartUp, ANodeHeldUpAtItsFirstLookForTheLogKeepsTheEntryWrittenMeanwhile) {
  // strace must be there, may trace here, and must know how to delay a call.
  if (std::system("strace -qq -o /dev/null -e inject=openat:delay_exit=1:when=1 true "
                  "> /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no strace that can delay a system call here";
  }
  testing::TempDir game;
  const std::string trace = game.file(".strace");
  std::vector<Node> nodes = make_nodes(game.path(), 2, [&](std::size_t i, DoorProcess::Options& o) {
    if (i != 0) return;
    o.wrapper = testing::under_strace({"-f", "-qq", "-o", trace, "-P", "zandodor.ERR", "-P",
                                       game.file("zandodor.ERR"), "-e", "trace=openat", "-e",
                                       "inject=openat:delay_exit=2000000:when=1", "--"});
  });
  const std::string log_path = game.file("zandodor.ERR");
  auto mentions = [&](const Node& n) {
    return testing::read_file(log_path).find(n.door->node_dir() + "/door32.sys.") !=
           std::string::npos;
  };

  Node& slow = nodes[0];
  Node& quick = nodes[1];
  ASSERT_TRUE(slow.door->start(door32_args(*slow.door))) << slow.door->error();
  ASSERT_TRUE(slow.door->wait_until(
      [&] { return testing::read_file(trace).find("zandodor.ERR") != std::string::npos; },
      Millis(15000)))
      << "the held-up node never opened its log\n"
      << testing::read_file(trace);
  ASSERT_TRUE(quick.door->start(door32_args(*quick.door))) << quick.door->error();
  ASSERT_TRUE(quick.door->wait_until([&] { return mentions(quick); }, Millis(10000)))
      << testing::read_file(log_path);
  EXPECT_TRUE(slow.door->wait_until([&] { return mentions(slow); }, Millis(10000)))
      << testing::read_file(log_path);

  quick.door->send_signal(SIGHUP);
  if (pid_t door = child_of(slow.door->pid()); door > 0) kill(door, SIGHUP);
  EXPECT_EQ(quick.door->wait_exit(), 255);
  EXPECT_EQ(slow.door->wait_exit(Millis(10000)), 255);
  const std::string log = testing::read_file(log_path);
  EXPECT_TRUE(mentions(quick)) << "the entry written meanwhile is gone:\n" << log;
  EXPECT_TRUE(mentions(slow)) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10) << log;
}

}  // namespace
}  // namespace zando::e2e
