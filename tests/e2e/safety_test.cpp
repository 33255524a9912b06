// What a caller or another local user must not be able to do through the door, tried on the
// real binary: a hang-up just after the title screen resetting a caller's money, links planted
// in a directory others can write to redirecting the door's writes, a name carrying escape
// sequences reaching other screens and the bulletin, one caller playing on two nodes at once,
// files that never end (a device, a FIFO) or are no files, and file errors that drop the caller
// without a word to anyone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kName = "JOHN SMITH";
const std::string kFilesLine = "The game's files cannot be used right now; please tell the sysop.";

// A caller with $5,000 who has used 9 of today's 10 deals.
PlayerRecord rich_caller() {
  return testing::played(kName, 9000, 5000, 9, testing::local_today());
}

DoorProcess::Options in_game_dir(const std::string& game_dir = "") {
  DoorProcess::Options o = door_options(DoorLine::kPty);
  o.work_in_game_dir = true;
  o.game_dir = game_dir;
  return o;
}

std::vector<std::string> drop_file_args(const DoorProcess& door) {
  return {"/S" + door.node_dir() + "/"};
}

// A Unix-domain socket bound at `at` (left there once closed), as a program of the BBS's user
// could leave one. Bound through the directory's descriptor, so that a game directory deeper than
// a socket address can name still takes one.
bool bind_socket(const fs::path& at) {
  const int dir = open(at.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const std::string name = "/proc/self/fd/" + std::to_string(dir) + "/" + at.filename().string();
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 && name.size() < sizeof a.sun_path;
  if (ok) {
    name.copy(a.sun_path, sizeof a.sun_path - 1);
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  if (fd >= 0) close(fd);
  close(dir);
  return ok && fs::is_socket(at);
}

// From the display-mode menu past the title screen.
void pass_title(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  door.leave_title();
}

// From the command prompt, one deal and a quit: the game qualifies for the hall of fame, which
// is saved after the next key.
void play_to_the_hall_of_fame(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  ASSERT_NO_FATAL_FAILURE(door.deal());
  ASSERT_NO_FATAL_FAILURE(door.draw());
  ASSERT_NO_FATAL_FAILURE(door.quit());
  // The hall of fame may be saved before or after this key; a door that cannot save it may
  // have ended already.
  const std::string prompt = "Press your favorite key to see the Hall of Fame.";
  ASSERT_TRUE(door.wait_until([&] {
    return door.received().find(prompt) != std::string::npos ||
           door.received().find(kFilesLine) != std::string::npos;
  })) << door.dump();
  if (door.received().find(prompt) != std::string::npos) door.type("\r");
}

// One deal and a quit, answered to the end.
void play_a_deal_and_leave(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  ASSERT_NO_FATAL_FAILURE(play_to_the_hall_of_fame(door));
  ASSERT_TRUE(door.wait_for("Press your favorite key to return to")) << door.dump();
  door.type("\r");
  ASSERT_TRUE(door.wait_for("Returning to")) << door.dump();
}

TEST(Safety, HangUpJustAfterTheTitleNeverResetsTheRecord) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  const int kTries = 24;
  for (int i = 0; i < kTries; ++i) {
    DoorProcess door(in_game_dir());
    door.write_node_file("DOOR.SYS", door_sys(kName));
    const std::string before = testing::encode_player_file({rich_caller()});
    door.write_game_file("players.dat", before);
    ASSERT_TRUE(door.start(drop_file_args(door))) << door.error();
    ASSERT_NO_FATAL_FAILURE(pass_title(door));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    const int way = i % 3;
    if (way == 0) door.send_signal(SIGHUP);
    if (way == 1) door.send_signal(SIGTERM);
    if (way == 2) door.hang_up();
    ASSERT_EQ(door.wait_exit(Millis(10000)), 0) << "try " << i;
    EXPECT_TRUE(door.read_game_file("players.dat") == before)
        << "try " << i << ": the record changed without a deal";
  }
}

// A directory every local user may write to (mode 1777), a file the BBS's user owns elsewhere,
// and links to it planted in the shared directory under the names of the door's files.
TEST(Safety, LinksPlantedWhereOthersCanWriteRedirectNothing) {
  struct Case {
    const char* label;
    mode_t dir_mode;
    std::vector<std::string> links;  // names in the game directory, linked to the victim
    bool plays;                      // the game can be played to the end
    bool followed;                   // the sysop's own link: its target is written
  } cases[] = {
      {"bulletin and log in a shared directory",
       01777,
       {"zandohi.TXT", "zandodor.ERR"},
       true,
       false},
      {"lock file in a shared directory",
       01777,
       {"players.dat.lock", "zandodor.ERR"},
       false,
       false},
      {"the sysop's own directory", 0755, {"zandohi.TXT"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorProcess door(in_game_dir());
    const fs::path game = door.game_dir();
    const fs::path victim_dir = game / "private";
    fs::create_directory(victim_dir);
    const fs::path victim = victim_dir / "victim.txt";
    const std::string victim_text = "the BBS user's own file\n";
    testing::write_file(victim, victim_text);
    for (const std::string& name : c.links) {
      // A link to a file that is not there yet must not be made either.
      const fs::path target = name == "players.dat.lock" ? victim_dir / "made_by_door" : victim;
      fs::create_symlink(target, game / name);
    }
    ASSERT_EQ(chmod(game.c_str(), c.dir_mode), 0);
    door.write_node_file("DOOR.SYS", door_sys(kName));
    ASSERT_TRUE(door.start(drop_file_args(door))) << door.error();
    if (c.plays) {
      ASSERT_NO_FATAL_FAILURE(play_a_deal_and_leave(door));
      EXPECT_EQ(door.wait_exit(Millis(10000)), 0);
    } else {
      // The new caller's record is never made: its save needs the lock.
      ASSERT_NO_FATAL_FAILURE(pass_title(door));
      EXPECT_TRUE(door.wait_for(kFilesLine)) << door.dump();
      EXPECT_EQ(door.wait_exit(Millis(10000)), 5);
    }
    chmod(game.c_str(), 0755);
    EXPECT_FALSE(fs::exists(victim_dir / "made_by_door"));
    if (c.followed) {
      EXPECT_TRUE(fs::is_symlink(game / "zandohi.TXT"));
      EXPECT_NE(testing::read_file(victim).find("Hall Of Fame"), std::string::npos);
    } else {
      EXPECT_EQ(testing::read_file(victim), victim_text);
      if (c.plays) {
        EXPECT_FALSE(fs::is_symlink(game / "zandohi.TXT")) << "the link itself is replaced";
        EXPECT_NE(testing::read_file(game / "zandohi.TXT").find("Hall Of Fame"), std::string::npos);
      }
    }
  }
}

// Over 1 and 2: a caller playing on node 1 is turned away on node 2, which writes nothing and
// leaves once the caller has read why; once node 1 is killed outright, its lock goes with it.
TEST(Safety, SameCallerOnASecondNodeIsTurnedAway) {
  DoorProcess first(in_game_dir());
  first.write_node_file("DOOR.SYS", door_sys(kName));
  first.write_game_file("players.dat", testing::encode_player_file({rich_caller()}));
  ASSERT_TRUE(first.start(drop_file_args(first))) << first.error();
  ASSERT_NO_FATAL_FAILURE(first.reach_prompt());

  DoorProcess::Options o = in_game_dir(first.game_dir());
  o.node_name = "node2";
  DoorProcess second(o);
  second.write_node_file("DOOR.SYS", door_sys(kName));
  const std::string before = first.read_game_file("players.dat");
  ASSERT_TRUE(second.start(drop_file_args(second))) << second.error();
  ASSERT_NO_FATAL_FAILURE(pass_title(second));
  EXPECT_TRUE(second.wait_for("You are already playing on another node.")) << second.dump();
  // The message stays until a key (or five seconds): the BBS redraws its screen the moment the
  // door ends, and the caller would never see why.
  EXPECT_LT(second.wait_exit(Millis(1500)), 0) << "left before the message could be read";
  second.type(" ");
  EXPECT_EQ(second.wait_exit(Millis(3000)), 0);
  EXPECT_TRUE(first.read_game_file("players.dat") == before);
  EXPECT_FALSE(fs::exists(fs::path(first.game_dir()) / "zandohi.DAT"));

  // Another caller's name is not held up by this one.
  DoorProcess::Options o3 = in_game_dir(first.game_dir());
  o3.node_name = "node3";
  DoorProcess other(o3);
  other.write_node_file("DOOR.SYS", door_sys("ANN OTHER"));
  ASSERT_TRUE(other.start(drop_file_args(other))) << other.error();
  ASSERT_NO_FATAL_FAILURE(other.reach_prompt());
  other.hang_up();
  EXPECT_EQ(other.wait_exit(Millis(10000)), 0);

  first.send_signal(SIGKILL);
  first.wait_exit(Millis(10000));
  DoorProcess::Options o4 = in_game_dir(first.game_dir());
  o4.node_name = "node4";
  DoorProcess again(o4);
  again.write_node_file("DOOR.SYS", door_sys(kName));
  ASSERT_TRUE(again.start(drop_file_args(again))) << again.error();
  ASSERT_NO_FATAL_FAILURE(again.reach_prompt());
  EXPECT_EQ(status_of(again.screen()).money, 5000);
  again.hang_up();
  EXPECT_EQ(again.wait_exit(Millis(10000)), 0);
}

enum class Thing { kDevZero, kFifo, kDirectory, kSocket };

// Files that never end or are no files at all, under the names of the door's files: each is
// refused as the file's own error, or passed over where a missing file is, and quickly.
TEST(Safety, DevicesFifosAndDirectoriesAreNotReadAsFiles) {
  struct Case {
    const char* label;
    std::string name;  // in the game (and working) directory; DOOR.SYS in the node directory
    Thing thing;
    int exit;            // -1: the game is played (hung up at the prompt)
    std::string expect;  // on the caller's screen
  } cases[] = {
      {"players file as /dev/zero", "players.dat", Thing::kDevZero, 5, kFilesLine},
      {"players file as a FIFO", "players.dat", Thing::kFifo, 5, kFilesLine},
      {"players file as a directory", "players.dat", Thing::kDirectory, 5, kFilesLine},
      {"settings as /dev/zero", "ZANDO.CFG", Thing::kDevZero, -1, "Turns Left: 10"},
      {"settings as a FIFO", "ZANDO.CFG", Thing::kFifo, -1, "Turns Left: 10"},
      {"instructions as a FIFO", "zando.INS", Thing::kFifo, -1, "Unable to find the file"},
      {"instructions as /dev/zero", "zando.INS", Thing::kDevZero, -1, "Unable to find the file"},
      {"hall of fame as a FIFO", "zandohi.DAT", Thing::kFifo, 5, kFilesLine},
      {"players file as a socket", "players.dat", Thing::kSocket, 5, kFilesLine},
      {"hall of fame as a socket", "zandohi.DAT", Thing::kSocket, 5, kFilesLine},
      // The lock files beside them: a save (or the caller's name) cannot be locked.
      {"players lock file as a socket", "players.dat.lock", Thing::kSocket, 5, kFilesLine},
      {"players lock file as a FIFO", "players.dat.lock", Thing::kFifo, 5, kFilesLine},
      {"players lock file as /dev/zero", "players.dat.lock", Thing::kDevZero, 5, kFilesLine},
      {"names lock file as a socket", "players.dat.names", Thing::kSocket, 5, kFilesLine},
      {"hall of fame lock file as a socket", "zandohi.DAT.lock", Thing::kSocket, 5, kFilesLine},
      // The bulletin never cuts the caller's goodbye short: the failure goes to the log.
      {"bulletin as a directory", "zandohi.TXT", Thing::kDirectory, 0,
       "Press your favorite key to return to the BBS."},
      {"drop file as /dev/zero", "DOOR.SYS", Thing::kDevZero, 255, ""},
      {"drop file as a FIFO", "DOOR.SYS", Thing::kFifo, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorProcess door(in_game_dir());
    const bool drop = c.name == "DOOR.SYS";
    if (!drop) door.write_node_file("DOOR.SYS", door_sys(kName));
    const fs::path at = fs::path(drop ? door.node_dir() : door.game_dir()) / c.name;
    switch (c.thing) {
      case Thing::kDevZero:
        fs::create_symlink("/dev/zero", at);
        break;
      case Thing::kFifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
        break;
      case Thing::kDirectory:
        fs::create_directory(at);
        break;
      case Thing::kSocket:
        ASSERT_TRUE(bind_socket(at));
        break;
    }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(door.start(drop_file_args(door))) << door.error();
    if (c.exit == 255) {
      EXPECT_EQ(door.wait_exit(Millis(15000)), 255);
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(pass_title(door));
    if (c.exit == -1) {
      ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
      if (c.name == "zando.INS") door.type("i");
      EXPECT_TRUE(door.wait_for(c.expect)) << door.dump();
      door.hang_up();
      EXPECT_EQ(door.wait_exit(Millis(10000)), 0);
    } else {
      // The hall of fame's files are read and written only at the game's end.
      if (c.name.starts_with("zandohi")) {
        ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
        ASSERT_NO_FATAL_FAILURE(play_to_the_hall_of_fame(door));
      }
      EXPECT_TRUE(door.wait_for(c.expect)) << door.dump();
      if (c.exit == 0) {
        door.type(" ");
        EXPECT_TRUE(fs::is_directory(at));
        EXPECT_NE(door.read_game_file("zandodor.ERR").find("Hall of Fame bulletin not written"),
                  std::string::npos);
      }
      EXPECT_EQ(door.wait_exit(Millis(10000)), c.exit);
      if (c.exit == 5 && c.thing != Thing::kDirectory) {
        const std::string log = door.read_game_file("zandodor.ERR");
        EXPECT_NE(log.find(": not a regular file\r\n"), std::string::npos) << log;
      }
    }
    // Refused at once: nothing is waited for, whatever the kind.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

// Over 5 and 6: a damaged players file ends the call with the run-time's number, one line to the
// caller and an entry in the error log that names the file, what was done and why.
TEST(Safety, FileErrorsAreToldToTheCallerAndTheLog) {
  struct Case {
    const char* label;
    std::string players;  // the players file's bytes
    int exit;
    std::string reason;
  } cases[] = {
      {"short players file", testing::encode_player_file({rich_caller()}).substr(0, 13000), 100,
       "shorter than its 50 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorProcess door(in_game_dir());
    door.write_node_file("DOOR.SYS", door_sys(kName));
    door.write_game_file("players.dat", c.players);
    ASSERT_TRUE(door.start(drop_file_args(door))) << door.error();
    ASSERT_NO_FATAL_FAILURE(pass_title(door));
    EXPECT_TRUE(door.wait_for(kFilesLine)) << door.dump();
    EXPECT_EQ(door.wait_exit(Millis(10000)), c.exit);
    EXPECT_TRUE(door.read_game_file("players.dat") == c.players) << "the file is left alone";
    const std::string log = door.read_game_file("zandodor.ERR");
    const std::string path = door.game_dir() + "/players.dat";
    EXPECT_NE(log.find("Abnormal termination of program at "), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nERROR " + std::to_string(c.exit) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot read "), std::string::npos) << log;
    EXPECT_NE(log.find("players.dat: " + c.reason), std::string::npos) << log;
  }
}

// Over 3 and the blank names: a drop file's name with escape sequences reaches no screen, file
// or bulletin as such; a blank name is no name, and the door asks for one.
TEST(Safety, NamesFromTheDropFileAreMadeSafe) {
  {
    DoorProcess door(in_game_dir());
    door.write_node_file("DOOR.SYS", door_sys("EVIL\x1b[2J\x1b[5mNAME"));
    ASSERT_TRUE(door.start(drop_file_args(door))) << door.error();
    ASSERT_NO_FATAL_FAILURE(play_a_deal_and_leave(door));
    EXPECT_EQ(door.wait_exit(Millis(10000)), 0);
    EXPECT_EQ(door.received().find("EVIL\x1b"), std::string::npos);
    for (const char* file : {"zandohi.TXT", "zandohi.DAT", "players.dat"}) {
      const std::string bytes = door.read_game_file(file);
      EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << file;
      EXPECT_NE(bytes.find("EVIL_[2J_[5mNAME"), std::string::npos) << file;
    }
  }
  for (const std::string& blank : {std::string(""), std::string("    ")}) {
    DoorProcess door(in_game_dir());
    door.write_node_file("DOOR.SYS", door_sys(blank));
    ASSERT_TRUE(door.start(drop_file_args(door))) << door.error();
    ASSERT_NO_FATAL_FAILURE(pass_title(door));
    EXPECT_TRUE(door.wait_for("Please enter your name:")) << door.dump();
    door.type("   \r");  // blank again: asked again
    door.type("Zed Zulu\r");
    EXPECT_TRUE(door.wait_for("Enter your move:")) << door.dump();
    door.hang_up();
    EXPECT_EQ(door.wait_exit(Millis(10000)), 0);
    auto records = testing::decode_player_file(door.read_game_file("players.dat"));
    EXPECT_NE(testing::find_player(records, "Zed Zulu"), nullptr);
  }
}

}  // namespace
}  // namespace zando::e2e
