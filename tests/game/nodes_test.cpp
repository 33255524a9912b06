// Several doors on one directory, as separate processes: a file held by another process in a
// conflicting sharing mode, twenty callers saved at the same moment, saves made by the node
// before in its own write, and a door killed in the middle of saving the players file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/settings.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "platform/lock_file.h"
#include "platform/replace_file.h"
#include "support/support_state.h"
#include "terminal/fileutil.h"

namespace zando {
namespace {

namespace fs = std::filesystem;

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (r >= 0) close(r);
    r = -1;
  }
  void close_write() {
    if (w >= 0) close(w);
    w = -1;
  }
  void put(uint8_t b) const { (void)!write(w, &b, 1); }
  // The next byte, or -1 at the end.
  int get() const {
    uint8_t b;
    return read(r, &b, 1) == 1 ? b : -1;
  }
};

// Runs `body` in a child process that leaves with its result as exit code and never returns
// into the test runner.
pid_t spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      code = body();
    } catch (const ProgramEnd& e) {
      code = e.code == 0 ? 249 : e.code;
    } catch (...) {
      code = 250;
    }
    _exit(code);
  }
  return pid;
}

// The exit code of a child, or 1000 + the signal that ended it.
int reap(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class Nodes : public ::testing::Test {
 protected:
  void SetUp() override {
    host.clock.time.year = 1994;
    host.clock.time.month = 3;
    host.clock.time.day = 15;
    door().ZEB_USENAME = true;
  }

  // A new caller's game start (never greeted, so no key is awaited).
 public:
  static void start_new_caller(const std::string& name) {
    door().ZEB_USERNAME = name;
    GameState& g = game();
    g.MAXTURNS = KEY_TURNS;
    g.FIRSTAMOUNT = KEY_FIRSTMONEY;
    g.TURNS = 0;
    g.ZANDO_WON = false;
    PLAYERPOINTS() = g.FIRSTAMOUNT;
    READDATA();
  }

 protected:
  std::string players_bytes() { return testing::read_file("players.dat"); }
  // Callers "Player 1" .. "Player n", each with a record; their record numbers, [k] for player k.
  static std::vector<uint8_t> callers_with_records(int n) {
    std::vector<uint8_t> record(static_cast<std::size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) {
      start_new_caller("Player " + std::to_string(k));
      record[k] = CURUSER();
    }
    return record;
  }
  // Starts a node of player k that saves `points` and `turns` (its progress, or with `end_of_call`
  // its end-of-call save) once the holder behind `go` lets go; returns once it has queued.
  pid_t queue_save(int k, uint8_t record, int32_t points, uint8_t turns, Pipe& go,
                   bool end_of_call = false) {
    door().ZEB_USERNAME = "Player " + std::to_string(k);
    CURUSER() = record;
    PLAYERPOINTS() = points;
    game().TURNS = turns;
    const std::string queue = dir.file("players.dat.queue");
    const uint64_t before = platform::tickets_drawn(queue);
    const pid_t node = spawn([end_of_call, &go] {
      go.close_write();  // the holder lets go when the test alone closes it
      if (end_of_call) {
        SAVEDATA();
      } else {
        SAVEPROGRESS();
      }
      return 0;
    });
    while (platform::tickets_drawn(queue) == before) usleep(1000);
    return node;
  }
  // Starts a process that takes the players file's lock in turn, as a saving node does, and
  // holds it until `go` is closed for writing by all; returns once it has the lock (-1 when it
  // did not get it).
  pid_t hold_players_lock(Pipe& go) {
    Pipe held;
    const pid_t holder = spawn([&] {
      held.close_read();
      go.close_write();
      platform::FileLock lock;
      const uint16_t rc =
          lock.acquire_in_turn(dir.file("players.dat.lock"), dir.file("players.dat.queue"), 10000);
      held.put(1);
      go.get();
      return static_cast<int>(rc);
    });
    held.close_write();
    go.close_read();
    return held.get() == 1 ? holder : -1;
  }
  std::set<std::string> dir_entries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
    return names;
  }

  testing::TestHost host;
  testing::TempWorkDir dir;  // every node's working directory
};

// Another process holding a file in a given mode until the object goes away.
class Holder {
 public:
  Holder(const std::string& path, uint8_t mode) {
    pid_ = spawn([&] {
      ready_.close_read();
      release_.close_write();
      DoorFile f;
      uint16_t rc = OPENFILE(f, path, 1, mode, TRESET);
      ready_.put(static_cast<uint8_t>(rc));
      release_.get();  // the end of the pipe: the test is done with us
      return 0;
    });
    ready_.close_write();
    release_.close_read();
    open_result_ = ready_.get();
  }
  ~Holder() {
    release_.close_write();
    reap(pid_);
  }
  int open_result() const { return open_result_; }

 private:
  Pipe ready_, release_;
  pid_t pid_ = -1;
  int open_result_ = -1;
};

TEST_F(Nodes, ConflictingSharingModeOfAnotherProcessGivesFiveAfterTenAttempts) {
  struct Case {
    uint8_t held, wanted;
    uint16_t result;
  };
  const Case cases[] = {
      {DENYALL + WRITEONLY, DENYNONE + READ_ONLY, BUSY},
      {DENYWRITE + READ_ONLY, DENYNONE + READ_ONLY, 0},
      {DENYWRITE + READ_ONLY, DENYWRITE + WRITEONLY, BUSY},
      {DENYREAD + READ_ONLY, DENYWRITE + READ_ONLY, BUSY},
      {DENYNONE + READ_ONLY, DENYALL + WRITEONLY, BUSY},
  };
  testing::write_file("shared.dat", "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << int{c.held} << ", wanted " << int{c.wanted});
    {
      Holder other(dir.file("shared.dat"), c.held);
      ASSERT_EQ(other.open_result(), 0);
      DoorFile f;
      int before = host.waiter.waits;
      EXPECT_EQ(OPENFILE(f, dir.file("shared.dat"), 1, c.wanted, TRESET), c.result);
      EXPECT_EQ(host.waiter.waits - before, c.result == BUSY ? IO_TRYLIM : 0);
    }
    // The other process has gone: its sharing went with it.
    DoorFile f;
    EXPECT_EQ(OPENFILE(f, dir.file("shared.dat"), 1, c.wanted, TRESET), 0);
  }
}

TEST_F(Nodes, ExistIsFalseWhileAnotherProcessDeniesReading) {
  testing::write_file("shared.dat", "data");
  {
    Holder other(dir.file("shared.dat"), DENYALL + WRITEONLY);
    ASSERT_EQ(other.open_result(), 0);
    EXPECT_FALSE(EXIST(dir.file("shared.dat")));
  }
  EXPECT_TRUE(EXIST(dir.file("shared.dat")));
}

// Twenty doors start at once, each with a new caller, and each saves its caller's game.
void run_twenty(int first, std::vector<pid_t>& pids) {
  Pipe barrier;
  for (int i = first; i < first + 20; ++i) {
    pids.push_back(spawn([&, i] {
      barrier.close_write();
      barrier.get();  // everyone goes when the test closes the barrier
      Nodes::start_new_caller("Caller " + std::to_string(i));
      game().TURNS = static_cast<uint8_t>(1 + i % 5);
      PLAYERPOINTS() = 1000 + i;
      SAVEPROGRESS();
      SAVEDATA();
      return 0;
    }));
  }
  barrier.close_write();
}

TEST_F(Nodes, TwentyDoorsSavingAtOnceLeaveTwentyRecords) {
  for (int first : {0, 20}) {  // first with no players file at all, then with one
    SCOPED_TRACE(first);
    std::vector<pid_t> pids;
    run_twenty(first, pids);
    for (pid_t p : pids) EXPECT_EQ(reap(p), 0);

    std::string bytes = players_bytes();
    ASSERT_EQ(bytes.size(), 13550u);
    PLAYERARRAY table;
    ASSERT_TRUE(decode_players(bytes, table));
    std::set<std::string> names;
    int in_use = 0;
    for (int r = 1; r <= MAXPLAYERS; ++r) {
      const PLAYER& p = table[r];
      if (p.NAME == "nobody") continue;
      ++in_use;
      names.insert(p.NAME.str());
      int i = std::stoi(p.NAME.str().substr(7));
      EXPECT_EQ(p.SCORE, 1000 + i) << p.NAME.str();
      EXPECT_EQ(p.HISCORE, 1000 + i) << p.NAME.str();
      EXPECT_EQ(p.TURNS, 1 + i % 5) << p.NAME.str();
    }
    EXPECT_EQ(in_use, first + 20);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(first + 20));
  }
  EXPECT_EQ(dir_entries(),
            (std::set<std::string>{"players.dat", "players.dat.lock", "players.dat.queue"}));
}

TEST_F(Nodes, SavesWaitingInTurnAreMadeByTheNodeBeforeInItsWriteInTheirOrder) {
  // Six callers with records; then, while another program holds the players file's lock in
  // turn, one node after another queues to save: 1, 2 and 3 their progress, 4 its end of call
  // (a save that is never left to another node), 5 and 6 their progress; 3 is killed while it
  // waits.
  const std::vector<uint8_t> record = callers_with_records(6);
  Pipe go;
  const pid_t holder = hold_players_lock(go);
  ASSERT_GT(holder, 0);
  std::vector<pid_t> nodes(7);
  for (int k = 1; k <= 6; ++k) {
    nodes[k] = queue_save(k, record[k], 2000 + k, static_cast<uint8_t>(k), go, k == 4);
  }
  kill(nodes[3], SIGKILL);
  EXPECT_EQ(reap(nodes[3]), 1000 + SIGKILL);

  testing::RenamesInto renames(dir.path());
  go.close_write();
  EXPECT_EQ(reap(holder), 0);
  for (int k : {1, 2, 4, 5, 6}) EXPECT_EQ(reap(nodes[k]), 0) << k;

  // Two writes: node 1's with node 2's save (node 3 passed over, node 4 ending the run), and
  // node 4's with those of 5 and 6.
  EXPECT_EQ(renames.names(), (std::vector<std::string>{"players.dat", "players.dat"}));
  PLAYERARRAY table;
  ASSERT_TRUE(decode_players(players_bytes(), table));
  for (int k = 1; k <= 6; ++k) {
    const PLAYER& p = table[record[k]];
    EXPECT_EQ(p.NAME.str(), "Player " + std::to_string(k));
    EXPECT_EQ(p.SCORE, k == 3 ? KEY_FIRSTMONEY : 2000 + k) << k;
    EXPECT_EQ(p.TURNS, k == 3 ? 0 : k) << k;
  }
}

TEST_F(Nodes, ASaveWhoseCarrierIsKilledBeforeItsTurnIsMadeByItsOwnNode) {
  // Node 1 queues to save its progress behind a holder and so will carry the saves queued
  // after it; node 2 queues behind node 1, and node 1 is killed while it waits. Node 2's save
  // must still be made, by node 2 itself, once the holder lets go.
  const std::vector<uint8_t> record = callers_with_records(2);
  Pipe go;
  const pid_t holder = hold_players_lock(go);
  ASSERT_GT(holder, 0);
  const pid_t one = queue_save(1, record[1], 3001, 3, go);
  const pid_t two = queue_save(2, record[2], 3002, 4, go);
  kill(one, SIGKILL);
  EXPECT_EQ(reap(one), 1000 + SIGKILL);

  go.close_write();
  EXPECT_EQ(reap(holder), 0);
  EXPECT_EQ(reap(two), 0);
  PLAYERARRAY table;
  ASSERT_TRUE(decode_players(players_bytes(), table));
  EXPECT_EQ(table[record[1]].SCORE, KEY_FIRSTMONEY);
  EXPECT_EQ(table[record[1]].TURNS, 0);
  EXPECT_EQ(table[record[2]].NAME.str(), "Player 2");
  EXPECT_EQ(table[record[2]].SCORE, 3002);
  EXPECT_EQ(table[record[2]].TURNS, 4);
}

int g_pause_fd = -1;
void pause_mid_write() {
  uint8_t b = 'P';
  (void)!write(g_pause_fd, &b, 1);
  for (;;) pause();  // killed here: the new file written beside the old one, the lock held
}

TEST_F(Nodes, DoorKilledInTheMiddleOfASaveLeavesTheOldFile) {
  start_new_caller("Alice");
  const std::string old_bytes = players_bytes();
  ASSERT_EQ(old_bytes.size(), 13550u);

  Pipe paused;
  pid_t child = spawn([&] {
    paused.close_read();
    g_pause_fd = paused.w;
    platform::set_replace_pause_hook(pause_mid_write);
    PLAYERPOINTS() = 555;
    game().TURNS = 3;
    SAVEPROGRESS();
    return 0;
  });
  paused.close_write();
  ASSERT_EQ(paused.get(), 'P');
  kill(child, SIGKILL);
  EXPECT_EQ(reap(child), 1000 + SIGKILL);

  EXPECT_EQ(players_bytes(), old_bytes);
  // The dead door's lock went with it: the next save goes through and tidies up.
  PLAYERPOINTS() = 777;
  game().TURNS = 4;
  SAVEPROGRESS();
  PLAYERARRAY table;
  ASSERT_TRUE(decode_players(players_bytes(), table));
  EXPECT_EQ(table[1].NAME.str(), "Alice");
  EXPECT_EQ(table[1].SCORE, 777);
  EXPECT_EQ(dir_entries(),
            (std::set<std::string>{"players.dat", "players.dat.lock", "players.dat.queue"}));
}

TEST_F(Nodes, KillsAtAnyMomentOfRepeatedSavesLeaveAWholeFile) {
  start_new_caller("Alice");
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE(round);
    Pipe saved;
    pid_t child = spawn([&] {
      saved.close_read();
      for (int32_t k = 1;; ++k) {
        PLAYERPOINTS() = k;
        SAVEPROGRESS();
        saved.put(1);
      }
      return 0;
    });
    saved.close_write();
    for (int n = 0; n < round; ++n) ASSERT_EQ(saved.get(), 1);
    kill(child, SIGKILL);
    EXPECT_EQ(reap(child), 1000 + SIGKILL);

    std::string bytes = players_bytes();
    ASSERT_EQ(bytes.size(), 13550u);
    PLAYERARRAY table;
    ASSERT_TRUE(decode_players(bytes, table));
    EXPECT_EQ(table[1].NAME.str(), "Alice");
    EXPECT_GE(table[1].SCORE, round);  // every save the door reported is in the file
  }
}

}  // namespace
}  // namespace zando
