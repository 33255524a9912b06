// Byte-exact tests of the terminal channel and colour: what each operation sends to the caller
// and to the operator's screen in every graphics mode, the caches, the key waits and the line
// editor.
#include "terminal/iolib.h"

#include <gtest/gtest.h>

#include <string>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "serial/async.h"
#include "serial/key_sequences.h"
#include "terminal/iosupp.h"

namespace zando {
namespace {

using testing::B;
using testing::show;

// Puts the ESC byte before `rest`, so the caller supplies the bracket too: E("[K") is the three
// bytes 1B 5B 4B.
std::string E(const std::string& rest) {
  return "\x1B" + rest;
}

// `local` collects through the tap what goes to the operator's side, while `line` collects what
// the caller gets. `line` belongs to `host`, so it must not be used beyond the fixture's life.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    line = &host.remote();
    set_local_tap([this](std::string_view b) { local.append(b); });
  }
  // What the caller received so far (flushed), taken.
  std::string sent() {
    // Output can still be waiting in the channel, so it is flushed before the line is read. Taking
    // also empties the record: a bare sent() in a test throws away set-up bytes, so the next
    // comparison sees new ones only.
    FLUSHOUTPUT();
    return line->take_sent();
  }
  // Writes the two mode variables directly, so nothing is sent by the switch itself and the colour
  // caches stay as they were.
  void modes(ZEB_GRMODE remote, ZEB_GRMODE local_mode) {
    door().ZEB_R_GRMODE = remote;
    door().ZEB_L_GRMODE = local_mode;
  }
  testing::TestHost host;
  testing::FakeLine* line = nullptr;
  std::string local;
};

TEST_F(Channel, SendStringAddsCrLfWithinTheTextLimit) {
  modes(GR_ANSI, GR_ANSI);
  SENDSTRING("", true);
  EXPECT_EQ(sent(), "\r\n");
  EXPECT_EQ(local, "\r\n");

  // Text and line end share one limit of 255 bytes. 254 characters leave room for the CR but not
  // the LF, 255 leave room for neither, and 300 are cut to 255.
  SENDSTRING(std::string(254, 'x'), true);
  EXPECT_EQ(sent(), std::string(254, 'x') + "\r");
  SENDSTRING(std::string(255, 'y'), true);
  EXPECT_EQ(sent(), std::string(255, 'y'));
  SENDSTRING(std::string(300, 'z'), false);
  EXPECT_EQ(sent().size(), 255u);
}

TEST_F(Channel, QuietKeepsBellsForTheCallerOnly) {
  modes(GR_ANSI, GR_ANSI);
  door().ZEB_QUIET = true;
  // 0x07 between A and B is the bell. It stays in the caller's bytes and is taken out of the
  // operator's copy.
  SENDSTRING(B({0x41, 0x07, 0x42}), false);
  EXPECT_EQ(sent(), B({0x41, 0x07, 0x42}));
  EXPECT_EQ(local, "AB");
}

TEST_F(Channel, LocalPlaySendsNothingToTheLine) {
  door().ZEB_LOCAL = true;
  door().ZEB_ECHO = false;
  modes(GR_ANSI, GR_ANSI);
  SENDSTRING("hello", true);
  GOTOPORTXY(2, 2);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(local, "hello\r\n" + E("[2;2H"));
}

TEST_F(Channel, ACallIsMirroredOnlyWhereAnOperatorCanSeeIt) {
  // The operator's screen follows a call while a console shows it; a headless door keeps none,
  // and the caller gets the same bytes either way.
  modes(GR_ANSI, GR_ANSI);
  std::string caller_saw[2];
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "headless");
    host.console.present_ = console;
    local.clear();
    local_screen().clrscr();
    // Both caches go back to 0x07 before each pass. Otherwise the second pass would find colour 14
    // already cached, send no colour code, and the two caller streams would differ.
    io().IO_R_TEXTATTR = io().IO_L_TEXTATTR = 0x07;
    TEXTPORTCOLOR(14);
    GOTOPORTXY(3, 2);
    SENDSTRING("hello", true);
    CLRPORTEOL();
    caller_saw[console] = sent();
    EXPECT_EQ(local.empty(), !console);
    EXPECT_EQ(testing::local_row(2), console ? "  hello" : "");
  }
  EXPECT_EQ(show(caller_saw[0]), show(caller_saw[1]));
  // GOTOPORTXY takes column then row, but the ANSI code carries the row first: (3, 2) becomes
  // [2;3H.
  EXPECT_EQ(show(caller_saw[1]), show(E("[00;33;01m") + E("[2;3H") + "hello\r\n" + E("[K")));
}

// The bytes the caller must get from each operation in one mode. An empty string means the
// operation sends nothing there.
struct CursorCase {
  ZEB_GRMODE mode;
  std::string goto53, eol, column_one, clear;
};

TEST_F(Channel, CursorOperationsInEachMode) {
  // Column one is reached by moving left 79 columns, enough from anywhere on an 80-column row. The
  // AVATAR form ends in the same count, 0x4F = 79. In ASCII mode only the clear has a byte to
  // send, and in GR_NONE nothing goes out.
  const CursorCase cases[] = {
      {GR_ANSI, E("[3;5H"), E("[K"), E("[79D"), E("[2J") + E("[H")},
      {GR_AVT, B({0x16, 0x08, 0x03, 0x05}), B({0x16, 0x07}),
       B({0x16, 0x19, 0x02, 0x16, 0x05, 0x4F}), B({0x16, 0x08, 1, 1, 0x16, 0x0C, 0x07, 24, 80})},
      {GR_ASCII, "", "", "", "\x0C"},
      {GR_NONE, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    modes(c.mode, GR_TPCRT);
    PORTWINDOW(1, 1, 80, 24);
    // PORTWINDOW may send a cursor position of its own, which must not be counted with the
    // GOTOPORTXY below.
    sent();
    GOTOPORTXY(5, 3);
    EXPECT_EQ(show(sent()), show(c.goto53));
    CLRPORTEOL();
    EXPECT_EQ(show(sent()), show(c.eol));
    PORTCOLUMNONE();
    EXPECT_EQ(show(sent()), show(c.column_one));
    // This is the short ANSI clear, for a window that covers the whole screen. A page length of
    // 25, or a window starting lower down, gives a clear row by row instead, as later tests show.
    CLRPORTSCR();
    EXPECT_EQ(show(sent()), show(c.clear));
  }
}

TEST_F(Channel, WindowBoundsAreStoredAsTheyAreClamped) {
  modes(GR_ANSI, GR_TPCRT);
  PORTWINDOW(1, 1, 80, 25);
  EXPECT_EQ(io().IO_ENDY, 24);
  EXPECT_EQ(show(sent()), show(E("[1;1H")));
  // An end before its start is raised to the start: columns 10 to 5 become 10 to 10, rows 5 to 3
  // become 5 to 5. The window is then one cell, never of negative size.
  PORTWINDOW(10, 5, 5, 3);
  EXPECT_EQ(io().IO_BASEX, 10);
  EXPECT_EQ(io().IO_ENDX, 10);
  EXPECT_EQ(io().IO_BASEY, 5);
  EXPECT_EQ(io().IO_ENDY, 5);
  // GOTOPORTXY counts from the window's corner.
  sent();
  // Column 10 + 2 - 1 = 11 and row 5 + 3 - 1 = 7. The target lies outside the one-cell window, and
  // it is sent without being clamped to it.
  GOTOPORTXY(2, 3);
  EXPECT_EQ(show(sent()), show(E("[7;11H")));
}

TEST_F(Channel, WindowIsLeftAloneWhenNoSinkUsesCodes) {
  modes(GR_ASCII, GR_TPCRT);
  PORTWINDOW(3, 4, 50, 10);
  EXPECT_EQ(io().IO_BASEX, 1);
  EXPECT_EQ(io().IO_ENDY, 24);
  // The direct-video local screen gets its window all the same.
  EXPECT_EQ(local_screen().win_x1(), 3);
  EXPECT_EQ(local_screen().win_y2(), 10);
}

TEST_F(Channel, AnsiClearOfATallScreenGoesRowByRow) {
  modes(GR_ANSI, GR_ANSI);
  door().ZEB_PAGELENGTH = 25;
  PORTWINDOW(1, 1, 80, 24);
  sent();
  local.clear();
  CLRPORTSCR();
  std::string remote_expect, local_expect;
  // Rows are cleared from the bottom up, so the cursor finishes at the top left without a further
  // move.
  for (int row = 24; row >= 1; --row) {
    remote_expect += E("[" + std::to_string(row) + ";1H") + E("[K");
    // On the operator's side row 24 is blanked with 79 spaces instead of the erase code, which
    // leaves column 80 unwritten.
    local_expect +=
        E("[" + std::to_string(row) + ";1H") + (row == 24 ? std::string(79, ' ') : E("[K"));
  }
  EXPECT_EQ(show(sent()), show(remote_expect));
  // The local copy is followed by the status line, drawn only in remote play's local modes.
  ASSERT_GE(local.size(), local_expect.size());
  EXPECT_EQ(show(local.substr(0, local_expect.size())), show(local_expect));
}

TEST_F(Channel, AnsiClearOfAWindowBelowTheTop) {
  modes(GR_ANSI, GR_TPCRT);
  // The window has the full width but starts at row 20, so rows 23 to 20 are erased one at a time
  // and the rows above keep their text.
  PORTWINDOW(1, 20, 80, 23);
  sent();
  CLRPORTSCR();
  EXPECT_EQ(show(sent()), show(E("[23;1H") + E("[K") + E("[22;1H") + E("[K") + E("[21;1H") +
                               E("[K") + E("[20;1H") + E("[K")));
}

TEST_F(Channel, AvatarClearUsesTheAttributeWithoutBlink) {
  modes(GR_AVT, GR_TPCRT);
  io().IO_R_TEXTATTR = 0x8E;
  PORTWINDOW(1, 17, 80, 17);
  sent();
  CLRPORTSCR();
  // 0x8E without its blink bit 0x80 is 0x0E, the attribute sent with the clear. The last two bytes
  // are the size, 1 row by 0x50 = 80 columns, and 0x11 is row 17.
  EXPECT_EQ(show(sent()), show(B({0x16, 0x08, 0x11, 0x01, 0x16, 0x0C, 0x0E, 0x01, 0x50})));
}

TEST_F(Channel, SetPortOpensOnce) {
  door().ZEB_LOCAL = true;
  EXPECT_EQ(SETPORT(), 0);
  EXPECT_EQ(SETPORT(), 255);
}

TEST_F(Channel, LocalAvatarModeDefinesTheStatusWindow) {
  door().ZEB_LOCAL = true;
  SETLOCALGRAPHMODE(GR_AVT);
  EXPECT_EQ(show(local),
            show(B({0x16, 0x3D, 0x52, 0x16, 0x16, 0xFF, 0x03, 0x19, 0x01, 0x19, 0x50})));
}

// Colour.

struct ColourCase {
  const char* what;
  bool colour_sink;
  // The attribute the sink is taken to have before the call: the foreground in the low four bits,
  // the background in the next three, blink in the top bit.
  uint8_t cache;
  // The two arguments of PORTCOLOR: `a` is used on a colour sink, `b` on a monochrome one.
  uint8_t a, b;
  std::string bytes;
  uint8_t cache_after;
};

TEST_F(Channel, AnsiColourBytes) {
  // The new foreground is merged with the cached background before anything is compared. With
  // cache 0x17, colour 14 gives 0x1E; the 00 in the code also resets the background, so [44m has
  // to follow. With cache 0x1E the merged value is unchanged and nothing is sent. A request of
  // 0x4E loses its background 4 and leaves 0x0E.
  const ColourCase cases[] = {
      {"yellow on colour", true, 0x07, 14, 15, E("[00;33;01m"), 0x0E},
      {"white on mono", false, 0x07, 14, 15, E("[00;37;01m"), 0x0F},
      {"cyan on colour", true, 0x0F, 3, 7, E("[00;36m"), 0x03},
      {"grey on mono", false, 0x0F, 3, 7, E("[00;37m"), 0x07},
      {"blue background kept", true, 0x17, 14, 15, E("[00;33;01m") + E("[44m"), 0x1E},
      {"blink dark", true, 0x07, 0x84, 0x84, E("[00;31;05m"), 0x84},
      {"blink bright, no reset", true, 0x07, 0x8C, 0x8C, E("[31;01;05m"), 0x8C},
      {"background bits of the request dropped", true, 0x07, 0x4E, 0x4E, E("[00;33;01m"), 0x0E},
      {"same colour sends nothing", true, 0x1E, 14, 15, "", 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modes(GR_ANSI, GR_TPCRT);
    door().ZEB_R_COLOR = c.colour_sink;
    // Set by hand for each case, so no case depends on the colour the one before it left.
    io().IO_R_TEXTATTR = c.cache;
    PORTCOLOR(c.a, c.b);
    EXPECT_EQ(show(sent()), show(c.bytes));
    EXPECT_EQ(io().IO_R_TEXTATTR, c.cache_after);
  }
}

TEST_F(Channel, AvatarColourKeepsTheBackground) {
  modes(GR_AVT, GR_TPCRT);
  door().ZEB_R_COLOR = true;
  io().IO_R_TEXTATTR = 0x1F;
  TEXTPORTCOLOR(14);
  EXPECT_EQ(show(sent()), show(B({0x16, 0x01, 0x1E})));
  io().IO_R_TEXTATTR = 0x1F;
  TEXTPORTCOLOR(0x8E);
  // Blink travels as a code of its own, 0x16 0x02, ahead of the colour. The attribute byte itself
  // is 0x1E: foreground 14 from the request, background 1 from the cache.
  EXPECT_EQ(show(sent()), show(B({0x16, 0x02, 0x16, 0x01, 0x1E})));
  EXPECT_EQ(io().IO_R_TEXTATTR, 0x1E);  // the blink bit is not cached on AVATAR sinks
}

TEST_F(Channel, MonochromeSinkStillGetsAnExplicitColour) {
  modes(GR_ANSI, GR_TPCRT);
  door().ZEB_R_COLOR = false;
  TEXTPORTCOLOR(15);
  EXPECT_EQ(show(sent()), show(E("[00;37;01m")));
  TEXTPORTCOLOR(15);
  EXPECT_EQ(sent(), "");
}

TEST_F(Channel, AsciiSinkUpdatesTheCacheSilently) {
  modes(GR_ASCII, GR_TPCRT);
  door().ZEB_R_COLOR = true;
  PORTCOLOR(14, 15);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(io().IO_R_TEXTATTR, 0x0E);
  // The cache already holds 0x0E from the silent update, so after the switch to ANSI the same
  // request counts as no change.
  door().ZEB_R_GRMODE = GR_ANSI;
  PORTCOLOR(14, 15);
  EXPECT_EQ(sent(), "");
}

TEST_F(Channel, BackgroundColour) {
  modes(GR_ANSI, GR_TPCRT);
  io().IO_R_TEXTATTR = 0x8E;
  PORTBACKGROUND(9);  // acts as blue
  EXPECT_EQ(show(sent()), show(E("[44m")));
  // 9 is reduced to its low three bits, 1. Blink 0x80 and foreground 0x0E stay, giving 0x80 + 0x10
  // + 0x0E = 0x9E, so a request for 1 then finds nothing to do.
  EXPECT_EQ(io().IO_R_TEXTATTR, 0x9E);
  PORTBACKGROUND(1);
  EXPECT_EQ(sent(), "");

  door().ZEB_R_GRMODE = GR_AVT;
  io().IO_R_TEXTATTR = 0x8E;
  PORTBACKGROUND(2);  // current foreground, new background, blink off
  EXPECT_EQ(show(sent()), show(B({0x16, 0x01, 0x2E})));
}

TEST_F(Channel, DirectVideoColourChangesTheLocalAttribute) {
  modes(GR_ANSI, GR_TPCRT);
  door().ZEB_L_COLOR = true;
  local_screen().textattr = 0x17;
  // The screen's attribute and the cache start out equal. PORTCOLOR then replaces only the
  // foreground (0x17 to 0x1E) and PORTBACKGROUND only the background (0x1E to 0x4E).
  io().IO_L_TEXTATTR = 0x17;
  PORTCOLOR(14, 15);
  EXPECT_EQ(local_screen().textattr, 0x1E);
  PORTBACKGROUND(4);
  EXPECT_EQ(local_screen().textattr, 0x4E);
}

TEST_F(Channel, GetAndChangeColourRestoreBothSinks) {
  modes(GR_ANSI, GR_ANSI);
  door().ZEB_R_COLOR = door().ZEB_L_COLOR = true;
  PORTCOLOR(3, 7);
  uint16_t saved = 0;
  GETTEXTATTR(saved);
  // One word holds both sinks' attributes, a byte each. Both are 0x03 here, because both sinks are
  // in colour and take the first argument.
  EXPECT_EQ(saved, 0x0303);
  PORTCOLOR(14, 15);
  sent();
  local.clear();
  CHANGECOLOR(saved);
  EXPECT_EQ(show(sent()), show(E("[00;36m")));
  EXPECT_EQ(show(local), show(E("[00;36m")));
}

// Keys.

TEST_F(Channel, GetStringEditsAndEchoes) {
  modes(GR_ANSI, GR_TPCRT);
  // The literals are split on purpose: in "\x08c" the c would be read as a hex digit and give the
  // single byte 0x8C.
  line->type(std::string("ab") + "\x08" + "c\r");
  std::string got;
  GETSTRING(got);
  EXPECT_EQ(got, "ac");
  EXPECT_EQ(show(sent()), show(std::string("ab") + B({0x08, 0x20, 0x08}) + "c\r\n"));
}

TEST_F(Channel, GetStringIgnoresWhatItDoesNotAccept) {
  modes(GR_ANSI, GR_TPCRT);
  // A backspace and a DEL on an empty line, a byte above 127 and an ESC are all dropped without an
  // echo. The x after the ESC is still taken as a key.
  line->type(B({0x08, 0x7F, 0xE4, 0x1B, 'x', 0x0D}));
  std::string got;
  GETSTRING(got);
  EXPECT_EQ(got, "x");
  EXPECT_EQ(sent(), "x\r\n");
}

TEST_F(Channel, GetStringTakesEitherBackspaceAndEchoesOnlyWhatItKeeps) {
  const std::string rub = B({0x08, 0x20, 0x08});
  const std::string a255(255, 'a');
  struct Case {
    const char* what;
    std::string typed, got, echo;
  };
  // The limit is 255 characters. Of 256 typed, 255 are kept; the DEL leaves 254 and the b fills
  // the line again. Return ends the input: it is echoed as CR LF and is not part of the result.
  const Case cases[] = {
      {"DEL is a backspace",
       "9\x7F"
       "5\r",
       "5", "9" + rub + "5\r\n"},
      {"either backspace on an empty line does nothing", "\x08\x7Fx\r", "x", "x\r\n"},
      {"cursor and editing keys are no keys", "7\x1B[D\x1B[3~\x1BOD\r", "7", "7\r\n"},
      {"a full line echoes nothing more", std::string(300, 'a') + "\r", a255, a255 + "\r\n"},
      {"a full line still takes a backspace",
       std::string(256, 'a') + "\x7F"
                               "b\r",
       std::string(254, 'a') + "b", a255 + rub + "b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a reset terminal, and the modes are set again after the reset.
    reset_terminal();
    modes(GR_ANSI, GR_TPCRT);
    line->type(c.typed);
    std::string got;
    GETSTRING(got);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(show(sent()), show(c.echo));
  }
}

TEST_F(Channel, LoneEscIsAKeyOnceTheLineStaysQuietAndTheWaitSleepsUntilThen) {
  line->type("\x1B");
  const int64_t typed = host.clock.ticks;
  const int waits = host.waiter.waits;
  EXPECT_EQ(READPORTKEY(), 27);
  EXPECT_GE(host.clock.ticks, typed + KeySequenceFilter::kQuietTicks);
  EXPECT_LE(host.clock.ticks, typed + KeySequenceFilter::kQuietTicks + 1)
      << "the wait ends at the deadline, not at the minute's bell";
  EXPECT_LE(host.waiter.waits - waits, 3) << "a deadline in the wait, not a spin";

  // An arrow key, even split with a pause inside, never reaches the game.
  line->type("\x1B");
  // Times are absolute ticks, so they are counted from the clock as the first read left it. The
  // rest of the sequence comes one tick after its ESC, soon enough to be joined to it; the d comes
  // later as a key of its own.
  line->type("[A", host.clock.ticks + 1);
  line->type("d", host.clock.ticks + 5);
  EXPECT_EQ(READPORTKEY(), 'd');
}

TEST_F(Channel, OperatorKeySequencesTheConsoleCouldNotNameVanish) {
  // Ctrl-Left as bytes, then Esc alone and a key.
  for (char c : std::string("\x1B[1;5D")) host.console.press(static_cast<uint8_t>(c));
  host.console.press('k');
  // Three ticks later nothing follows this Esc, so it is a key and not the start of a sequence.
  host.console.press(27, host.clock.ticks + 3);
  door().ZEB_LOCAL = true;
  EXPECT_EQ(READPORTKEY(), 'k');
  EXPECT_EQ(READPORTKEY(), 27);
}

TEST_F(Channel, ReceivedByteWinsOverALocalKey) {
  line->type("r");
  host.console.press('l');
  // Both keys are waiting at once. The local one is only put off, and the next read returns it.
  EXPECT_EQ(READPORTKEY(), 'r');
  EXPECT_EQ(READPORTKEY(), 'l');
}

TEST_F(Channel, ExtendedLocalKeysNeverReachTheGame) {
  host.console.press_scan(72);  // cursor up: ignored
  // READPORTKEY acts on F2 itself, moving the status line on to SM_HELP1, and goes on waiting.
  // Only the k is returned.
  host.console.press_scan(F2, host.clock.ticks + 5);
  host.console.press('k', host.clock.ticks + 10);
  EXPECT_EQ(READPORTKEY(), 'k');
  EXPECT_EQ(door().ZEB_STATMODE, SM_HELP1);
}

TEST_F(Channel, ClearBuffersDropsWaitingKeysOnBothSides) {
  line->type("abc");
  host.console.press('x');
  CLEARBUFFERS();
  EXPECT_FALSE(PORTKEYPRESSED());
}

}  // namespace
}  // namespace zando
