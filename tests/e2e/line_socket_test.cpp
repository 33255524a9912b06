// The door on a socket the BBS hands over, named with --socket=FD or on line 2 of DOOR32.SYS
// (Synchronet's socket I/O, Mystic): telnet commands from the caller never reach the game,
// every form of Enter is one Enter also when split across reads, and on the caller's raw
// telnet connection (--telnet) a 0xFF byte for the caller is sent doubled.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zando::e2e {
namespace {

const std::string IAC = "\xFF", DONT = "\xFE", DO = "\xFD", WILL = "\xFB", SB = "\xFA", SE = "\xF0";
const std::string NAWS = "\x1F", TTYPE = "\x18";
const std::string NUL(1, '\0');

std::size_t count_of(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos;
       at = hay.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

void quit_and_leave(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(door.quit());
  ASSERT_NO_FATAL_FAILURE(door.leave_after_quit());
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_EQ(door.door_stdout(), "");
  EXPECT_EQ(door.door_stderr(), "");
}

TEST(SocketLine, TelnetCommandsFromTheCallerNeverReachTheGame) {
  DoorProcess door(door_options(DoorLine::kSocket));
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  ASSERT_TRUE(door.start({"/S", "--socket=" + std::to_string(door.socket_fd())})) << door.error();

  ASSERT_TRUE(door.wait_for(testing::kModeMenu)) << door.dump();
  // The caller's client opens with its negotiation: the window size 50 x 25 carries a "2"
  // (monochrome) that must not count as a choice. Split across reads at awkward places.
  door.type(IAC + WILL + TTYPE);
  door.type_split({IAC + SB, NAWS + std::string("\x00\x32\x00", 3), std::string("\x19") + IAC, SE});
  ASSERT_TRUE(door.settle());
  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  int col = door.find(1, "Zando Door");
  ASSERT_GT(col, 0) << door.dump();
  EXPECT_EQ(door.fg(col, 1), 14) << "colour, not monochrome\n" << door.dump();
  door.leave_title();
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();

  // Each of these would quit or show the instructions if a byte of it got through: a command
  // with "Q" as its option, a terminal type "ANSI", a window size whose height is "Q" and
  // whose width holds an SE byte that does not follow an IAC.
  door.type_split({IAC, DO + "Q"});
  door.type_split({IAC + SB + TTYPE + std::string("\x00", 1) + "AN", "SI" + IAC + SE});
  door.type(IAC + SB + NAWS + std::string("\x00\xF0\x00", 3) + "Q" + IAC + SE);
  door.type(IAC + WILL + NAWS + IAC + DONT + "I");
  ASSERT_TRUE(door.settle());
  door.type("b");
  ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();
  for (const std::string& row : door.screen()) {
    EXPECT_EQ(row.find("quit"), std::string::npos) << door.dump();
    EXPECT_EQ(row.find("instructions"), std::string::npos) << door.dump();
  }
  // IAC IAC is the one data byte 0xFF: not a digit, and it takes nothing after it along.
  std::size_t from = door.mark();
  door.type("1" + IAC + IAC + "0\r");
  ASSERT_TRUE(door.wait_for("Current Bet: $10")) << door.dump();
  EXPECT_EQ(door.received().find('\xFF', from), std::string::npos) << "0xFF echoed";
  quit_and_leave(door);
}

// A key that arrives while the door is between looking at the line and going to sleep on it
// must still wake it. Telnet clients send NOPs and negotiation at any time, and callers type
// keys the game ignores: each wakes the door, and a key typed right behind lands in that
// moment. Each probe sends the waking byte, watches the socket until the door has read it,
// then types Enter at once; the answer normally comes within a millisecond or two.
TEST(SocketLine, AKeyRightBehindIgnoredBytesIsAnsweredAtOnce) {
  DoorProcess door(door_options(DoorLine::kSocket));
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  ASSERT_TRUE(door.start({"/S", "--socket=5"})) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  door.type("b");
  ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();
  auto refusals = [&] { return count_of(door.received(), "Invalid Bet!"); };
  const std::string wakers[] = {IAC + "\xF1", "\x01"};  // a telnet NOP; Ctrl-A
  for (int i = 0; i < 300; ++i) {
    const std::size_t before = refusals();
    door.type(wakers[i % 2]);
    const auto give_up = std::chrono::steady_clock::now() + Millis(1000);
    while (door.unread_for_door() > 0 && std::chrono::steady_clock::now() < give_up) {
    }
    door.type("\r");
    for (int t = 0; t < 200 && refusals() == before; ++t) door.pump(Millis(5));
    ASSERT_GT(refusals(), before) << "probe " << i << ": an Enter typed right behind "
                                  << (i % 2 ? "Ctrl-A" : "a telnet NOP")
                                  << " got no answer within a second\n"
                                  << door.dump();
    door.pump(Millis(1));
  }
  door.type("10\r");
  ASSERT_TRUE(door.wait_for("Current Bet: $10")) << door.dump();
  quit_and_leave(door);
}

// How the BBS names the socket: our option, or line 2 of DOOR32.SYS as Synchronet (LF) and
// Mystic (lower-case file name, CR LF, a large handle number) write it.
struct NamedSocket {
  const char* how;
  int fd;
  const char* file;
  std::string bytes;
  std::vector<std::string> args;
};

void PrintTo(const NamedSocket& c, std::ostream* os) {
  *os << c.how;
}

class SocketEnter : public ::testing::TestWithParam<NamedSocket> {};

TEST_P(SocketEnter, EveryFormOfEnterIsOneEnterAlsoWhenSplit) {
  const NamedSocket& c = GetParam();
  DoorProcess::Options o = door_options(DoorLine::kSocket);
  o.socket_fd = c.fd;
  DoorProcess door(o);
  door.write_node_file(c.file, c.bytes);
  ASSERT_TRUE(door.start(c.args)) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.reach_prompt());
  door.type("b");
  ASSERT_TRUE(door.wait_for("Enter Amount: $")) << door.dump();

  // An empty amount is refused with one "Invalid Bet!" per Enter. A CR acts at once, before
  // the LF or NUL that may follow it in the next read.
  const std::size_t from = door.mark();
  std::size_t expected = 0;
  auto refusals = [&] {
    return count_of(std::string_view(door.received()).substr(from), "Invalid Bet!");
  };
  auto refused = [&] {
    ++expected;
    for (int i = 0; i < 100 && refusals() < expected; ++i) door.pump(Millis(50));
    return refusals() == expected;
  };
  for (const std::string& second : {std::string("\n"), NUL}) {
    door.type("\r");
    ASSERT_TRUE(refused()) << door.dump();
    door.type(second);
    ASSERT_TRUE(door.settle());
  }
  for (const std::string& whole : {std::string("\n"), std::string("\r\n"), "\r" + NUL}) {
    door.type(whole);
    ASSERT_TRUE(refused()) << door.dump();
  }
  door.type_split({"10\r", "\n"});
  ASSERT_TRUE(door.wait_for("Current Bet: $10")) << door.dump();
  EXPECT_EQ(count_of(std::string_view(door.received()).substr(from), "Invalid Bet!"), expected)
      << door.dump();
  quit_and_leave(door);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SocketEnter,
    ::testing::Values(
        NamedSocket{"SocketOption", 5, "DOOR.SYS", door_sys("JOHN SMITH"), {"/S", "--socket=5"}},
        NamedSocket{"SynchronetDoor32",
                    6,
                    "DOOR32.SYS",
                    door32_sys(2, "6", "Synchronet BBS 3.19c", "JOHN SMITH", "JOHNNY", 60, "\n"),
                    {"--door32"}},
        NamedSocket{"MysticDoor32",
                    583,
                    "door32.sys",
                    door32_sys(2, "583", "Mystic BBS 1.12", "jane doe", "jane doe", 45),
                    {"--door32=."}}),
    [](const ::testing::TestParamInfo<NamedSocket>& i) { return std::string(i.param.how); });

// The game itself never sends 0xFF, and never echoes one the caller typed (the amount and
// name prompts echo printable ASCII only): 0xFF reaches the caller only from a display file
// the sysop wrote. On a raw telnet connection it must arrive doubled, elsewhere as it is.
class SocketTelnet : public ::testing::TestWithParam<bool> {};

TEST_P(SocketTelnet, AByteFFForTheCallerIsDoubledOnlyOnRawTelnet) {
  const bool telnet = GetParam();
  DoorProcess door(door_options(DoorLine::kSocket));
  door.write_node_file("DOOR.SYS", door_sys("JOHN SMITH"));
  door.write_node_file(
      "zando.INS", "WF\r\nC 07 7\r\n+ 0E E Price:" + IAC + "100" + IAC + "dollars\r\nE 07 7\r\n");
  std::vector<std::string> args = {"/S", "--socket=5"};
  if (telnet) args.push_back("--telnet");
  ASSERT_TRUE(door.start(args)) << door.error();
  ASSERT_NO_FATAL_FAILURE(door.pick_mode());
  std::size_t from = door.mark();
  door.type("i");
  ASSERT_TRUE(door.wait_for("Press your favorite key to continue game.")) << door.dump();
  std::string_view got = std::string_view(door.received()).substr(from);
  const std::string ff = telnet ? IAC + IAC : IAC;
  EXPECT_NE(got.find("Price:" + ff + "100" + ff + "dollars"), std::string_view::npos)
      << door.dump();
  EXPECT_EQ(count_of(got, IAC), telnet ? 4u : 2u);
  door.type("x");
  ASSERT_TRUE(door.wait_for("Enter your move:")) << door.dump();
  quit_and_leave(door);
}

INSTANTIATE_TEST_SUITE_P(Telnet, SocketTelnet, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "RawTelnet" : "Relay");
                         });

}  // namespace
}  // namespace zando::e2e
