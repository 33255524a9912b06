// The input filters of the caller's line, fed read by read: telnet commands vanish (a
// subnegotiation of any length whole), IAC IAC is one 0xFF, CR, CR LF, CR NUL and LF are each
// one Enter, and the escape sequences of cursor and function keys vanish, also when split
// between reads, while an ESC on its own stays the Esc key.
#include "serial/line_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fakes.h"

namespace zando {
namespace {

using testing::B;
using testing::show;

struct FilterCase {
  const char* name;
  std::vector<std::string> reads;
  std::string seen;
};

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, CallerSeesOnlyKeys) {
  InputFilter f;
  std::string out;
  for (const std::string& r : GetParam().reads) {
    f.feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), out);
  }
  EXPECT_EQ(show(out), show(GetParam().seen));
}

// IAC 255, SB 250, SE 240, WILL 251, DO 253, ECHO 1, NAWS 31, TTYPE 24, NOP 241.
INSTANTIATE_TEST_SUITE_P(
    Serial, Filter,
    ::testing::Values(
        FilterCase{"PlainKeys", {"abc"}, "abc"},
        FilterCase{"IacIacIsOneFF", {B({0xFF, 0xFF, 0xFF, 0xFF})}, B({0xFF, 0xFF})},
        FilterCase{"IacIacSplit", {B({'a', 0xFF}), B({0xFF, 'b'})}, B({'a', 0xFF, 'b'})},
        FilterCase{"WillEcho", {B({'a', 0xFF, 0xFB, 0x01, 'b'})}, "ab"},
        FilterCase{"DoTtypeSplitAfterIac", {B({0xFF}), B({0xFD}), B({0x18, 'k'})}, "k"},
        FilterCase{"NopAndGoAhead", {B({0xFF, 0xF1, 'x', 0xFF, 0xF9, 'y'})}, "xy"},
        FilterCase{
            "NawsSplitAcrossReads",
            {B({'<', 0xFF, 0xFA, 0x1F, 0x00}), B({0x50, 0x00}), B({0x18, 0xFF}), B({0xF0, '>'})},
            "<>"},
        FilterCase{"F0InsideSubnegotiationIsData",
                   {B({0xFF, 0xFA, 0x1F, 0x00, 0xF0, 0x00, 0x18, 0xFF, 0xF0, 'q'})},
                   "q"},
        FilterCase{"EscapedFFInsideSubnegotiation",
                   {B({0xFF, 0xFA, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x18, 0xFF, 0xF0, 'q'})},
                   "q"},
        FilterCase{"SubnegotiationEndedByACommand",
                   {B({0xFF, 0xFA, 0x18, 0x00, 'V', 'T', 0xFF, 0xFB, 0x01, 'z'})},
                   "z"},
        FilterCase{"CrLf", {"a\r\nb"}, "a\rb"},
        FilterCase{"CrNul", {std::string("a\r\0b", 4)}, "a\rb"},
        FilterCase{"LfAlone", {"a\nb"}, "a\rb"}, FilterCase{"CrAlone", {"a\rb"}, "a\rb"},
        FilterCase{"CrAtEndLfAtStartOfNextRead", {"a\r", "\nb"}, "a\rb"},
        FilterCase{"CrAtEndNulAtStartOfNextRead", {"a\r", std::string("\0b", 2)}, "a\rb"},
        FilterCase{"TwoEntersInARow", {"\r\n\r\n", "\n"}, "\r\r\r"},
        FilterCase{"CrCr", {"\r\r"}, "\r\r"},
        FilterCase{"CrThenTelnetCommandThenLf", {B({'\r', 0xFF, 0xF1, '\n', 'x'})}, "\rx"}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

std::string feed_reads(InputFilter& f, const std::vector<std::string>& reads) {
  std::string out;
  for (const std::string& r : reads)
    f.feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), out);
  return out;
}

TEST(Subnegotiation, OfAnyLengthVanishesWholeUpToItsEnd) {
  // Terminal-type and environment reports of a few kilobytes, with letters that are game keys
  // inside, in one read and spread over many.
  for (std::size_t length : {InputFilter::kMaxSubnegotiation - 1, InputFilter::kMaxSubnegotiation,
                             InputFilter::kMaxSubnegotiation + 1, std::size_t{5000}}) {
    SCOPED_TRACE(length);
    std::string body;
    for (std::size_t i = 0; i < length; ++i) body.push_back("qyDB\xFF"[i % 5]);
    std::string escaped;  // an 0xFF inside is doubled
    for (char c : body) {
      escaped.push_back(c);
      if (c == '\xFF') escaped.push_back(c);
    }
    const std::string whole = "a" + B({0xFF, 0xFA, 0x27}) + escaped + B({0xFF, 0xF0}) + "b";
    InputFilter one;
    EXPECT_EQ(show(feed_reads(one, {whole})), "ab");
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size(); at += 7) pieces.push_back(whole.substr(at, 7));
    InputFilter many;
    EXPECT_EQ(show(feed_reads(many, pieces)), "ab");
  }
}

TEST(Subnegotiation, WindowSizeReportGivesTheCallersRows) {
  InputFilter f;
  EXPECT_EQ(f.window_rows(), 0);
  // NAWS 80 x 20, split in the middle; the width and height are 16-bit, high byte first.
  EXPECT_EQ(feed_reads(f, {B({0xFF, 0xFA, 0x1F, 0x00, 0x50}), B({0x00, 0x14, 0xFF, 0xF0}) + "k"}),
            "k");
  EXPECT_EQ(f.window_rows(), 20);
  // A height of 255 arrives doubled as IAC IAC; 0 ("not known") keeps what was known.
  feed_reads(f, {B({0xFF, 0xFA, 0x1F, 0x00, 0x84, 0x00, 0xFF, 0xFF, 0xFF, 0xF0})});
  EXPECT_EQ(f.window_rows(), 255);
  feed_reads(f, {B({0xFF, 0xFA, 0x1F, 0x00, 0x50, 0x00, 0x00, 0xFF, 0xF0})});
  EXPECT_EQ(f.window_rows(), 255);
  EXPECT_FALSE(f.window_size_refused());
  feed_reads(f, {B({0xFF, 0xFC, 0x1F})});  // WONT NAWS
  EXPECT_TRUE(f.window_size_refused());
}

// ---- Escape sequences of cursor, function and editing keys ----

struct TerminalKey {
  const char* terminal;
  const char* key;
  std::string bytes;
};

const std::vector<TerminalKey>& terminal_keys() {
  static const std::vector<TerminalKey> keys = {
      // xterm (and most terminals of its kind)
      {"xterm", "Up", "\x1B[A"},
      {"xterm", "Down", "\x1B[B"},
      {"xterm", "Right", "\x1B[C"},
      {"xterm", "Left", "\x1B[D"},
      {"xterm", "Up (application mode)", "\x1BOA"},
      {"xterm", "Home", "\x1B[H"},
      {"xterm", "End", "\x1B[F"},
      {"xterm", "Home (app)", "\x1BOH"},
      {"xterm", "Insert", "\x1B[2~"},
      {"xterm", "Delete", "\x1B[3~"},
      {"xterm", "Page Up", "\x1B[5~"},
      {"xterm", "Page Down", "\x1B[6~"},
      {"xterm", "F1", "\x1BOP"},
      {"xterm", "F4", "\x1BOS"},
      {"xterm", "F5", "\x1B[15~"},
      {"xterm", "F12", "\x1B[24~"},
      {"xterm", "Ctrl-Left", "\x1B[1;5D"},
      {"xterm", "Shift-F5", "\x1B[15;2~"},
      {"xterm", "Shift-Tab", "\x1B[Z"},
      {"xterm", "Shift-F1", "\x1BO2P"},
      // PuTTY in its default keyboard setting
      {"PuTTY", "Home", "\x1B[1~"},
      {"PuTTY", "End", "\x1B[4~"},
      {"PuTTY", "F1", "\x1B[11~"},
      {"PuTTY", "F5", "\x1B[15~"},
      {"PuTTY", "F10", "\x1B[21~"},
      {"PuTTY", "Ctrl-Up", "\x1BOA"},
      // SyncTERM
      {"SyncTERM", "Home", "\x1B[H"},
      {"SyncTERM", "End", "\x1B[K"},
      {"SyncTERM", "Insert", "\x1B[@"},
      {"SyncTERM", "Page Up", "\x1B[V"},
      {"SyncTERM", "Page Down", "\x1B[U"},
      {"SyncTERM", "F1", "\x1BOP"},
      {"SyncTERM", "F5", "\x1BOt"},
      {"SyncTERM", "F6", "\x1B[17~"},
      // Linux console
      {"Linux console", "F1", "\x1B[[A"},
      {"Linux console", "F5", "\x1B[[E"},
      {"Linux console", "F6", "\x1B[17~"},
      {"Linux console", "Home", "\x1B[1~"},
      {"Linux console", "Delete", "\x1B[3~"},
      {"Linux console", "Down", "\x1B[B"},
  };
  return keys;
}

std::string filter_reads(KeySequenceFilter& f, const std::vector<std::string>& reads,
                         int64_t tick = 100) {
  std::string out;
  for (const std::string& r : reads) {
    f.feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), tick, out);
  }
  return out;
}

TEST(KeySequences, EveryTerminalKeyVanishesWholeInOneReadOrSplitAnywhere) {
  for (const TerminalKey& k : terminal_keys()) {
    SCOPED_TRACE(std::string(k.terminal) + " " + k.key);
    // Game keys on both sides: a D (deal) or a 5 must not leak out of the sequence.
    const std::string whole = "1" + k.bytes + "2";
    KeySequenceFilter f;
    EXPECT_EQ(show(filter_reads(f, {whole})), "12");
    EXPECT_EQ(f.deadline(), -1) << "nothing is held after a whole sequence";
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      KeySequenceFilter g;
      std::string out = filter_reads(g, {whole.substr(0, cut)});
      // The line stays quiet just short of the deadline: nothing is decided yet.
      if (g.deadline() >= 0) g.expire(g.deadline() - 1, out);
      out += filter_reads(g, {whole.substr(cut)}, 100 + KeySequenceFilter::kQuietTicks - 1);
      EXPECT_EQ(show(out), "12");
    }
    // Two keys in one read, as a held-down arrow sends them.
    KeySequenceFilter h;
    EXPECT_EQ(show(filter_reads(h, {k.bytes + k.bytes + "x"})), "x");
  }
}

TEST(KeySequences, EscOnItsOwnIsTheEscKey) {
  const std::string esc = "\x1B";
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    bool quiet_after;    // the line then stays quiet past the deadline
    std::string before;  // the keys before the deadline passes
    std::string keys;
  };
  const Case cases[] = {
      {"Esc then quiet", {esc}, true, "", esc},
      {"Esc then a letter in the same read", {esc + "x"}, false, "", esc + "x"},
      {"Esc then a letter in the next read", {esc, "q"}, false, "", esc + "q"},
      {"Esc Esc then quiet", {esc + esc}, true, esc, esc + esc},
      {"Esc then an arrow", {esc + "\x1B[A"}, false, "", esc},
      {"Esc then Enter", {esc, "\r"}, false, "", esc + "\r"},
      {"Esc [ then quiet: nothing", {esc + "["}, true, "", ""},
      {"broken sequence: the control byte is a key", {"\x1B[1\r"}, false, "", "\r"},
      {"a long sequence is dropped whole", {"\x1B[" + std::string(600, '1') + "x"}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeySequenceFilter f;
    std::string out = filter_reads(f, c.reads);
    if (c.quiet_after) {
      ASSERT_GE(f.deadline(), 0);
      f.expire(f.deadline() - 1, out);
      EXPECT_EQ(show(out), show(c.before)) << "decided before the deadline";
      f.expire(f.deadline(), out);
    }
    EXPECT_EQ(show(out), show(c.keys));
    EXPECT_EQ(f.deadline(), -1);
  }
}

TEST(KeySequences, DeadlineCountsFromTheLastByteAndAPurgeTakesTheHeldEsc) {
  KeySequenceFilter f;
  std::string out;
  f.feed(reinterpret_cast<const uint8_t*>("\x1B"), 1, 100, out);
  EXPECT_EQ(f.deadline(), 100 + KeySequenceFilter::kQuietTicks);
  f.feed(reinterpret_cast<const uint8_t*>("[1"), 2, 101, out);
  EXPECT_EQ(f.deadline(), 101 + KeySequenceFilter::kQuietTicks);
  f.feed(reinterpret_cast<const uint8_t*>("5~"), 2, 102, out);
  EXPECT_EQ(out, "");

  // Keys thrown away while an ESC is held: a lone ESC goes too, an arrow still vanishes.
  f.feed(reinterpret_cast<const uint8_t*>("\x1B"), 1, 200, out);
  f.purge();
  f.expire(300, out);
  EXPECT_EQ(out, "");
  f.feed(reinterpret_cast<const uint8_t*>("\x1B"), 1, 400, out);
  f.purge();
  f.feed(reinterpret_cast<const uint8_t*>("[Bk"), 3, 400, out);
  EXPECT_EQ(out, "k");
  // The next Esc counts again.
  f.feed(reinterpret_cast<const uint8_t*>("\x1B"), 1, 500, out);
  f.finish(out);
  EXPECT_EQ(show(out), show("k\x1B"));
}

}  // namespace
}  // namespace zando
