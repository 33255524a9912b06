// One menu entry for every caller (--detect), through the real door on a pty and on a socket,
// with callers whose terminals answer position reports as real ones do. Each caller is
// libvterm (an independent terminal) behind a path: a code page 437 terminal, which shows every
// byte as its PC glyph; a UTF-8 terminal; a host that converts code page 437 for a UTF-8
// terminal with a table that makes 0x01..0x1F control characters. Its answers come at once,
// never, counted from 0, or a second late. The caller's screen must come out right: the cards'
// frames and suits, the title on row 1, the menu key the caller typed during the probe and no
// digit of any report; and on a socket with DOOR32.SYS (no screen length, no window size) the
// rows the terminal reported decide the page length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/cp437.h"

#ifdef ZANDO_HAVE_VTERM
#include <vterm.h>
#endif

namespace zando::e2e {
namespace {

#ifdef ZANDO_HAVE_VTERM

using Clock = std::chrono::steady_clock;

// What stands between the door's bytes and the caller's terminal.
enum class Path { kCp437, kUtf8, kConvertingHost };
// How the terminal answers ESC [ 6 n.
enum class Answers { kAtOnce, kNever, kFromZero, kAfterASecond };

const char* path_name(Path p) {
  switch (p) {
    case Path::kCp437:
      return "Cp437Terminal";
    case Path::kUtf8:
      return "Utf8Terminal";
    case Path::kConvertingHost:
      return "ConvertingHost";
  }
  return "?";
}

const char* answers_name(Answers a) {
  switch (a) {
    case Answers::kAtOnce:
      return "AnswersAtOnce";
    case Answers::kNever:
      return "NeverAnswers";
    case Answers::kFromZero:
      return "CountsFromZero";
    case Answers::kAfterASecond:
      return "AnswersAfterASecond";
  }
  return "?";
}

// The caller: libvterm as the screen, fed through the path, its reports sent back as the
// answer policy says.
class ProbedTerminal {
 public:
  ProbedTerminal(Path path, Answers answers, int rows, int cols)
      : path_(path), answers_(answers), rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, &ProbedTerminal::output, this);
  }
  ~ProbedTerminal() { vterm_free(vt_); }
  ProbedTerminal(const ProbedTerminal&) = delete;
  ProbedTerminal& operator=(const ProbedTerminal&) = delete;

  // Bytes from the door reach the screen through the path.
  void feed(std::string_view bytes) {
    std::string screen_bytes;
    for (char ch : bytes) {
      const auto b = static_cast<uint8_t>(ch);
      bool glyph = false;
      switch (path_) {
        case Path::kUtf8:
          break;
        case Path::kConvertingHost:
          glyph = b >= 0x80;
          break;
        case Path::kCp437:
          // A BBS terminal shows the PC glyph of every byte but the few it acts on.
          glyph = b >= 0x80 || (b < 0x20 && b != 0x00 && b != 0x07 && b != 0x08 && b != 0x09 &&
                                b != 0x0A && b != 0x0C && b != 0x0D && b != 0x1B);
          break;
      }
      if (glyph) {
        platform::append_utf8(screen_bytes, platform::cp437_to_unicode(b));
      } else {
        screen_bytes.push_back(ch);
      }
    }
    vterm_input_write(vt_, screen_bytes.data(), screen_bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  // Answers whose time has come.
  std::string due() {
    std::string out;
    const auto now = Clock::now();
    while (!queue_.empty() && queue_.front().at <= now) {
      out += queue_.front().bytes;
      queue_.pop_front();
    }
    return out;
  }
  int reports_asked() const { return asked_; }

  std::string cell(int x, int y) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    if (c.chars[0] == 0) return " ";
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
      platform::append_utf8(out, static_cast<char32_t>(c.chars[i]));
    }
    return out;
  }
  std::string row(int y) const {
    std::string out;
    for (int x = 1; x <= cols_; ++x) out += cell(x, y);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // Row (1-based) that holds `text`, or 0.
  int find(std::string_view text) const {
    for (int y = 1; y <= rows_; ++y) {
      if (row(y).find(text) != std::string::npos) return y;
    }
    return 0;
  }
  // The cell's foreground as a PC colour number (bold brightens, as on a BBS terminal).
  int fg(int x, int y) const {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    int pc = 7;
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && c.fg.indexed.idx < 16) {
      pc = kAnsiToPc[c.fg.indexed.idx & 7] | (c.fg.indexed.idx & 8);
    }
    return c.attrs.bold ? pc | 8 : pc;
  }
  std::string dump() const {
    std::string out;
    for (int y = 1; y <= rows_; ++y) out += std::to_string(y) + "|" + row(y) + "\n";
    return out;
  }

 private:
  static void output(const char* s, size_t len, void* user) {
    auto* self = static_cast<ProbedTerminal*>(user);
    self->answer(std::string(s, len));
  }
  // libvterm's own answer, as this terminal would send it.
  void answer(std::string bytes) {
    ++asked_;
    if (answers_ == Answers::kNever) return;
    auto at = Clock::now();
    if (answers_ == Answers::kFromZero) {
      int row = 0, col = 0;
      if (std::sscanf(bytes.c_str(), "\x1b[%d;%dR", &row, &col) == 2) {
        bytes = "\x1b[" + std::to_string(row - 1) + ";" + std::to_string(col - 1) + "R";
      }
    } else if (answers_ == Answers::kAfterASecond) {
      at += std::chrono::milliseconds(1000);
    }
    queue_.push_back({at, bytes});
  }

  struct Answer {
    Clock::time_point at;
    std::string bytes;
  };
  Path path_;
  Answers answers_;
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::deque<Answer> queue_;
  int asked_ = 0;
};

// The line between the door and the caller: what the door sends reaches the caller's screen,
// the caller's answers go back when due, until `ready` holds (false after the time-out).
class Call {
 public:
  Call(DoorProcess& door, ProbedTerminal& caller) : door_(door), caller_(caller) {}

  bool until(const std::function<bool()>& ready, Millis timeout = Millis(8000)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      door_.pump(Millis(5));
      const std::string& got = door_.received();
      if (got.size() > seen_) {
        caller_.feed(std::string_view(got).substr(seen_));
        seen_ = got.size();
      }
      const std::string answers = caller_.due();
      if (!answers.empty()) door_.type(answers);
      if (ready()) return true;
      if (Clock::now() >= deadline) return false;
    }
  }
  bool shows(std::string_view text, Millis timeout = Millis(8000)) {
    return until([&] { return caller_.find(text) != 0; }, timeout);
  }
  // Goes on for a while, as the caller waits; false when `wrong` became true meanwhile.
  bool stays(const std::function<bool()>& wrong, Millis time) { return !until(wrong, time); }

 private:
  DoorProcess& door_;
  ProbedTerminal& caller_;
  std::size_t seen_ = 0;
};

// Starts the door for a caller: DOOR.SYS (24 lines) on the pty, DOOR32.SYS naming the
// socket (no screen length) on the socket.
bool start(DoorProcess& door, const std::string& name) {
  door.write_game_file("ZANDO.CFG", "bbs_name = Probe BBS\n");
  if (door.line() == DoorLine::kPty) {
    door.write_node_file("DOOR.SYS", door_sys(name));
    return door.start({"/S", "--detect"});
  }
  door.write_node_file("DOOR32.SYS",
                       door32_sys(2, std::to_string(door.socket_fd()), "Probe BBS", name, name));
  return door.start({"--door32", "--detect"});
}

struct CallerCase {
  Path path;
  Answers answers;
  // The suit glyphs the caller must see on the cards.
  std::set<std::string> suits;
};

void PrintTo(const CallerCase& c, std::ostream* os) {
  *os << path_name(c.path) << answers_name(c.answers);
}

const std::set<std::string> kSuitGlyphs = {"♥", "♦", "♣", "♠"};
const std::set<std::string> kSuitLetters = {"h", "d", "c", "s"};

class ProbedCaller : public ::testing::TestWithParam<std::tuple<CallerCase, DoorLine>> {};

// The caller types 1 (ANSI colour) as soon as the probe shows up. The first report of a
// 25-line screen begins with the digit 2 (ANSI monochrome): had any report's byte reached the
// menu, the menu would have taken it first, and the title would be white, not yellow.
TEST_P(ProbedCaller, SeesCardsTitleAndMenuRight) {
  const auto& [c, line] = GetParam();
  DoorProcess door(door_options(line));
  ProbedTerminal caller(c.path, c.answers, 25, 80);
  Call call(door, caller);
  ASSERT_TRUE(start(door, "PROBED CALLER")) << door.error();

  ASSERT_TRUE(call.until([&] { return caller.reports_asked() > 0; })) << caller.dump();
  door.type("1");
  ASSERT_TRUE(call.shows("to begin")) << caller.dump();
  EXPECT_EQ(caller.reports_asked(), 4);
  EXPECT_EQ(caller.row(1).rfind("Zando Door version 1.9a.", 0), 0u) << caller.dump();
  EXPECT_EQ(caller.fg(1, 1), 14) << "the menu took another key than the 1 typed\n" << caller.dump();
  door.type("\r");
  ASSERT_TRUE(call.shows("Enter your move:")) << caller.dump();
  door.type("b");
  ASSERT_TRUE(call.shows("Enter Amount: $")) << caller.dump();
  door.type("1\r");
  ASSERT_TRUE(call.shows("Current Bet: $1")) << caller.dump();
  door.type("d");
  ASSERT_TRUE(call.shows("Toggle HOLD or Throw (1-5) 'D' to Continue")) << caller.dump();

  // Five cards of seven columns from column 10, 20, ..: frame, and the suit in three places.
  for (int card = 1; card <= 5; ++card) {
    SCOPED_TRACE("card " + std::to_string(card));
    const int x = 10 * card;
    EXPECT_EQ(caller.cell(x, 3) + caller.cell(x + 6, 3), "┌┐") << caller.dump();
    EXPECT_EQ(caller.cell(x, 7) + caller.cell(x + 6, 7), "└┘") << caller.dump();
    for (int y = 4; y <= 6; ++y) {
      EXPECT_EQ(caller.cell(x, y) + caller.cell(x + 6, y), "││") << "row " << y << "\n"
                                                                 << caller.dump();
    }
    const std::string suit = caller.cell(x + 1, 4);
    EXPECT_EQ(c.suits.count(suit), 1u) << "'" << suit << "'\n" << caller.dump();
    EXPECT_EQ(caller.cell(x + 3, 5), suit) << caller.dump();
    EXPECT_EQ(caller.cell(x + 5, 6), suit) << caller.dump();
  }
  door.hang_up();
  EXPECT_EQ(door.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, ProbedCaller,
    ::testing::Combine(
        ::testing::Values(CallerCase{Path::kCp437, Answers::kAtOnce, kSuitGlyphs},
                          CallerCase{Path::kUtf8, Answers::kAtOnce, kSuitGlyphs},
                          CallerCase{Path::kConvertingHost, Answers::kAtOnce, kSuitLetters},
                          // Today's code page 437 bytes, right for this terminal.
                          CallerCase{Path::kCp437, Answers::kNever, kSuitGlyphs},
                          CallerCase{Path::kUtf8, Answers::kFromZero, kSuitGlyphs},
                          CallerCase{Path::kConvertingHost, Answers::kAfterASecond, kSuitLetters}),
        ::testing::Values(DoorLine::kPty, DoorLine::kSocket)),
    [](const auto& info) {
      const CallerCase& c = std::get<0>(info.param);
      return std::string(path_name(c.path)) + answers_name(c.answers) +
             testing::line_name(std::get<1>(info.param));
    });

// A caller who types nothing: the reports alone never choose a display mode.
TEST(ProbedCallerMenu, WaitsForAKeyOfTheCaller) {
  for (DoorLine line : {DoorLine::kPty, DoorLine::kSocket}) {
    SCOPED_TRACE(testing::line_name(line));
    DoorProcess door(door_options(line));
    ProbedTerminal caller(Path::kCp437, Answers::kAtOnce, 24, 80);
    Call call(door, caller);
    ASSERT_TRUE(start(door, "PATIENT CALLER")) << door.error();
    ASSERT_TRUE(call.shows("pick a display mode")) << caller.dump();
    EXPECT_TRUE(
        call.stays([&] { return caller.find("Thank you.") != 0 || caller.find("to begin") != 0; },
                   Millis(500)))
        << caller.dump();
    EXPECT_EQ(caller.reports_asked(), 4);
    door.type("2");
    ASSERT_TRUE(call.shows("to begin")) << caller.dump();
    EXPECT_EQ(caller.fg(1, 1), 15) << caller.dump();  // monochrome, as chosen
    door.hang_up();
    EXPECT_EQ(door.wait_exit(), 0);
  }
}

// A caller who hangs up while the door waits for the answers: the call ends as any hang-up
// does, within the time a hang-up may take, not after the probe's time limit.
TEST(ProbedCallerHangUp, EndsTheCallAtOnce) {
  for (DoorLine line : {DoorLine::kPty, DoorLine::kSocket}) {
    SCOPED_TRACE(testing::line_name(line));
    DoorProcess door(door_options(line));
    ProbedTerminal caller(Path::kUtf8, Answers::kNever, 25, 80);
    Call call(door, caller);
    ASSERT_TRUE(start(door, "GONE CALLER")) << door.error();
    ASSERT_TRUE(call.until([&] { return caller.reports_asked() == 4; })) << caller.dump();
    door.hang_up();
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_LE(door.hang_up_to_exit(), hang_up_limit());
  }
}

// DOOR32.SYS on a socket gives no screen length and the socket no window size: the rows the
// terminal reports count as a window-size report of that many rows would.
TEST(ProbedCallerRows, FromTheReportOnASocketWithDoor32) {
  struct RowsCase {
    int rows;
    std::string expect;
    int row;  // where it shows
  };
  for (const RowsCase& r :
       {RowsCase{30, "Press \"I\" for instructions, or almost any other key to begin.", 28},
        RowsCase{20, "Your setup shows that your screen only displays 20 lines.", 0}}) {
    SCOPED_TRACE(r.rows);
    DoorProcess door(door_options(DoorLine::kSocket));
    ProbedTerminal caller(Path::kUtf8, Answers::kAtOnce, r.rows, 80);
    Call call(door, caller);
    ASSERT_TRUE(start(door, "TALL CALLER")) << door.error();
    ASSERT_TRUE(call.until([&] { return caller.reports_asked() == 4; })) << caller.dump();
    if (r.row != 0) {
      ASSERT_TRUE(call.shows("pick a display mode")) << caller.dump();
      door.type("1");
    }
    ASSERT_TRUE(call.shows(r.expect)) << caller.dump();
    if (r.row != 0) {
      EXPECT_EQ(caller.find(r.expect), r.row) << caller.dump();
    }
    door.type("\r");
    if (r.row != 0) door.hang_up();
    EXPECT_EQ(door.wait_exit(), 0);
  }
}

#else

TEST(ProbedCaller, NeedsLibvterm) {
  GTEST_SKIP() << "libvterm is not installed: no independent terminal to answer the probe";
}

#endif  // ZANDO_HAVE_VTERM

}  // namespace
}  // namespace zando::e2e
