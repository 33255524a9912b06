// The serial driver over a fake line: the receive ring, buffered sending, the carrier watch,
// the one-minute send stall and the hang-up, with time as an input (the fake clock).
#include "serial/async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/signals.h"
#include "serial/serial_test_support.h"

namespace zando {
namespace {

using testing::B;
using testing::SerialTest;
using testing::show;

// n distinct-looking bytes (every value occurs, so a lost or repeated byte shows).
std::string pattern(std::size_t n, int seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + seed) & 0xFF));
  return s;
}

// --- The receive ring ---

TEST_F(SerialTest, RingKeepsTheFirst1024WaitingBytesAndLosesThe1025th) {
  testing::FakeLine& line = host.remote(COM_INTERNAL);
  std::string typed = pattern(1025, 1);
  line.type(typed);
  EXPECT_EQ(drain(), typed.substr(0, 1024));
  EXPECT_FALSE(CHARREADY());
}

TEST_F(SerialTest, RingKeepsOrderAcrossTheWrap) {
  testing::FakeLine& line = host.remote(COM_INTERNAL);
  line.type(pattern(1000, 3));
  ASSERT_EQ(drain().size(), 1000u);
  // The next bytes are stored from index 1001 on, through 1024 and back to 1.
  std::string typed = pattern(1025, 5);
  line.type(typed);
  EXPECT_EQ(drain(), typed.substr(0, 1024));
}

TEST_F(SerialTest, RoomMadeByReadingTakesNewBytesAgain) {
  testing::FakeLine& line = host.remote(COM_INTERNAL);
  std::string first = pattern(1024, 9);
  line.type(first);
  ASSERT_TRUE(CHARREADY());
  EXPECT_EQ(READBUFFER(), static_cast<uint8_t>(first[0]));
  line.type("xy");  // one fits, one is lost
  std::string rest = drain();
  EXPECT_EQ(rest, first.substr(1) + "x");
}

TEST_F(SerialTest, NothingWaitingReadsAsZero) {
  host.remote(COM_INTERNAL);
  EXPECT_FALSE(CHARREADY());
  EXPECT_EQ(READBUFFER(), 0);
}

TEST_F(SerialTest, ClearInBufferDiscardsTheRingAndWhatTheLineHolds) {
  testing::FakeLine& line = host.remote(COM_INTERNAL);
  line.type("abc");
  ASSERT_TRUE(CHARREADY());
  line.type("def");
  CLEARINBUFFER();
  EXPECT_FALSE(CHARREADY());
  line.type("g");
  EXPECT_EQ(drain(), "g");
}

TEST_F(SerialTest, FlushTakesWaitingInputIntoTheRing) {
  // Before every wait: a line left holding bytes would wake the idle wait again and again.
  testing::FakeLine& line = host.remote();
  line.type("abc");
  FLUSHOUTPUT();
  EXPECT_EQ(line.next_event(), platform::kNoDeadline);
  EXPECT_EQ(drain(), "abc");
}

TEST_F(SerialTest, NoLineMeansNoInput) {
  EXPECT_FALSE(CHARREADY());
  EXPECT_EQ(READBUFFER(), 0);
  SENDCHAR('x');  // nothing leaves the machine, nothing breaks
  FLUSHOUTPUT();
}

// --- The input filter on the line ---

TEST_F(SerialTest, HandedOverLineIsCleanedSerialDeviceIsNot) {
  const std::string typed = B({0xFF, 0xFB, 0x01, 'a', '\r', '\n', 'b', '\n'});
  host.remote(COM_FOSSIL).type(typed);
  EXPECT_EQ(show(drain()), show("a\rb\r"));
  host.remote(COM_INTERNAL).type(typed);
  EXPECT_EQ(show(drain()), show(typed));
}

TEST_F(SerialTest, EnterSplitAcrossReadsIsOneCarriageReturn) {
  testing::FakeLine& line = host.remote(COM_FOSSIL);
  line.type("a\r");
  line.type(std::string("\nb\r", 3), host.clock.ticks + 1);
  line.type(std::string("\0c", 2), host.clock.ticks + 2);
  EXPECT_EQ(drain(), "a\r");
  ++host.clock.ticks;
  EXPECT_EQ(drain(), "b\r");
  ++host.clock.ticks;
  EXPECT_EQ(drain(), "c");
}

// --- Sending ---

TEST_F(SerialTest, AnAnswerLeavesWholeWhenTheDoorWaits) {
  testing::FakeLine& line = host.remote();
  for (const std::string& answer : {std::string(100, 'a'), pattern(4000, 7)}) {
    SCOPED_TRACE(answer.size());
    send(answer);
    EXPECT_EQ(line.sent, "");  // nothing leaves while the door is still working
    FLUSHOUTPUT();
    EXPECT_EQ(line.take_sent(), answer);
  }
}

TEST_F(SerialTest, LongOutputLeavesWhileItIsProduced) {
  // However much the door produces without waiting, it holds back only a bounded part.
  testing::FakeLine& line = host.remote();
  std::string text = pattern(20000, 11);
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "one text" : "byte by byte");
    whole ? send_text(text) : send(text);
    EXPECT_GT(line.sent.size(), 10000u);
    EXPECT_EQ(line.sent, text.substr(0, line.sent.size()));
    FLUSHOUTPUT();
    EXPECT_EQ(line.take_sent(), text);
  }
}

// A line that carries a set number of bytes a clock tick (a slow caller behind the BBS's
// relay) and on which the caller presses a key at a set tick.
class SlowLine final : public platform::LineDevice {
 public:
  SlowLine(testing::FakeClock& clock, std::size_t per_tick, int64_t key_at)
      : clock_(clock), per_tick_(per_tick), key_at_(key_at) {}
  long read_some(uint8_t* buf, std::size_t n) override {
    if (n == 0 || key_given_ || clock_.ticks < key_at_) return 0;
    key_given_ = true;
    carried_at_key = carried.size();
    buf[0] = ' ';
    return 1;
  }
  long write_some(const uint8_t* buf, std::size_t n) override {
    if (clock_.ticks != tick_) {
      tick_ = clock_.ticks;
      room_ = per_tick_;
    }
    std::size_t k = std::min(n, room_);
    room_ -= k;
    carried.append(reinterpret_cast<const char*>(buf), k);
    return static_cast<long>(k);
  }
  bool carrier() override { return true; }

  std::string carried;             // what the line has taken from the door
  std::size_t carried_at_key = 0;  // how much of it when the key came in

 private:
  testing::FakeClock& clock_;
  std::size_t per_tick_;
  int64_t key_at_;
  bool key_given_ = false;
  int64_t tick_ = -1;
  std::size_t room_ = 0;
};

TEST_F(SerialTest, OnALineThatFallsBehindAKeyStopsADisplayWithinAFewLines) {
  // A long display sends one character at a time and looks for a key after each, as display
  // files do. On a line that carries 100 bytes a tick, the door keeps little more than a few
  // lines unsent once the line has fallen behind, so a key typed then stops it soon.
  for (ZEB_COMMODE mode : {COM_FOSSIL, COM_INTERNAL}) {
    SCOPED_TRACE(mode == COM_FOSSIL ? "handed-over line" : "serial device");
    host.remote(mode);
    host.waiter.line = nullptr;
    auto slow = std::make_unique<SlowLine>(host.clock, 100, host.clock.ticks + 60);
    SlowLine& line = *slow;
    install_line(std::move(slow), mode);
    const std::string text = pattern(20000, 13);
    std::size_t given = 0;
    while (given < text.size() && !CHARREADY()) SENDCHAR(static_cast<uint8_t>(text[given++]));
    FLUSHOUTPUT();
    ASSERT_TRUE(CHARREADY()) << "the display ran to its end before the key";
    EXPECT_EQ(line.carried, text.substr(0, given));
    EXPECT_LE(line.carried.size() - line.carried_at_key, 640u);  // eight lines of 80
  }
}

struct EncodeCase {
  const char* name;
  bool utf8;
  bool telnet;
  ZEB_COMMODE mode;
  std::string in;
  std::string out;
};

class Encoding : public SerialTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(Encoding, BytesReachTheCallerAsTheLineNeedsThem) {
  // Byte by byte, and as whole texts split at every point (a sequence may straddle two).
  const EncodeCase& c = GetParam();
  testing::FakeLine& line = host.remote(c.mode);
  door().ZEB_UTF8 = c.utf8;
  door().ZEB_TELNET = c.telnet;
  send(c.in);
  FLUSHOUTPUT();
  EXPECT_EQ(show(line.take_sent()), show(c.out));
  const std::string_view in = c.in;
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    SCOPED_TRACE(cut);
    send_text(in.substr(0, cut));
    send_text(in.substr(cut));
    FLUSHOUTPUT();
    EXPECT_EQ(show(line.take_sent()), show(c.out));
  }
}

// UTF-8 of the glyphs: heart E2 99 A5, diamond E2 99 A6, club E2 99 A3, spade E2 99 A0,
// corners and lines E2 94 8C / 80 / 90, vertical line E2 94 82.
const std::string kHeart = B({0xE2, 0x99, 0xA5}), kDiamond = B({0xE2, 0x99, 0xA6}),
                  kClub = B({0xE2, 0x99, 0xA3}), kSpade = B({0xE2, 0x99, 0xA0}),
                  kTopLeft = B({0xE2, 0x94, 0x8C}), kLine = B({0xE2, 0x94, 0x80}),
                  kTopRight = B({0xE2, 0x94, 0x90}), kBar = B({0xE2, 0x94, 0x82});

INSTANTIATE_TEST_SUITE_P(
    Serial, Encoding,
    ::testing::Values(
        EncodeCase{"Cp437Unchanged", false, false, COM_FOSSIL, B({3, 4, 5, 6, 0xC4, 'A'}),
                   B({3, 4, 5, 6, 0xC4, 'A'})},
        EncodeCase{"Suits", true, false, COM_FOSSIL, B({3, 4, 5, 6}),
                   kHeart + kDiamond + kClub + kSpade},
        EncodeCase{"BoxAndText", true, false, COM_FOSSIL, B({0xDA, 0xC4, 0xBF, 'O', 'k'}),
                   kTopLeft + kLine + kTopRight + "Ok"},
        EncodeCase{"ControlBytesPass", true, false, COM_FOSSIL, B({13, 10, 7, 8, 12, 9, 0}),
                   B({13, 10, 7, 8, 12, 9, 0})},
        EncodeCase{"AnsiSequencePasses", true, false, COM_FOSSIL,
                   "\x1b[1;31m" + B({0xB3}) + "\x1b[2J" + B({3}),
                   "\x1b[1;31m" + kBar + "\x1b[2J\x1b[H" + kHeart},
        EncodeCase{"EraseHomesOnlyForPlainTerminals", false, false, COM_FOSSIL, "\x1b[2J\x1b[K",
                   "\x1b[2J\x1b[K"},
        EncodeCase{"OnlyTheWholeScreenEraseHomes", true, false, COM_FOSSIL, "\x1b[J\x1b[12J\x1b[2K",
                   "\x1b[J\x1b[12J\x1b[2K"},
        EncodeCase{"AvatarAttributeLooksLikeABoxByte", true, false, COM_FOSSIL,
                   B({0x16, 0x01, 0xC4, 0xC4}), B({0x16, 0x01, 0xC4}) + kLine},
        EncodeCase{"AvatarGotoWithSuitNumbers", true, false, COM_FOSSIL,
                   B({0x16, 0x08, 0x03, 0x05, 0x03}), B({0x16, 0x08, 0x03, 0x05}) + kHeart},
        EncodeCase{"AvatarRepeatCharacter", true, false, COM_FOSSIL, B({0x19, 0xC4, 0x4F, 0xC4}),
                   B({0x19, 0xC4, 0x4F}) + kLine},
        EncodeCase{"AvatarRepeatPattern", true, false, COM_FOSSIL,
                   B({0x16, 0x19, 0x02, 0x16, 0x05, 0x4F, 0xB3}),
                   B({0x16, 0x19, 0x02, 0x16, 0x05, 0x4F}) + kBar},
        EncodeCase{"AvatarClearArea", true, false, COM_FOSSIL,
                   B({0x16, 0x0C, 0x8E, 0x01, 0x50, 0x04}),
                   B({0x16, 0x0C, 0x8E, 0x01, 0x50}) + kDiamond},
        EncodeCase{"IacDoubledOnTelnet", false, true, COM_FOSSIL, B({'a', 0xFF, 'b'}),
                   B({'a', 0xFF, 0xFF, 'b'})},
        EncodeCase{"IacInAvatarParameterDoubledOnTelnet", false, true, COM_FOSSIL,
                   B({0x16, 0x01, 0xFF}), B({0x16, 0x01, 0xFF, 0xFF})},
        EncodeCase{"IacSingleWithoutTelnet", false, false, COM_FOSSIL, B({0xFF}), B({0xFF})},
        EncodeCase{"IacSingleOnSerialDevice", false, true, COM_INTERNAL, B({0xFF}), B({0xFF})},
        EncodeCase{"Utf8HasNoIacToDouble", true, true, COM_FOSSIL, B({0xFF}), B({0xC2, 0xA0})}),
    [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

// --- Carrier, stall and hang-up ---

TEST_F(SerialTest, StalledLineEndsTheProgramAfterOneMinute) {
  testing::FakeLine& line = host.remote();
  line.accept_writes = false;
  int64_t t0 = host.clock.ticks;
  SENDCHAR('x');
  EXPECT_TRUE(times_out([] { FLUSHOUTPUT(); }));
  EXPECT_EQ(host.clock.ticks - t0, 1092);
  EXPECT_FALSE(door().ZEB_CDLOST);  // the carrier was there: "No input for 2 minutes."
}

TEST_F(SerialTest, LowCtsStallsOnlyTheSerialDevice) {
  testing::FakeLine& serial = host.remote(COM_INTERNAL);
  serial.cts = false;
  int64_t t0 = host.clock.ticks;
  SENDCHAR('x');
  EXPECT_TRUE(times_out([] { FLUSHOUTPUT(); }));
  EXPECT_EQ(host.clock.ticks - t0, 1092);
  EXPECT_EQ(serial.sent, "");

  timeouts.clear();
  testing::FakeLine& handed = host.remote(COM_FOSSIL);
  handed.cts = false;
  SENDCHAR('y');
  FLUSHOUTPUT();
  EXPECT_EQ(handed.sent, "y");
}

TEST_F(SerialTest, HangUpDuringAStallEndsAtOnce) {
  testing::FakeLine& line = host.remote();
  line.accept_writes = false;
  int64_t t0 = host.clock.ticks;
  line.hang_up(t0 + 100);
  SENDCHAR('x');
  EXPECT_TRUE(times_out([] { FLUSHOUTPUT(); }));
  EXPECT_EQ(host.clock.ticks - t0, 100);
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(SerialTest, HangUpIsCarrierLossAndEndsTheNextSend) {
  testing::FakeLine& line = host.remote();
  EXPECT_TRUE(CARRIER());
  line.hang_up();
  EXPECT_FALSE(CARRIER());
  EXPECT_TRUE(door().ZEB_CDLOST);
  EXPECT_TRUE(times_out([] {
    SENDCHAR('x');
    FLUSHOUTPUT();
  }));
}

TEST_F(SerialTest, WriteErrorFoundWhileFlushingEndsTheProgram) {
  testing::FakeLine& line = host.remote();
  send("hello");
  line.hang_up();  // the write fails, as EPIPE would
  EXPECT_TRUE(times_out([] { FLUSHOUTPUT(); }));
  EXPECT_TRUE(door().ZEB_CDLOST);
}

TEST_F(SerialTest, ReadingEndOfLineIsCarrierLoss) {
  testing::FakeLine& line = host.remote();
  line.type("k");
  line.hang_up();
  EXPECT_TRUE(CHARREADY());  // what came before the hang-up is still there
  EXPECT_EQ(READBUFFER(), 'k');
  EXPECT_FALSE(CHARREADY());
  EXPECT_FALSE(CARRIER());
}

TEST_F(SerialTest, CarrierWatchOffIgnoresADeadLine) {
  testing::FakeLine& line = host.remote();
  door().ZEB_CHECKCD = false;
  line.hang_up();
  EXPECT_TRUE(CARRIER());
  SENDCHAR('x');  // goes nowhere, ends nothing
  FLUSHOUTPUT();
  EXPECT_TRUE(timeouts.empty());
  EXPECT_FALSE(door().ZEB_CDLOST);
}

TEST_F(SerialTest, LocalPlayHasCarrierWithoutALook) {
  testing::FakeLine& line = host.remote();
  line.hang_up();
  door().ZEB_LOCAL = true;
  EXPECT_TRUE(CARRIER());
}

TEST_F(SerialTest, HangUpSignalIsCarrierLossEvenWithTheWatchOff) {
  host.remote();
  door().ZEB_CHECKCD = false;
  platform::set_hangup_signalled(true);
  EXPECT_FALSE(CARRIER());
  EXPECT_TRUE(door().ZEB_CDLOST);
  EXPECT_TRUE(times_out([] { SENDCHAR('x'); }));
}

struct DropCase {
  const char* name;
  ZEB_COMMODE mode;
  bool local;
  bool dropped;
  int64_t ticks;
};

class DropCarrier : public SerialTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropCarrier, HangsUpAsTheLineAllows) {
  const DropCase& c = GetParam();
  testing::FakeLine& line = host.remote(c.mode);
  door().ZEB_LOCAL = c.local;
  send("bye");
  int64_t t0 = host.clock.ticks;
  DROPCARRIER();
  EXPECT_EQ(line.dropped, c.dropped);
  EXPECT_EQ(host.clock.ticks - t0, c.ticks);
  EXPECT_EQ(door().ZEB_CDLOST, !c.local);
  if (!c.local) {
    EXPECT_EQ(line.sent, "bye");  // the parting bytes leave first
  }
}

INSTANTIATE_TEST_SUITE_P(
    Serial, DropCarrier,
    ::testing::Values(DropCase{"SerialDeviceHoldsDtrDown", COM_INTERNAL, false, true, 36},
                      DropCase{"HandedOverLineAtOnce", COM_FOSSIL, false, true, 0},
                      DropCase{"LocalPlayDoesNothing", COM_INTERNAL, true, false, 0}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zando
