// The commands a sysop runs from a shell in the door's directory: --version and --help, and the
// maintenance commands over a game directory laid out as fixtures (a players file and a hall
// of fame in the stored formats): the players table, removing one player, a new month, the
// bulletin. Each must take the lock a node's save takes, refuse a damaged file without
// touching either data file, and leave a file it only reads byte for byte as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "kit/files.h"
#include "platform/lock_file.h"
#include "platform/replace_file.h"

namespace zando::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBbs = "Harbour Lights";

// The door run from a shell: its own copy of the program in a game directory (so that
// zandohi.DAT is the fixture's), standard input empty, both output streams kept.
class Command {
 public:
  Command(const std::string& dir, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      setsid();  // no terminal: a shell script or cron job
      std::vector<char*> argv;
      std::string program = dir + "/zando";
      argv.push_back(program.data());
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }
  ~Command() {
    if (pid_ > 0 && exit_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Still running after `wait` (reading its output meanwhile)?
  bool running_after(std::chrono::milliseconds wait) {
    drain(wait);
    return exit_ < 0 && !reaped();
  }
  // The exit code, or -1 when it has not ended within the time-out.
  int finish(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    const auto deadline = Clock::now() + timeout;
    while (exit_ < 0 && Clock::now() < deadline) {
      drain(std::chrono::milliseconds(50));
      reaped();
    }
    drain(std::chrono::milliseconds(0));
    return exit_;
  }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool reaped() {
    if (exit_ >= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  void drain(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    do {
      pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (poll(p, 2, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
      }
    } while (Clock::now() < deadline);
  }

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  int exit_ = -1;
  std::string out_, err_;
};

// A game directory as a sysop has it after some weeks: the program, ZANDO.CFG, players.dat
// with callers of today, of earlier days and free records between them, and a hall of fame
// with this month's entries, last month's top three and an all-time best.
class DoorDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(ZANDO_BINARY, dir_.file("zando"));
    fs::permissions(dir_.file("zando"), fs::perms::owner_all);
    write_file(dir_.file("ZANDO.CFG"), "bbs_name = " + kBbs + "\r\n");
    const LocalDate t = local_today();
    const LocalDate earlier = t.day > 1 ? LocalDate{t.year, t.month, t.day - 1}
                                        : LocalDate{t.year, t.month == 1 ? 12 : t.month - 1, 28};
    players_.resize(50);
    players_[0] = played("JOHN SMITH", 250, 180, 4, t);
    players_[1] = played("Jane Doe", 90, 40, 10, earlier);  // her 10 turns were yesterday's
    players_[3] = played("Esc\x1b[2JMallory", 100, 100, 1, t);
    players_[2].year = static_cast<uint16_t>(t.year);  // a free record keeps its date
    players_[2].month = 1;
    players_[2].day = 1;
    write_players(players_);

    hall_ = testing::seasoned_hall(
        {{"JOHN SMITH", 250}, {"Jane Doe", 120}, {"KIM LEE", 110}, {"AL BUNDY", 101}});
    write_file(dir_.file("zandohi.DAT"), encode_hall(hall_));
  }

  void write_players(const std::vector<PlayerRecord>& p) {
    write_file(dir_.file("players.dat"), encode_player_file(p));
  }
  std::string players_bytes() const { return read_file(dir_.file("players.dat")); }
  std::string hall_bytes() const { return read_file(dir_.file("zandohi.DAT")); }
  std::string dir() const { return dir_.path(); }

  TempDir dir_;
  std::vector<PlayerRecord> players_;
  Hall hall_{};
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string iso(const PlayerRecord& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

TEST_F(DoorDirectory, PlayersListsEveryRecordInUseAndChangesNothing) {
  const std::string before = players_bytes();
  Command c(dir(), {"--players"});
  ASSERT_EQ(c.finish(), 0) << c.err();
  EXPECT_EQ(c.err(), "");
  const std::vector<std::string> rows = lines_of(c.out());
  ASSERT_EQ(rows.size(), 5u) << c.out();
  EXPECT_EQ(rows[0], "Name                            Money  Today       Best  Last played");
  // Name, money, turns used today (none for a record of another day), best, last day played.
  EXPECT_EQ(rows[1],
            "JOHN SMITH                        180      4        250  " + iso(players_[0]));
  EXPECT_EQ(rows[2],
            "Jane Doe                           40      0         90  " + iso(players_[1]));
  // A name can never send the sysop's terminal a control sequence.
  EXPECT_EQ(rows[3],
            "Esc?[2JMallory                    100      1        100  " + iso(players_[3]));
  EXPECT_EQ(rows[4], "3 of 50 records in use.");
  EXPECT_EQ(players_bytes(), before);
}

TEST_F(DoorDirectory, RemovePlayerFreesOnlyThatRecord) {
  Command c(dir(), {"--remove-player=JOHN SMITH"});
  ASSERT_EQ(c.finish(), 0) << c.err();
  EXPECT_EQ(c.out(), "Removed \"JOHN SMITH\" from players.dat.\n");
  std::vector<PlayerRecord> want = players_;
  want[0] = PlayerRecord{};
  want[0].year = players_[0].year;
  want[0].month = players_[0].month;
  want[0].day = players_[0].day;
  EXPECT_EQ(players_bytes(), encode_player_file(want));

  // Names match exactly, as the door matches a caller's name.
  const std::string before = players_bytes();
  for (const char* name : {"jane doe", "JOHN SMITH", "Jane_Doe"}) {
    Command again(dir(), {std::string("--remove-player=") + name});
    EXPECT_EQ(again.finish(), 2) << name;
    EXPECT_NE(again.err().find("no player named"), std::string::npos) << again.err();
    EXPECT_EQ(players_bytes(), before) << name;
  }
}

TEST_F(DoorDirectory, HallOfFamePrintsTheBulletinAGameWouldWrite) {
  const std::string before = hall_bytes();
  Command c(dir(), {"--hall-of-fame"});
  ASSERT_EQ(c.finish(), 0) << c.err();
  EXPECT_EQ(c.out(), bulletin_of(hall_, kBbs));
  EXPECT_EQ(hall_bytes(), before);
  EXPECT_FALSE(fs::exists(dir_.file("zandohi.TXT")));
}

// --force: a new period now, whatever the dates (the fixture's month has begun).
TEST_F(DoorDirectory, NewMonthForcedFreesThePlayersAndThisMonthsListKeepingTheAllTimeBest) {
  testing::RenamesInto renames(dir());
  Command c(dir(), {"--new-month", "--force"});
  ASSERT_EQ(c.finish(), 0) << c.err();
  EXPECT_EQ(c.err(), "");
  // The bulletin follows the list it shows, as after a game.
  EXPECT_EQ(renames.names(),
            (std::vector<std::string>{"players.dat", "zandohi.DAT", "zandohi.TXT"}));

  std::vector<PlayerRecord> players = decode_player_file(players_bytes());
  ASSERT_EQ(players.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(players[i].name, "nobody");
    EXPECT_EQ(players[i].money, 0);
    EXPECT_EQ(players[i].best, 0);
    EXPECT_EQ(players[i].turns, 0);
    EXPECT_EQ(iso(players[i]), iso(players_[i])) << "the dates stay";
  }

  // This month's top three become last month's; the all-time best stays.
  Hall want{};
  want[11] = hall_[1];
  want[12] = hall_[2];
  want[13] = hall_[3];
  want[14] = hall_[14];
  const Hall got = decode_hall(hall_bytes());
  ASSERT_EQ(hall_bytes().size(), 714u);
  for (std::size_t i = 1; i <= 14; ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << "slot " << i;
    EXPECT_EQ(got[i].score, want[i].score) << "slot " << i;
  }
  EXPECT_EQ(read_file(dir_.file("zandohi.TXT")), bulletin_of(want, kBbs));

  // Forced again: this month's list is empty, so last month's stays as it is.
  const std::string hall_after = hall_bytes();
  Command again(dir(), {"--new-month", "--force"});
  ASSERT_EQ(again.finish(), 0) << again.err();
  EXPECT_EQ(hall_bytes(), hall_after);
}

// The fixture's month has begun (this month's list has entries, callers played today): a new
// month now would make this month's leader last month's, lose last month's top three and free
// the records of this month. It changes nothing, as the first caller of the day would not.
TEST_F(DoorDirectory, NewMonthInAMonthThatHasBegunChangesNothing) {
  const std::string players = players_bytes(), hall = hall_bytes();
  {
    // The same directory with a list of last month: the month's first game would roll it over,
    // and the callers of this month keep their records.
    const LocalDate t = local_today();
    Hall last_month = hall_;
    for (int i = 1; i <= 4; ++i) last_month[i].month = t.month == 1 ? 12 : t.month - 1;
    write_file(dir_.file("zandohi.DAT"), encode_hall(last_month));
    testing::RenamesInto renames(dir());
    Command first(dir(), {"--new-month"});
    ASSERT_EQ(first.finish(), 0) << first.err();
    EXPECT_EQ(renames.names(), (std::vector<std::string>{"zandohi.DAT", "zandohi.TXT"}));
    EXPECT_EQ(players_bytes(), players);
    const Hall got = decode_hall(hall_bytes());
    EXPECT_EQ(got[1].score, 0);
    EXPECT_EQ(got[11].name, "JOHN SMITH");
    EXPECT_EQ(got[12].name, "Jane Doe");
    EXPECT_EQ(got[13].name, "KIM LEE");
    const std::string rolled = hall_bytes(), bulletin = read_file(dir_.file("zandohi.TXT"));
    Command again(dir(), {"--new-month"});
    ASSERT_EQ(again.finish(), 0) << again.err();
    EXPECT_EQ(hall_bytes(), rolled);
    EXPECT_EQ(read_file(dir_.file("zandohi.TXT")), bulletin);
    write_file(dir_.file("zandohi.DAT"), hall);
    fs::remove(dir_.file("zandohi.TXT"));
  }
  Command c(dir(), {"--new-month"});
  ASSERT_EQ(c.finish(), 0) << c.err();
  EXPECT_EQ(c.err(), "");
  EXPECT_NE(c.out().find("already belongs to this month: nothing was changed"), std::string::npos)
      << c.out();
  EXPECT_EQ(players_bytes(), players);
  EXPECT_EQ(hall_bytes(), hall);
  EXPECT_FALSE(fs::exists(dir_.file("zandohi.TXT")));
}

// A call on a node in this game directory, as the BBS starts it there.
DoorProcess::Options node_of(const std::string& game_dir, const std::string& node) {
  DoorProcess::Options o = door_options(DoorLine::kPty);
  o.game_dir = game_dir;
  o.node_name = node;
  o.work_in_game_dir = true;
  return o;
}

// A command that would change the record of a caller who is playing would be undone by that
// call's next save: it is refused at once with its own exit code, names the caller and changes
// nothing; a command for another caller's record goes through.
TEST_F(DoorDirectory, ACommandIsRefusedWhileACallerItWouldChangeIsPlaying) {
  DoorProcess call(node_of(dir(), "node1"));
  call.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  ASSERT_TRUE(call.start({"/S" + call.node_dir() + "/"})) << call.error();
  ASSERT_NO_FATAL_FAILURE(call.reach_prompt());
  EXPECT_EQ(call.status().money, 180);

  const LocalDate t = local_today();
  Hall last_month = hall_;  // a list of last month, which a new month would roll over
  for (int i = 1; i <= 4; ++i) last_month[i].month = t.month == 1 ? 12 : t.month - 1;
  struct Case {
    std::vector<std::string> args;
    const Hall* hall;
  };
  for (const Case& k :
       {Case{{"--remove-player=JOHN SMITH"}, &hall_}, Case{{"--new-month"}, &last_month},
        Case{{"--new-month", "--force"}, &hall_}}) {
    SCOPED_TRACE(k.args[0]);
    write_file(dir_.file("zandohi.DAT"), encode_hall(*k.hall));
    const std::string players = players_bytes(), hall = hall_bytes();
    const auto started = Clock::now();
    Command c(dir(), k.args);
    EXPECT_EQ(c.finish(), 75) << c.out() << c.err();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3)) << "refused at once";
    EXPECT_NE(c.err().find("\"JOHN SMITH\" is playing on a node now; nothing was changed"),
              std::string::npos)
        << c.err();
    EXPECT_EQ(c.out(), "");
    EXPECT_EQ(players_bytes(), players);
    EXPECT_EQ(hall_bytes(), hall);
    EXPECT_FALSE(fs::exists(dir_.file("zandohi.TXT")));
  }
  write_file(dir_.file("zandohi.DAT"), encode_hall(hall_));

  Command other(dir(), {"--remove-player=Jane Doe"});
  EXPECT_EQ(other.finish(), 0) << other.err();

  // The call goes on and saves into the record it has.
  ASSERT_NO_FATAL_FAILURE(call.place_bet(10));
  ASSERT_NO_FATAL_FAILURE(call.deal());
  ASSERT_NO_FATAL_FAILURE(call.draw());
  const int money = call.status().money;
  call.hang_up();
  EXPECT_EQ(call.wait_exit(Millis(10000)), 0);
  const std::vector<PlayerRecord> now = decode_player_file(players_bytes());
  ASSERT_EQ(now.size(), 50u);
  EXPECT_EQ(now[0].name, "JOHN SMITH");
  EXPECT_EQ(now[0].money, money);
  EXPECT_EQ(now[0].turns, 5);
  EXPECT_EQ(now[1].name, "nobody");
}

// A command runs for milliseconds, but holds the names it changes all that time (here it waits
// for a node's save): a call under such a name waits for it, is never told it is playing
// elsewhere, and then finds the record as the command left it.
TEST_F(DoorDirectory, ACallWaitsForACommandThatHoldsItsName) {
  platform::FileLock node;
  ASSERT_EQ(node.acquire(dir_.file("players.dat.lock"), 1000), 0);
  Command c(dir(), {"--remove-player=Jane Doe"});
  ASSERT_TRUE(c.running_after(std::chrono::milliseconds(300))) << c.out() << c.err();

  DoorProcess call(node_of(dir(), "node1"));
  call.write_node_file("DOOR.SYS", door_sys("Jane Doe"));
  ASSERT_TRUE(call.start({"/S" + call.node_dir() + "/"})) << call.error();
  ASSERT_TRUE(call.wait_for("pick a display mode")) << call.dump();
  call.type("1");
  ASSERT_TRUE(call.wait_for("to begin")) << call.dump();
  const std::size_t from = call.mark();
  call.type("\r");
  EXPECT_FALSE(call.wait_for_bytes("Enter your move:", from, Millis(700))) << call.dump();
  EXPECT_TRUE(call.running());

  node.release();
  ASSERT_EQ(c.finish(), 0) << c.err();
  // Jane's record was freed before her call read it: she starts afresh, without a greeting.
  ASSERT_TRUE(call.wait_for("Enter your move:")) << call.dump();
  EXPECT_EQ(call.received().find("already playing"), std::string::npos) << call.dump();
  EXPECT_EQ(call.received().find("Welcome back"), std::string::npos) << call.dump();
  EXPECT_EQ(call.status().money, 100);
  call.hang_up();
  EXPECT_EQ(call.wait_exit(Millis(10000)), 0);
}

TEST_F(DoorDirectory, ADamagedFileIsRefusedAndNoFileIsChanged) {
  struct Case {
    const char* file;
    int size;
  };
  const std::string players = players_bytes(), hall = hall_bytes();
  for (const Case& k : {Case{"players.dat", 13549}, Case{"players.dat", 13551},
                        Case{"zandohi.DAT", 713}, Case{"zandohi.DAT", 715}}) {
    for (const char* command :
         {"--players", "--remove-player=Jane Doe", "--new-month", "--hall-of-fame"}) {
      const bool players_damaged = std::string(k.file) == "players.dat";
      const bool reads_it = players_damaged ? std::string(command) != "--hall-of-fame"
                                            : std::string(command) == "--new-month" ||
                                                  std::string(command) == "--hall-of-fame";
      if (!reads_it) continue;
      SCOPED_TRACE(std::string(command) + " with " + k.file + " of " + std::to_string(k.size));
      std::string damaged = players_damaged ? players : hall;
      damaged.resize(static_cast<std::size_t>(k.size), 'x');
      write_file(dir_.file(k.file), damaged);
      Command c(dir(), {command});
      EXPECT_EQ(c.finish(), 100);
      EXPECT_NE(
          c.err().find(std::string(k.file) + " is damaged (" + std::to_string(k.size) + " bytes"),
          std::string::npos)
          << c.err();
      EXPECT_EQ(c.out(), "");
      EXPECT_EQ(read_file(dir_.file(k.file)), damaged);
      EXPECT_EQ(players_damaged ? hall_bytes() : players_bytes(), players_damaged ? hall : players);
      EXPECT_FALSE(fs::exists(dir_.file("zandohi.TXT")));
      write_file(dir_.file("players.dat"), players);
      write_file(dir_.file("zandohi.DAT"), hall);
    }
  }
}

// Another node is in the middle of a save: the command waits for its lock, then works on the
// file as that node left it, so neither change is lost.
TEST_F(DoorDirectory, RemovePlayerWaitsForANodeThatHoldsTheLock) {
  platform::FileLock node;
  ASSERT_EQ(node.acquire(dir_.file("players.dat.lock"), 1000), 0);
  Command c(dir(), {"--remove-player=Jane Doe"});
  EXPECT_TRUE(c.running_after(std::chrono::milliseconds(700))) << c.out() << c.err();
  std::vector<PlayerRecord> saved = players_;
  saved[5] = played("NEW CALLER", 0, 100, 1, local_today());
  ASSERT_EQ(platform::replace_file(dir_.file("players.dat"), encode_player_file(saved)), 0);
  node.release();
  ASSERT_EQ(c.finish(), 0) << c.err();
  const std::vector<PlayerRecord> now = decode_player_file(players_bytes());
  ASSERT_EQ(now.size(), 50u);
  EXPECT_EQ(now[5].name, "NEW CALLER");
  EXPECT_EQ(now[1].name, "nobody");
  EXPECT_EQ(now[0].name, "JOHN SMITH");
}

TEST_F(DoorDirectory, AMaintenanceCommandStandsAlone) {
  const std::string players = players_bytes();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--players", "/S"},
                                               {"/S", "--new-month"},
                                               {"--remove-player="},
                                               {"--remove-player=nobody"}}) {
    Command c(dir(), args);
    EXPECT_EQ(c.finish(), 255) << args[0];
    EXPECT_NE(c.err(), "") << args[0];
    EXPECT_EQ(players_bytes(), players);
  }
  EXPECT_FALSE(fs::exists(dir_.file("zandodor.ERR")));
}

TEST_F(DoorDirectory, VersionIsOneLineAndHelpFitsSeventyNineColumns) {
  Command v(dir(), {"--version"});
  EXPECT_EQ(v.finish(), 0);
  EXPECT_EQ(v.out(), "Zando Door version 1.9a\n");

  Command h(dir(), {"--help"});
  EXPECT_EQ(h.finish(), 0);
  for (const std::string& line : lines_of(h.out())) {
    EXPECT_LE(line.size(), 79u) << line;
  }
  for (const char* named :
       {"Drop file", "Settings:", "The caller's line:", "Maintenance", "--door32[=path]",
        "--socket=FD", "--telnet", "--utf8", "--help", "--version", "--players",
        "--remove-player=NAME", "--new-month", "--hall-of-fame", "F-", "F+", "F@", "A+"}) {
    EXPECT_NE(h.out().find(named), std::string::npos) << named;
  }
  // A forced new month, and the code of a command refused while a caller plays.
  for (const char* named : {"--new-month --force", "exit code 75"}) {
    EXPECT_NE(h.out().find(named), std::string::npos) << named;
  }
}

}  // namespace
}  // namespace zando::e2e
