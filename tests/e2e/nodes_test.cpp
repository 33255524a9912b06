// Several nodes of one BBS running the door at once on one game directory, as sysops set them
// up: every node starts the door in the game directory (so all share players.dat, zandohi.DAT
// and the bulletin) with its own DOOR32.SYS in a node directory of its own. Five new callers
// start together on a game directory that has no players file yet, each plays a deal, and all
// quit, look at the hall of fame and leave at the same moment, so that their saves and their
// hall-of-fame updates overlap. Nothing any of them did may be lost. Five nodes that cannot
// start at the same moment each leave one whole entry in the shared error log.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e/caller_play.h"
#include "e2e/e2e_support.h"
#include "kit/tmux_session.h"

namespace zando::e2e {
namespace {

using testing::local_today;
using testing::LocalDate;

const std::string kBbs = "Nodes Galore BBS";
constexpr std::size_t kNodes = 5;

struct Node {
  std::string name;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<LineCaller> caller;
  int money = 100;
};

// Five doors on one game directory, each with its own caller on a socket; not started yet.
std::vector<Node> make_nodes(const std::string& game_dir) {
  static const char* const kNames[kNodes] = {"Alice Ames", "Bob Brown", "Carol Chu", "Dan Diaz",
                                             "Eve Engel"};
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < kNodes; ++i) {
    DoorProcess::Options o = door_options(DoorLine::kSocket);
    o.game_dir = game_dir;
    o.node_name = "node" + std::to_string(i + 1);
    o.work_in_game_dir = true;
    Node n;
    n.name = kNames[i];
    n.door = std::make_unique<DoorProcess>(o);
    n.caller = std::make_unique<LineCaller>(*n.door);
    nodes.push_back(std::move(n));
  }
  return nodes;
}

std::vector<std::string> door32_args(const DoorProcess& door) {
  return {"--door32=" + door.node_dir() + "/"};
}

// Every node types its key before any is waited for, so the doors act at the same moment.
void all_type(std::vector<Node>& nodes, const std::string& keys) {
  for (Node& n : nodes) n.caller->type(keys);
}
void all_wait_for(std::vector<Node>& nodes, const std::string& text) {
  for (Node& n : nodes) ASSERT_TRUE(n.caller->wait_for(text, Millis(15000))) << n.caller->dump();
}

TEST(Nodes, FiveCallersAtOnceOnOneGameDirectoryLoseNothing) {
  testing::TempDir game;
  std::vector<Node> nodes = make_nodes(game.path());
  testing::write_file(game.file("ZANDO.CFG"), "bbs_name = " + kBbs + "\n");
  for (Node& n : nodes) {
    ASSERT_EQ(n.door->error(), "");
    n.door->write_node_file("DOOR32.SYS", door32_sys(2, std::to_string(n.door->socket_fd()),
                                                     "Example BBS", n.name + " Sr", n.name, 60));
  }
  for (Node& n : nodes) ASSERT_TRUE(n.door->start(door32_args(*n.door))) << n.door->error();

  // All five leave the title screen together: five new callers on a players file that does
  // not exist yet, each making it and taking a record at the same moment.
  ASSERT_NO_FATAL_FAILURE(all_wait_for(nodes, "pick a display mode"));
  all_type(nodes, "1");
  ASSERT_NO_FATAL_FAILURE(all_wait_for(nodes, "to begin"));
  all_type(nodes, "\r");
  for (Node& n : nodes) {
    ASSERT_TRUE(n.caller->wait_until(at_prompt, Millis(15000))) << n.caller->dump();
    const Status s = status_of(n.caller->screen());
    EXPECT_EQ(s.money, 100) << n.name << " is a new caller\n" << n.caller->dump();
    EXPECT_EQ(s.turns_left, 10) << n.caller->dump();
  }

  for (std::size_t i = 0; i < kNodes; ++i) {
    DealResult r;
    const DealPlan plan{static_cast<int>(5 + 5 * i), i % 2 ? Double::kInHold : Double::kNone};
    ASSERT_NO_FATAL_FAILURE(play_deal(*nodes[i].caller, plan, r)) << nodes[i].name;
    nodes[i].money = r.money;
  }

  // Quitting saves the record and reads the list; the key after the final score enters it.
  all_type(nodes, "q");
  ASSERT_NO_FATAL_FAILURE(all_wait_for(nodes, "Do you really want to quit? [Y/N]"));
  all_type(nodes, "y");
  ASSERT_NO_FATAL_FAILURE(all_wait_for(nodes, "Press your favorite key to see the Hall of Fame."));
  for (Node& n : nodes) {
    EXPECT_TRUE(shows(n.caller->screen(), "You have qualified for the Hall of Fame."))
        << n.caller->dump();
  }
  all_type(nodes, "x");
  ASSERT_NO_FATAL_FAILURE(
      all_wait_for(nodes, "Press your favorite key to return to " + kBbs + "."));
  for (Node& n : nodes) {
    const std::string mine = right(n.name, 40);
    const Rows r = n.caller->screen();
    const bool marked = std::any_of(r.begin(), r.end(), [&](const std::string& row) {
      return row.starts_with(mine) && row.ends_with(" <--");
    });
    EXPECT_TRUE(marked) << n.name << "'s own entry is marked\n" << n.caller->dump();
  }
  all_type(nodes, "x");
  for (Node& n : nodes) {
    EXPECT_EQ(n.door->wait_exit(Millis(15000)), 0) << n.door->dump();
    EXPECT_EQ(n.door->door_stderr(), "") << n.name;
  }

  // Every caller's record, with the money the caller's own screen showed last.
  const auto records = testing::decode_player_file(testing::read_file(game.file("players.dat")));
  ASSERT_EQ(records.size(), 50u);
  const LocalDate d = local_today();
  for (const Node& n : nodes) {
    const testing::PlayerRecord* rec = testing::find_player(records, n.name);
    ASSERT_NE(rec, nullptr) << n.name << " is missing from players.dat";
    EXPECT_EQ(rec->money, n.money) << n.name;
    EXPECT_EQ(rec->turns, 1) << n.name;
    EXPECT_EQ(rec->best, n.money) << n.name;
    EXPECT_EQ(rec->day, d.day) << n.name;
  }
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const testing::PlayerRecord& r) { return r.name != "nobody"; }),
            static_cast<long>(kNodes))
      << "one record per caller";

  // All five entries in rank order (equal scores in either order), the all-time best one of
  // the highest, and a bulletin made from exactly that list.
  const std::string data = testing::read_file(game.file("zandohi.DAT"));
  ASSERT_EQ(data.size(), 714u);
  const Hall hall = decode_hall(data);
  std::vector<std::pair<int, std::string>> want, got;
  for (const Node& n : nodes) want.emplace_back(n.money, n.name);
  for (std::size_t i = 1; i <= 10; ++i) {
    if (hall[i].score > 0) got.emplace_back(hall[i].score, hall[i].name);
    if (i > 1 && hall[i].score > 0) {
      EXPECT_LE(hall[i].score, hall[i - 1].score) << "slot " << i << " ranks above slot " << i - 1;
    }
    if (hall[i].score > 0) {
      EXPECT_EQ(date_text(hall[i]), date_text(dated("", 0, d))) << hall[i].name;
    }
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  const int top = std::max_element(want.begin(), want.end())->first;
  EXPECT_EQ(hall[14].score, top);
  EXPECT_TRUE(std::any_of(want.begin(), want.end(), [&](const auto& w) {
    return w.first == top && w.second == hall[14].name;
  })) << hall[14].name;
  for (std::size_t i = 11; i <= 13; ++i) EXPECT_LE(hall[i].score, 0);
  EXPECT_EQ(testing::read_file(game.file("zandohi.TXT")), bulletin_of(hall, kBbs));
}

// Five nodes started without their drop files fail at the same moment; the BBS hangs each up
// once its report is written. Each leaves exactly one whole five-line entry in the error log of
// the working directory they share.
TEST(Nodes, StartUpErrorsOfFiveNodesAtOnceEachLeaveOneWholeEntry) {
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

}  // namespace
}  // namespace zando::e2e
