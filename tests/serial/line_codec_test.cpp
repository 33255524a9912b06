// The input filter of a handed-over line, fed read by read: telnet commands vanish, IAC IAC is
// one 0xFF, and CR, CR LF, CR NUL and LF are each one Enter, also when split between reads.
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

TEST(FilterLimit, OverLongSubnegotiationGivesTheLineBack) {
  // A subnegotiation whose end was lost must not swallow the rest of the call.
  InputFilter f;
  std::string out;
  std::string sb = B({0xFF, 0xFA, 0x18}) + std::string(InputFilter::kMaxSubnegotiation + 40, 'A');
  f.feed(reinterpret_cast<const uint8_t*>(sb.data()), sb.size(), out);
  std::string keys = "yes\r";
  f.feed(reinterpret_cast<const uint8_t*>(keys.data()), keys.size(), out);
  EXPECT_LE(out.size(), 41u + keys.size());
  EXPECT_EQ(out.substr(out.size() - keys.size()), keys);

  // A subnegotiation of full length still vanishes whole.
  InputFilter g;
  std::string quiet;
  std::string full = B({0xFF, 0xFA, 0x18}) + std::string(InputFilter::kMaxSubnegotiation - 1, 'A') +
                     B({0xFF, 0xF0}) + "k";
  g.feed(reinterpret_cast<const uint8_t*>(full.data()), full.size(), quiet);
  EXPECT_EQ(quiet, "k");
}

}  // namespace
}  // namespace zando
