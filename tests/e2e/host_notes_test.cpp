// Every BBS section of the installation notes, followed as a sysop follows it: the drop file
// that host writes (its name, line ends and the lines it gets wrong), the start script or
// relay the section gives, the command line of its configuration snippet (with this test's
// directories in place of the examples), and the line that host hands the door: its pty, its
// relay socket, the caller's own telnet socket, or a TCP connection made by socat. Each call
// plays one deal and quits; the players file beside the program must then hold the caller
// under the name the section says that host's drop file gives.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

namespace fs = std::filesystem;

// Section 6's start script, for hosts that cannot set the working directory.
const std::string kStartScript =
    "#!/bin/sh\n"
    "# Start Zando Door in its own directory with the BBS's arguments.\n"
    "cd \"$(dirname \"$0\")\" || exit 1\n"
    "exec ./zando \"$@\"\n";

// Talisman's script, with NODES and the door directory as the test lays them out.
std::string talisman_script(const std::string& nodes, const std::string& door_dir) {
  return "#!/bin/sh\n"
         "# Talisman passes the node number; its drop files are in $NODES/<node>.\n"
         "NODES=" +
         nodes +
         "\n"
         "cd " +
         door_dir +
         " || exit 1\n"
         "exec ./zando --door32=\"$NODES/$1/\"\n";
}

// ENiGMA 1/2 in socket mode: the wrapper hands the door the connection to ENiGMA's port.
const std::string kEnigmaSocketScript =
    "#!/bin/sh\n"
    "# ENiGMA 1/2 socket mode: $1 is the port it listens on, $2 the drop file.\n"
    "cd \"$(dirname \"$0\")\" || exit 1\n"
    "exec socat TCP4:127.0.0.1:\"$1\" EXEC:\"./zando --door32=$2 /Z60\",nofork\n";

// A raw telnet service through socat, listening on `port` for one caller.
std::string socat_telnet_script(int port) {
  return "#!/bin/sh\n"
         "cd \"$(dirname \"$0\")\" || exit 1\n"
         "exec socat TCP-LISTEN:" +
         std::to_string(port) + ",reuseaddr EXEC:\"./zando /9 /Z30 /C1 --telnet\",nofork\n";
}

// A loopback port nothing listens on at the moment.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

struct Host {
  const char* label;
  DoorLine line;
  bool socket_on_stdio = false;  // inetd/systemd: the socket is standard input/output
  bool tcp = false;              // a relay connects to the test's port
  bool tcp_listens = false;      // the start command listens; the test connects
  const char* drop_name = "";    // in the node directory; none when empty
  // The drop file's bytes; `fd` is the door's socket number where the host writes one.
  std::function<std::string(int fd)> drop = {};
  const char* script_name = "";  // a start script in the game directory, run instead of zando
  std::function<std::string(const DoorProcess&, int port)> script = {};
  bool in_game_dir = true;  // the working directory the host starts the door in
  std::function<std::vector<std::string>(const DoorProcess&)> args = {};
  const char* typed_name = "";  // the door asks for a name
  const char* player;           // the name the players file must hold
  bool utf8 = false;            // the caller's screen gets UTF-8
};

void PrintTo(const Host& h, std::ostream* os) {
  *os << h.label;
}

std::string node_path(const DoorProcess& d) {
  return d.node_dir() + "/";
}

const Host kHosts[] = {
    // 6.1: Start-up Directory the door's, Command Line "./zando /S%n", GAP DOOR.SYS (here with
    // "Lowercase Filename" set), the name on line 10.
    {.label = "SynchronetStandardDoorSys",
     .line = DoorLine::kPty,
     .drop_name = "door.sys",
     .drop = [](int) { return door_sys("JOHN SMITH"); },
     .args = [](const DoorProcess& d) { return std::vector<std::string>{"/S" + node_path(d)}; },
     .player = "JOHN SMITH"},
    // DOOR32.SYS type on Standard I/O: 0 and -1 on lines 1 and 2, LF ends, the alias.
    {.label = "SynchronetStandardDoor32",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop =
         [](int) { return door32_sys(0, "-1", "Synchronet", "John Smith", "Johnny", 60, "\n"); },
     .args =
         [](const DoorProcess& d) { return std::vector<std::string>{"--door32=" + node_path(d)}; },
     .player = "Johnny"},
    // Socket I/O: the same command line; line 2 names Synchronet's relay socket.
    {.label = "SynchronetSocketDoor32",
     .line = DoorLine::kSocket,
     .drop_name = "DOOR32.SYS",
     .drop =
         [](int fd) {
           return door32_sys(2, std::to_string(fd), "Synchronet", "John Smith", "Johnny", 60, "\n");
         },
     .args =
         [](const DoorProcess& d) { return std::vector<std::string>{"--door32=" + node_path(d)}; },
     .player = "Johnny"},
    // 6.2: the start script with --door32=<temp dir>/door32.sys, started anywhere.
    {.label = "MysticDoor32",
     .line = DoorLine::kPty,
     .drop_name = "door32.sys",
     .drop = [](int) { return door32_sys(2, "9", "Mystic BBS", "Jane Doe", "jane", 45); },
     .script_name = "zando.sh",
     .script = [](const DoorProcess&, int) { return kStartScript; },
     .in_game_dir = false,
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{"--door32=" + d.node_dir() + "/door32.sys"};
         },
     .player = "jane"},
    // 6.3: args [ "--door32={dropFilePath}", "/Z:60" ], cwd the door's; 2 / -1 / 546 minutes.
    {.label = "EnigmaDoor32",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(2, "-1", "ENiGMA", "Real Person", "handle", 546); },
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{"--door32=" + d.node_dir() + "/DOOR32.SYS", "/Z:60"};
         },
     .player = "handle"},
    // The second menu entry for callers whose terminal is not CP437: --utf8 added.
    {.label = "EnigmaDoor32Utf8",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(2, "-1", "ENiGMA", "Real Person", "handle", 546); },
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{"--door32=" + d.node_dir() + "/DOOR32.SYS", "/Z:60",
                                           "--utf8"};
         },
     .player = "handle",
     .utf8 = true},
    // dropFileType: DOOR: /S with the drop file's directory; its DOOR.SYS gives the real name.
    {.label = "EnigmaDoorSys",
     .line = DoorLine::kPty,
     .drop_name = "DOOR.SYS",
     .drop = [](int) { return door_sys("Real Person", 546, 24, "\r\n"); },
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{"/S" + node_path(d), "/Z:60"};
         },
     .player = "Real Person"},
    // io: socket with the wrapper: args [ "{srvPort}", "{dropFilePath}" ].
    {.label = "EnigmaSocketWrapper",
     .line = DoorLine::kSocket,
     .tcp = true,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(2, "-1", "ENiGMA", "Real Person", "handle", 546); },
     .script_name = "zando-enigma.sh",
     .script = [](const DoorProcess&, int) { return kEnigmaSocketScript; },
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{std::to_string(d.tcp_port()),
                                           d.node_dir() + "/DOOR32.SYS"};
         },
     .player = "handle"},
    // 6.4: the script gets the node number; the drop file is in $NODES/<node>/; Talisman's
    // own socket number on line 2.
    {.label = "TalismanDoor32",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(0, "7", "Talisman", "Real Person", "tali", 60); },
     .script_name = "zando-talisman.sh",
     .script = [](const DoorProcess& d,
                  int) { return talisman_script(d.game_dir(), d.game_dir()); },
     .in_game_dir = false,
     .args = [](const DoorProcess&) { return std::vector<std::string>{"1"}; },
     .player = "tali"},
    // 6.5: native mode, the caller's own telnet socket on line 2, SECONDS on line 9:
    // "zando.sh --door32=%E --telnet /Z:%T".
    {.label = "WwivNativeTelnet",
     .line = DoorLine::kSocket,
     .drop_name = "DOOR32.SYS",
     .drop =
         [](int fd) {
           return door32_sys(0, std::to_string(fd), "WWIV", "Real Person", "wwiver", 3600);
         },
     .script_name = "zando.sh",
     .script = [](const DoorProcess&, int) { return kStartScript; },
     .in_game_dir = false,
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{"--door32=" + d.node_dir() + "/DOOR32.SYS", "--telnet",
                                           "/Z:60"};
         },
     .player = "wwiver"},
    // STDIO mode: WWIV relays the caller over standard input/output; no --telnet.
    {.label = "WwivStdio",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(0, "0", "WWIV", "Real Person", "wwiver", 3600); },
     .script_name = "zando.sh",
     .script = [](const DoorProcess&, int) { return kStartScript; },
     .in_game_dir = false,
     .args =
         [](const DoorProcess& d) {
           return std::vector<std::string>{"--door32=" + d.node_dir() + "/DOOR32.SYS", "/Z:60"};
         },
     .player = "wwiver"},
    // 6.6: a systemd socket unit (Accept=yes, StandardInput=socket).
    {.label = "RawTelnetSystemd",
     .line = DoorLine::kSocket,
     .socket_on_stdio = true,
     .args =
         [](const DoorProcess&) {
           return std::vector<std::string>{"/9", "/N:Guest", "/Z:30", "/C1", "--telnet"};
         },
     .player = "Guest"},
    // A program of one's own that keeps the socket as descriptor 3.
    {.label = "RawTelnetSocketNumber",
     .line = DoorLine::kSocket,
     .args =
         [](const DoorProcess&) {
           return std::vector<std::string>{"/9",  "/N:Guest",   "/Z:30",
                                           "/C1", "--socket=3", "--telnet"};
         },
     .player = "Guest"},
    // socat: no ":" inside EXEC, and no /N, so the door asks each caller's name. The notes'
    // EXEC address as it stands; the listener serves this one caller (no "fork").
    {.label = "RawTelnetSocat",
     .line = DoorLine::kSocket,
     .tcp = true,
     .tcp_listens = true,
     .script_name = "zando-telnet.sh",
     .script = [](const DoorProcess& d, int) { return socat_telnet_script(d.tcp_port()); },
     .args = [](const DoorProcess&) { return std::vector<std::string>{}; },
     .typed_name = "Wanderer",
     .player = "Wanderer"},
};

class HostNotes : public ::testing::TestWithParam<Host> {};

TEST_P(HostNotes, ASetUpAsTheNotesSayPlaysADealAndQuits) {
  const Host& h = GetParam();
  DoorProcess::Options o = door_options(h.line);
  o.socket_on_stdio = h.socket_on_stdio;
  o.tcp = h.tcp;
  if (h.tcp_listens) o.tcp_connect_port = free_port();
  if (h.socket_on_stdio || std::string(h.label) == "RawTelnetSocketNumber") o.socket_fd = 3;
  o.node_name = std::string(h.label) == "TalismanDoor32" ? "1" : "node";
  o.work_in_game_dir = h.in_game_dir;
  if (*h.script_name) o.program = h.script_name;
  DoorProcess door(o);
  ASSERT_EQ(door.error(), "");
  door.write_game_file("ZANDO.CFG", "bbs_name = Notes Board\n");
  if (*h.drop_name) door.write_node_file(h.drop_name, h.drop(door.socket_fd()));
  if (*h.script_name) {
    door.write_game_file(h.script_name, h.script(door, door.tcp_port()));
    fs::permissions(door.game_dir() + "/" + h.script_name, fs::perms::owner_all);
  }
  const std::vector<std::string> args = h.args(door);
  ASSERT_TRUE(door.start(args)) << door.error();
  // The caller's own telnet connection: the door asks the client for character mode and echo.
  const bool telnet =
      std::find(args.begin(), args.end(), "--telnet") != args.end() ||
      (*h.script_name && h.script(door, door.tcp_port()).find("--telnet") != std::string::npos);

  ASSERT_TRUE(door.wait_for("pick a display mode", Millis(10000))) << door.dump();
  door.type("1");
  ASSERT_TRUE(door.wait_for("to begin")) << door.dump();
  EXPECT_EQ(door.received().find("\xFF\xFB\x01") != std::string::npos, telnet) << "IAC WILL ECHO";
  door.type("\r");
  if (*h.typed_name) {
    ASSERT_TRUE(door.wait_for("Please enter your name:")) << door.dump();
    door.type(std::string(h.typed_name) + "\r");
  }
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
  ASSERT_NO_FATAL_FAILURE(place_bet(door, 10));
  const std::size_t dealt = door.mark();
  ASSERT_NO_FATAL_FAILURE(deal(door));
  // The suits: UTF-8 where the notes give --utf8, code page 437 bytes everywhere else.
  const std::string cards = door.received().substr(dealt);
  const bool utf8_suits = cards.find("\xE2\x99") != std::string::npos;
  const bool cp437_suits = cards.find_first_of("\x03\x04\x05\x06") != std::string::npos;
  EXPECT_EQ(utf8_suits, h.utf8) << door.dump();
  EXPECT_EQ(cp437_suits, !h.utf8) << door.dump();
  ASSERT_NO_FATAL_FAILURE(draw(door));
  door.type("q");
  ASSERT_TRUE(door.wait_for("Do you really want to quit? [Y/N]")) << door.dump();
  door.type("y");
  ASSERT_NO_FATAL_FAILURE(leave_after_quit(door));
  EXPECT_EQ(door.wait_exit(Millis(10000)), 0) << door.dump();

  // Every node keeps its players in the door's own directory.
  const auto records = testing::decode_player_file(door.read_game_file("players.dat"));
  ASSERT_EQ(records.size(), 50u);
  const testing::PlayerRecord* me = testing::find_player(records, h.player);
  ASSERT_NE(me, nullptr) << h.player;
  EXPECT_EQ(me->turns, 1);
  EXPECT_FALSE(fs::exists(door.game_dir() + "/zandodor.ERR"));
  EXPECT_FALSE(door.node_file_exists("zandodor.ERR"));
}

INSTANTIATE_TEST_SUITE_P(Sections, HostNotes, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<Host>& i) {
                           return std::string(i.param.label);
                         });

// Synchronet with the TriBBS drop-file type picked instead of DOOR32.SYS: the door finds no
// DOOR32.SYS, logs error 4 in its working directory and shows the caller nothing, so the
// caller is back at the BBS's menu.
TEST(HostNotesMistakes, SynchronetWithTheTriBbsTypeEndsWithError4) {
  DoorProcess::Options o = door_options(DoorLine::kPty);
  o.work_in_game_dir = true;
  DoorProcess door(o);
  ASSERT_EQ(door.error(), "");
  door.write_node_file("TRIBBS.SYS", "7\nJohn Smith\nSpringfield\n");
  ASSERT_TRUE(door.start({"--door32=" + node_path(door)})) << door.error();
  std::string log;
  ASSERT_TRUE(door.wait_until(
      [&] {
        log = door.read_game_file("zandodor.ERR");
        return log.ends_with("\r\n\r\n");
      },
      Millis(8000)))
      << log;
  EXPECT_NE(log.find("\r\nERROR 4\r\nUnable to find "), std::string::npos) << log;
  door.pump(Millis(100));
  EXPECT_EQ(door.received(), "");
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 255);
  EXPECT_EQ(door.read_game_file("players.dat"), "");
}

}  // namespace
}  // namespace zando::e2e
