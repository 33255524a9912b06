// Lock files between processes: a lock taken in turn goes to the nodes in the order they asked
// for it, a node killed in the queue holds up no one, a wait gives up only when the queue stops
// moving, and the whole-file lock still keeps out (and waits for) a program that does not queue.
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/files.h"

namespace zando::platform {
namespace {

using std::chrono::milliseconds;

// Runs `body` in a child process, which leaves with its result as exit code.
pid_t spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The exit code of a child, or 1000 + the signal that ended it.
int reap(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class LockInTurn : public ::testing::Test {
 protected:
  std::string lock() const { return dir.file("data.lock"); }
  std::string queue() const { return dir.file("data.queue"); }

  // Starts a node that takes the lock in turn (waiting at most `stall_ms` for the queue to
  // move), writes its number to the pipe once it has the lock, holds it `hold_ms` and ends with
  // the acquisition's result; returns once the node has its place in the queue.
  pid_t join(int number, int stall_ms = 10000, int hold_ms = 0) {
    const uint64_t before = tickets_drawn(queue());
    pid_t pid = spawn([&] {
      FileLock l;
      const uint16_t rc = l.acquire_in_turn(lock(), queue(), stall_ms);
      if (rc == 0) {
        const char b = static_cast<char>('0' + number);
        (void)!write(order[1], &b, 1);
        std::this_thread::sleep_for(milliseconds(hold_ms));
      }
      return static_cast<int>(rc);
    });
    while (tickets_drawn(queue()) == before) std::this_thread::sleep_for(milliseconds(1));
    return pid;
  }

  // Starts a node that takes the lock in turn and holds it until let_go(); returns once it
  // has the lock. (The test itself holds no lock: a child would inherit it.)
  pid_t hold() {
    EXPECT_EQ(pipe(go), 0);
    int had[2];
    EXPECT_EQ(pipe(had), 0);
    pid_t pid = spawn([&] {
      FileLock l;
      const uint16_t rc = l.acquire_in_turn(lock(), queue(), 10000);
      (void)!write(had[1], "h", 1);
      char b;
      (void)!read(go[0], &b, 1);
      return static_cast<int>(rc);
    });
    close(had[1]);
    char b = 0;
    EXPECT_EQ(read(had[0], &b, 1), 1);
    close(had[0]);
    close(go[0]);
    return pid;
  }
  void let_go(pid_t holder) {
    (void)!write(go[1], "g", 1);
    close(go[1]);
    EXPECT_EQ(reap(holder), 0);
  }

  // The numbers the nodes wrote, in the order they had the lock.
  std::string taken() {
    close(order[1]);
    order[1] = -1;
    std::string s;
    char b;
    while (read(order[0], &b, 1) == 1) s.push_back(b);
    return s;
  }

  void SetUp() override { ASSERT_EQ(pipe(order), 0); }
  void TearDown() override {
    for (int fd : order) {
      if (fd >= 0) close(fd);
    }
  }

  testing::TempDir dir;
  int order[2] = {-1, -1};
  int go[2] = {-1, -1};
};

TEST_F(LockInTurn, NodesHaveTheLockInTheOrderTheyAskedForIt) {
  const pid_t first = hold();
  std::vector<pid_t> nodes;
  for (int n = 1; n <= 6; ++n) nodes.push_back(join(n));
  let_go(first);
  for (pid_t p : nodes) EXPECT_EQ(reap(p), 0);
  EXPECT_EQ(taken(), "123456");
}

TEST_F(LockInTurn, ANodeKilledInTheQueueHoldsUpNoOne) {
  const pid_t first = hold();
  const pid_t one = join(1), two = join(2), three = join(3);
  kill(two, SIGKILL);
  EXPECT_EQ(reap(two), 1000 + SIGKILL);
  let_go(first);
  EXPECT_EQ(reap(one), 0);
  EXPECT_EQ(reap(three), 0);
  EXPECT_EQ(taken(), "13");
}

TEST_F(LockInTurn, AWaitGivesUpOnlyWhenTheQueueStopsMoving) {
  // Five nodes each hold the lock 150 ms: the last waits far longer than the 400 ms bound, but
  // the queue moves all the time.
  std::vector<pid_t> nodes;
  for (int n = 1; n <= 5; ++n) nodes.push_back(join(n, 400, 150));
  for (pid_t p : nodes) EXPECT_EQ(reap(p), 0);
  EXPECT_EQ(taken(), "12345");

  // A holder that never lets go: the node after it gives up once nothing has moved for the
  // bound, and the one after that soon after.
  const pid_t stuck = hold();
  const int64_t t0 = now_ms();
  const pid_t a = join(1, 300), b = join(2, 300);
  EXPECT_EQ(reap(a), 5);
  EXPECT_EQ(reap(b), 5);
  EXPECT_GE(now_ms() - t0, 300);
  let_go(stuck);
  EXPECT_EQ(taken(), "");
}

TEST_F(LockInTurn, TheWholeFileLockStillExcludesANodeThatDoesNotQueue) {
  // A program that waits for the lock file alone (an older door) is kept out while a node holds
  // it in turn, and keeps the next node in turn out while it holds it.
  const pid_t in_turn = hold();
  FileLock plain;
  EXPECT_EQ(plain.acquire(lock(), 50), 5);
  let_go(in_turn);
  const pid_t older = spawn([&] {
    FileLock l;
    const uint16_t rc = l.acquire(lock(), 1000);
    (void)!write(order[1], "o", 1);
    std::this_thread::sleep_for(milliseconds(300));
    return static_cast<int>(rc);
  });
  while (!plain.held()) {
    // The older program has it once a plain try fails.
    if (plain.acquire(lock(), 0) != 0) break;
    plain.release();
    std::this_thread::sleep_for(milliseconds(1));
  }
  const pid_t next = join(1);
  EXPECT_EQ(reap(older), 0);
  EXPECT_EQ(reap(next), 0);
  EXPECT_EQ(taken(), "o1");
}

}  // namespace
}  // namespace zando::platform
