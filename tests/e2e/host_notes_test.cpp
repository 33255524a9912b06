// Every BBS section of the installation notes, followed as a sysop follows it: the drop file
// that host writes (its name, line ends and the lines it gets wrong), the start script or
// relay and the command line of its configuration snippet, read from the shipped notes
// themselves (this test's directories put in place of the examples), and the line that host
// hands the door: its pty, its relay socket, the caller's own telnet socket, or a TCP
// connection made by socat. Each call plays one deal and quits; the players file beside the
// program must then hold the caller under the name the section says that host's drop file
// gives. A snippet changed in the notes is tried as it now stands.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

namespace fs = std::filesystem;

// ---- The notes as shipped: every script and command line below is taken from them ----

const std::string& notes() {
  static const std::string text = [] {
    std::string t = testing::read_file(std::string(ZANDO_SOURCE_DIR) + "/dist/zandodor.DOC");
    std::erase(t, '\r');
    return t;
  }();
  return text;
}

// From the heading (at the start of a line) to the next heading of section 6 or 7.
std::string notes_section(const std::string& heading) {
  const std::string& n = notes();
  const std::size_t at = n.find("\n" + heading);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the notes have no heading " << heading;
    return "";
  }
  const std::size_t end = std::min(n.find("\n6.", at + 1), n.find("\n7. ", at + 1));
  return n.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The first shell script (a block indented by four, from "#!/bin/sh") after `after`.
std::string script_in(const std::string& text, const std::string& after = "") {
  const std::size_t from = after.empty() ? 0 : text.find(after);
  const std::size_t at = from == std::string::npos ? from : text.find("    #!/bin/sh\n", from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no script after '" << after << "' in:\n" << text;
    return "";
  }
  std::string out;
  std::istringstream in(text.substr(at));
  for (std::string line; std::getline(in, line) && line.starts_with("    ");) {
    out += line.substr(4) + "\n";
  }
  return out;
}

// What follows `label` on the first line of `text` that holds it.
std::string after_label(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no '" << label << "' in:\n" << text;
    return "";
  }
  const std::size_t from = at + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The arguments after the program in a command line of the notes.
std::vector<std::string> arguments_of(const std::string& command_line) {
  std::vector<std::string> w = words(command_line);
  if (!w.empty()) w.erase(w.begin());
  return w;
}

// The quoted strings of the nth "args: [ ... ]" line of an ENiGMA 1/2 menu entry.
std::vector<std::string> hjson_args(const std::string& text, int nth) {
  std::size_t at = 0;
  for (int i = 0; i <= nth && at != std::string::npos; ++i) {
    at = text.find("args: [", i == 0 ? 0 : at + 1);
  }
  if (at == std::string::npos) {
    ADD_FAILURE() << "no args line " << nth;
    return {};
  }
  const std::string line = text.substr(at, text.find(']', at) - at);
  std::vector<std::string> out;
  for (std::size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
    const std::size_t close = line.find('"', q + 1);
    out.push_back(line.substr(q + 1, close - q - 1));
    q = close;
  }
  return out;
}

// Every occurrence replaced; a text that the notes no longer hold fails the test.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t n = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
    ++n;
  }
  EXPECT_GT(n, 0u) << "'" << from << "' is not in '" << text << "'";
  return text;
}
std::vector<std::string> replaced(std::vector<std::string> args, const std::string& from,
                                  const std::string& to) {
  bool any = false;
  for (std::string& a : args) {
    if (a.find(from) == std::string::npos) continue;
    a = replaced(a, from, to);
    any = true;
  }
  EXPECT_TRUE(any) << "no argument holds '" << from << "'";
  return args;
}

std::string start_script() {
  return script_in(notes_section("6. SETTING UP ON YOUR BBS"));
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

std::string node_path(const DoorProcess& d) {
  return d.node_dir() + "/";
}

// Synchronet's DOOR32.SYS Command Line, quoted in the running text of 6.1.
std::vector<std::string> synchronet_door32_args(const DoorProcess& d) {
  const std::string rest = after_label(notes_section("6.1"), "Command Line \"");
  return replaced(arguments_of(rest.substr(0, rest.find('"'))), "%n", node_path(d));
}

std::vector<std::string> enigma_args(const DoorProcess& d, int entry) {
  return replaced(hjson_args(notes_section("6.3"), entry), "{dropFilePath}",
                  d.node_dir() + "/DOOR32.SYS");
}

// WWIV's chain command line: %E the drop file's path, %T the caller's minutes.
std::vector<std::string> wwiv_args(const DoorProcess& d, bool native) {
  std::vector<std::string> args =
      words(after_label(notes_section("6.5"), "/home/wwiv/doors/zando/zando.sh "));
  if (!native) std::erase(args, std::string("--telnet"));
  return replaced(replaced(args, "%E", d.node_dir() + "/DOOR32.SYS"), "%T", "60");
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

const Host kHosts[] = {
    // 6.1: Start-up Directory the door's, Command Line "./zando /S%n", GAP DOOR.SYS (here with
    // "Lowercase Filename" set), the name on line 10.
    {.label = "SynchronetStandardDoorSys",
     .line = DoorLine::kPty,
     .drop_name = "door.sys",
     .drop = [](int) { return door_sys("JOHN SMITH"); },
     .args =
         [](const DoorProcess& d) {
           return replaced(arguments_of(after_label(notes_section("6.1"), "Command Line")), "%n",
                           node_path(d));
         },
     .player = "JOHN SMITH"},
    // DOOR32.SYS type on Standard I/O: 0 and -1 on lines 1 and 2, LF ends, the alias.
    {.label = "SynchronetStandardDoor32",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop =
         [](int) { return door32_sys(0, "-1", "Synchronet", "John Smith", "Johnny", 60, "\n"); },
     .args = [](const DoorProcess& d) { return synchronet_door32_args(d); },
     .player = "Johnny"},
    // Socket I/O: the same command line; line 2 names Synchronet's relay socket.
    {.label = "SynchronetSocketDoor32",
     .line = DoorLine::kSocket,
     .drop_name = "DOOR32.SYS",
     .drop =
         [](int fd) {
           return door32_sys(2, std::to_string(fd), "Synchronet", "John Smith", "Johnny", 60, "\n");
         },
     .args = [](const DoorProcess& d) { return synchronet_door32_args(d); },
     .player = "Johnny"},
    // 6.2: the start script with --door32=<temp dir>/door32.sys, started anywhere.
    {.label = "MysticDoor32",
     .line = DoorLine::kPty,
     .drop_name = "door32.sys",
     .drop = [](int) { return door32_sys(2, "9", "Mystic BBS", "Jane Doe", "jane", 45); },
     .script_name = "zando.sh",
     .script = [](const DoorProcess&, int) { return start_script(); },
     .in_game_dir = false,
     .args =
         [](const DoorProcess& d) {
           return replaced(arguments_of(after_label(notes_section("6.2"), "/mystic/doors/zando/")),
                           "/mystic/temp%N/", node_path(d));
         },
     .player = "jane"},
    // 6.3: args [ "--door32={dropFilePath}", "/Z:60" ], cwd the door's; 2 / -1 / 546 minutes.
    {.label = "EnigmaDoor32",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(2, "-1", "ENiGMA", "Real Person", "handle", 546); },
     .args = [](const DoorProcess& d) { return enigma_args(d, 0); },
     .player = "handle"},
    // The second menu entry, for callers whose terminal is not CP437: --utf8 added.
    {.label = "EnigmaDoor32Utf8",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(2, "-1", "ENiGMA", "Real Person", "handle", 546); },
     .args = [](const DoorProcess& d) { return enigma_args(d, 1); },
     .player = "handle",
     .utf8 = true},
    // dropFileType: DOOR: "/S" and the drop file's directory; its DOOR.SYS gives the real name.
    {.label = "EnigmaDoorSys",
     .line = DoorLine::kPty,
     .drop_name = "DOOR.SYS",
     .drop = [](int) { return door_sys("Real Person", 546, 24, "\r\n"); },
     .args =
         [](const DoorProcess& d) {
           return replaced(hjson_args(notes_section("6.3"), 0), "--door32={dropFilePath}",
                           "/S" + node_path(d));
         },
     .player = "Real Person"},
    // io: socket with the wrapper: args [ "{srvPort}", "{dropFilePath}" ].
    {.label = "EnigmaSocketWrapper",
     .line = DoorLine::kSocket,
     .tcp = true,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(2, "-1", "ENiGMA", "Real Person", "handle", 546); },
     .script_name = "zando-enigma.sh",
     .script = [](const DoorProcess&,
                  int) { return script_in(notes_section("6.3"), "Socket mode"); },
     .args =
         [](const DoorProcess& d) {
           return replaced(replaced(hjson_args(notes_section("6.3"), 2), "{srvPort}",
                                    std::to_string(d.tcp_port())),
                           "{dropFilePath}", d.node_dir() + "/DOOR32.SYS");
         },
     .player = "handle"},
    // 6.4: the script gets the node number; the drop file is in $NODES/<node>/; Talisman's
    // own socket number on line 2.
    {.label = "TalismanDoor32",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(0, "7", "Talisman", "Real Person", "tali", 60); },
     .script_name = "zando-talisman.sh",
     .script =
         [](const DoorProcess& d, int) {
           return replaced(replaced(script_in(notes_section("6.4")), "NODES=/home/bbs/temp",
                                    "NODES=" + d.game_dir()),
                           "cd /home/bbs/doors/zando", "cd " + d.game_dir());
         },
     .in_game_dir = false,
     .args = [](const DoorProcess&) { return std::vector<std::string>{"1"}; },
     .player = "tali"},
    // 6.5: native mode, the caller's own telnet socket on line 2, SECONDS on line 9.
    {.label = "WwivNativeTelnet",
     .line = DoorLine::kSocket,
     .drop_name = "DOOR32.SYS",
     .drop =
         [](int fd) {
           return door32_sys(0, std::to_string(fd), "WWIV", "Real Person", "wwiver", 3600);
         },
     .script_name = "zando.sh",
     .script = [](const DoorProcess&, int) { return start_script(); },
     .in_game_dir = false,
     .args = [](const DoorProcess& d) { return wwiv_args(d, true); },
     .player = "wwiver"},
    // STDIO mode: WWIV relays the caller over standard input/output; --telnet left out.
    {.label = "WwivStdio",
     .line = DoorLine::kPty,
     .drop_name = "DOOR32.SYS",
     .drop = [](int) { return door32_sys(0, "0", "WWIV", "Real Person", "wwiver", 3600); },
     .script_name = "zando.sh",
     .script = [](const DoorProcess&, int) { return start_script(); },
     .in_game_dir = false,
     .args = [](const DoorProcess& d) { return wwiv_args(d, false); },
     .player = "wwiver"},
    // 6.6: a systemd socket unit (Accept=yes, StandardInput=socket).
    {.label = "RawTelnetSystemd",
     .line = DoorLine::kSocket,
     .socket_on_stdio = true,
     .args =
         [](const DoorProcess&) {
           return arguments_of(after_label(notes_section("6.6"), "ExecStart=/opt/zando/"));
         },
     .player = "Guest"},
    // A program of one's own that keeps the socket as descriptor 3.
    {.label = "RawTelnetSocketNumber",
     .line = DoorLine::kSocket,
     .args =
         [](const DoorProcess&) { return words(after_label(notes_section("6.6"), "./zando ")); },
     .player = "Guest"},
    // socat: no ":" inside EXEC, and no /N, so the door asks each caller's name. The notes'
    // EXEC address as it stands; the listener serves this one caller (no "fork").
    {.label = "RawTelnetSocat",
     .line = DoorLine::kSocket,
     .tcp = true,
     .tcp_listens = true,
     .script_name = "zando-telnet.sh",
     .script =
         [](const DoorProcess& d, int) {
           return "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\nexec socat TCP-LISTEN:" +
                  std::to_string(d.tcp_port()) +
                  ",reuseaddr EXEC:" + after_label(notes_section("6.6"), "EXEC:") + "\n";
         },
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

  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  EXPECT_EQ(door.received().find("\xFF\xFB\x01") != std::string::npos, telnet) << "IAC WILL ECHO";
  ASSERT_NO_FATAL_FAILURE(door.leave_title(h.typed_name));
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.place_bet(10));
  const std::size_t dealt = door.mark();
  ASSERT_NO_FATAL_FAILURE(door.deal());
  // The suits: UTF-8 where the notes give --utf8, code page 437 bytes everywhere else.
  const std::string cards = door.received().substr(dealt);
  const bool utf8_suits = cards.find("\xE2\x99") != std::string::npos;
  const bool cp437_suits = cards.find_first_of("\x03\x04\x05\x06") != std::string::npos;
  EXPECT_EQ(utf8_suits, h.utf8) << door.dump();
  EXPECT_EQ(cp437_suits, !h.utf8) << door.dump();
  ASSERT_NO_FATAL_FAILURE(door.draw());
  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_NO_FATAL_FAILURE(door.leave_after_quit());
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
