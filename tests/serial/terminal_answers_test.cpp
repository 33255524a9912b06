// What the caller's terminal answers and what the door sends for a path that drops the suits:
// cursor-position reports are taken out of the keys whole (also split between reads, mixed
// with keys, or garbled) and kept in order for the terminal probe; other answers (device
// attributes) and sequences that only look like reports are dropped without being kept; the
// suit bytes become letters in text and nowhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fakes.h"
#include "serial/line_codec.h"
#include "serial_test_support.h"

namespace zando {
namespace {

using testing::B;
using testing::show;

struct AnswerCase {
  const char* name;
  std::vector<std::string> reads;
  std::string keys;
  std::vector<PositionReport> reports;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ReportsAreKeptAndNeverKeys) {
  KeySequenceFilter f;
  std::string keys;
  for (const std::string& r : GetParam().reads) {
    f.feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), 1, keys);
  }
  f.expire(1 + KeySequenceFilter::kQuietTicks, keys);
  EXPECT_EQ(show(keys), show(GetParam().keys));
  EXPECT_EQ(f.position_reports(), GetParam().reports);
  EXPECT_EQ(f.position_report_count(), GetParam().reports.size());
}

INSTANTIATE_TEST_SUITE_P(
    Serial, Answers,
    ::testing::Values(
        // The digits of ESC[24;1R are the menu keys 1, 2 and 4.
        AnswerCase{"Whole", {"\x1b[24;1R"}, "", {{24, 1}}},
        AnswerCase{"SplitAnywhere", {"\x1b", "[2", "4", ";", "1", "R"}, "", {{24, 1}}},
        AnswerCase{
            "BetweenKeysInOrder", {"1\x1b[25;80R2\x1b[25", ";1Rq"}, "12q", {{25, 80}, {25, 1}}},
        AnswerCase{"CountingFromZero", {"\x1b[0;0R\x1b[24;79R"}, "", {{0, 0}, {24, 79}}},
        AnswerCase{"WithAnEscKeyBefore", {"\x1b\x1b[3;4R"}, "\x1b", {{3, 4}}},
        // A third number, an empty or missing one, a private marker, too many digits, an
        // intermediate byte: some other sequence, dropped whole and not kept.
        AnswerCase{"GarbledLookalikes",
                   {"\x1b[24;1;5R\x1b[;5R\x1b[24;R\x1b[24R\x1b[?24;1R\x1b[123456;1R\x1b[2 4;1R"},
                   "",
                   {}},
        // Device attributes of a BBS terminal and of a VT100: answers, never keys.
        AnswerCase{"DeviceAttributes", {"\x1b[=67;84;101;114;109;1;316c", "\x1b[?1;2c"}, "", {}},
        // A report the line cut short with a control byte is no report; the byte is a key.
        AnswerCase{"CutShort", {"\x1b[24;1\r"}, "\r", {}},
        // ESC O R is the F3 key of a VT100, not a report.
        AnswerCase{"Ss3IsAKey", {"\x1bOR"}, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Answers, AtMostEightAreKeptUntilCleared) {
  KeySequenceFilter f;
  std::string keys;
  std::string flood;
  for (int i = 1; i <= 12; ++i) flood += "\x1b[" + std::to_string(i) + ";1R";
  f.feed(reinterpret_cast<const uint8_t*>(flood.data()), flood.size(), 1, keys);
  ASSERT_EQ(f.position_reports().size(), KeySequenceFilter::kMaxReports);
  EXPECT_EQ(f.position_reports().front(), (PositionReport{1, 1}));
  EXPECT_EQ(f.position_reports().back(), (PositionReport{8, 1}));
  EXPECT_EQ(f.position_report_count(), 12u);
  f.clear_position_reports();
  EXPECT_TRUE(f.position_reports().empty());
  // A late report, after whoever asked has stopped listening: kept for nobody, still no key.
  const std::string late = "\x1b[25;80R";
  f.feed(reinterpret_cast<const uint8_t*>(late.data()), late.size(), 1, keys);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(f.position_reports(), (std::vector<PositionReport>{{25, 80}}));
}

struct StandInCase {
  const char* name;
  std::string in;
  bool utf8;
  bool letters;
  std::string out;
};

class SuitStandIn : public ::testing::TestWithParam<StandInCase> {};

TEST_P(SuitStandIn, OnlyTextSuitsChange) {
  OutputEncoder e;
  std::string out;
  for (char c : GetParam().in)
    e.put(static_cast<uint8_t>(c), GetParam().utf8, false, out, GetParam().letters);
  EXPECT_EQ(show(out), show(GetParam().out));
}

// A card's middle row "│ K♥  │" in red, then an AVATAR attribute 3 and an AVATAR repeat of
// the club five times: parameter bytes are no text.
const std::string kCardRow = "\x1b[1;31m" + B({0xB3}) + " K" + B({0x03}) + "  " + B({0xB3});
const std::string kAvatar = B({0x16, 0x01, 0x03, 0x19, 0x05, 0x05});

INSTANTIATE_TEST_SUITE_P(
    Serial, SuitStandIn,
    ::testing::Values(StandInCase{"Letters", B({0x03, 0x04, 0x05, 0x06}), false, true, "hdcs"},
                      StandInCase{"CardRowKeepsItsWidth", kCardRow, false, true,
                                  "\x1b[1;31m" + B({0xB3}) + " Kh  " + B({0xB3})},
                      StandInCase{"AvatarParametersUntouched", kAvatar, false, true, kAvatar},
                      StandInCase{"OtherControlsUntouched", B({0x01, 0x02, 0x07, 0x0D, 0x0A}),
                                  false, true, B({0x01, 0x02, 0x07, 0x0D, 0x0A})},
                      StandInCase{"OffAsBefore", B({0x03, 0x04, 0x05, 0x06}), false, false,
                                  B({0x03, 0x04, 0x05, 0x06})},
                      // A UTF-8 caller gets the suits themselves.
                      StandInCase{"Utf8Wins", B({0x03, 0x06}), true, true,
                                  "\xE2\x99\xA5\xE2\x99\xA0"}),
    [](const auto& info) { return std::string(info.param.name); });

class ProbeLine : public testing::SerialTest {};

// On the door's line: answers go aside, keys to the ring in order; an answer wakes a wait as a
// key does; the probe's own bytes pass the encoder untouched whatever the door's encoding.
TEST_F(ProbeLine, AnswersStayOutOfTheRingAndProbeBytesPassUnencoded) {
  testing::FakeLine& line = host.remote();
  door().ZEB_UTF8 = true;
  const uint64_t before = received_total();
  line.type("\x1b[25;80R1\x1b[25;1R");
  EXPECT_EQ(drain(), "1");
  EXPECT_EQ(position_reports(), (std::vector<PositionReport>{{25, 80}, {25, 1}}));
  EXPECT_EQ(received_total(), before + 3);
  clear_position_reports();
  EXPECT_TRUE(position_reports().empty());

  ASSERT_TRUE(send_unencoded("\x1b[6n\xE2\x99\xA5\x03"));
  send(B({0x03}));
  FLUSHOUTPUT();
  EXPECT_EQ(show(line.take_sent()), show("\x1b[6n\xE2\x99\xA5\x03\xE2\x99\xA5"));

  door().ZEB_UTF8 = false;
  door().ZEB_SUITLETTERS = true;
  send(B({0x03, 0x06}));
  FLUSHOUTPUT();
  EXPECT_EQ(line.take_sent(), "hs");
}

TEST_F(ProbeLine, NothingGoesOutWithoutALine) {
  EXPECT_FALSE(send_unencoded("\x1b[6n"));
}

}  // namespace
}  // namespace zando
