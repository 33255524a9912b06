// Bet, double, hold and draw: the typed-amount conversion, the bet dialogue, the rules of the
// double before and after the deal, the hold marks and the draw, and one whole deal played by
// a caller on a plain ASCII line, checked byte for byte and on the operator's mirror.
#include "game/bet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "game/cards.h"
#include "game/game_state.h"
#include "game/players.h"
#include "game/zando.h"
#include "kit/cards_text.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "platform/replace_file.h"
#include "serial/async.h"
#include "support/support_state.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

using testing::B;
using testing::card;
using testing::local_row;
using testing::local_text;
using testing::show;

// The random values that deal the given ten cards (a suit, then a rank, for each card).
std::vector<uint32_t> deal_values(std::string_view ten) {
  std::vector<uint32_t> v;
  for (int slot = 0; slot < 10; ++slot) {
    CARD c = card(ten.substr(slot * 3, 2));
    v.push_back(c.SUIT - 1u);
    v.push_back(static_cast<uint32_t>(c.NUMB - 1));
  }
  return v;
}

// Checks that the pieces occur in `bytes` in this order, each after the one before.
void expect_in_order(const std::string& bytes, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& p : pieces) {
    std::size_t found = bytes.find(p, at);
    ASSERT_NE(found, std::string::npos)
        << "missing after offset " << at << ": " << show(p) << "\nin: " << show(bytes);
    at = found + p.size();
  }
}

TEST(ConvertAmount, ReadsTypedAmountsAsTheRunTimeDoes) {
  struct Case {
    const char* text;
    int32_t want;
  };
  const Case cases[] = {
      {"25", 25},
      {" 25", 25},
      {"   7", 7},
      {"+12", 12},
      {"0025", 25},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"0", 0},
      {"-5", -5},
      {"abc", 0},
      {"12x", 0},
      {"25 ", 0},
      {"1 2", 0},
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"1F", 0},
      {"12.5", 0},
      {"1e3", 0},
      {"\t5", 0},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"2147483648", 0},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483649", 0},
      {"99999999999999999999999", 0},
      {"$7FFFFFFF", std::numeric_limits<int32_t>::max()},
      {"$100000000", 0},
      {"$0000000000000001F", 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_amount(c.text), c.want) << "\"" << c.text << "\"";
  }
}

// Where a caller is on the line, it is a plain ASCII line: the text arrives without cursor or
// colour codes, so the bytes sent compare with the game's own texts. The operator's screen
// mirrors everything.
class BetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No caller record (as loaded): a settled deal saves nothing.
    door().ZEB_L_COLOR = true;
    game().MAXTURNS = 10;
    FILLTABLES();
  }
  testing::TestHost host;
};

TEST_F(BetTest, BetDialogueAsksUntilAValidAmount) {
  testing::FakeLine& line = host.remote();
  door().ZEB_R_GRMODE = GR_ASCII;
  PLAYERPOINTS() = 100;
  line.type("0\r-5\rabc\r12x\r\r500\r 25\r");

  PLACEBET();
  FLUSHOUTPUT();

  const std::string invalid = "Invalid Bet!\r\n";
  const std::string ask = "Enter Amount: $";
  const std::string want = ask + "0\r\n" + invalid + ask + "-5\r\n" + invalid + ask + "abc\r\n" +
                           invalid + ask + "12x\r\n" + invalid + ask + "\r\n" + invalid + ask +
                           "500\r\n" + "You can only bet what you have!\r\n" + ask + " 25\r\n" +
                           "\x0C";  // the accepted bet clears the screen
  EXPECT_EQ(show(line.sent.substr(0, want.size())), show(want));
  EXPECT_EQ(game().BET, 25);
  EXPECT_TRUE(game().BETPLACED);
  EXPECT_EQ(PLAYERPOINTS(), 100);  // the stake is taken at the deal, not here
  EXPECT_EQ(game().TURNS, 0);
  // The pay table for the new stake.
  EXPECT_EQ(local_text(14, 1, 20), "Straight Flush: 1250");
  EXPECT_EQ(local_text(15, 60, 71), "One Pair: 25");
}

TEST_F(BetTest, AllTheMoneyIsAValidBet) {
  host.console.press_text("100\r");
  PLAYERPOINTS() = 100;
  PLACEBET();
  EXPECT_EQ(game().BET, 100);
  EXPECT_TRUE(game().BETPLACED);
}

struct DoubleCase {
  const char* name;
  int32_t money;  // what the caller has when "*" is pressed
  int32_t bet;
  bool dealt;
  bool accepted;
  int32_t money_after;
  friend void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.name; }
};

class DoubleBet : public BetTest, public ::testing::WithParamInterface<DoubleCase> {};

TEST_P(DoubleBet, FollowsTheMoneyRules) {
  const DoubleCase& c = GetParam();
  testing::FakeLine& line = host.remote();
  door().ZEB_R_GRMODE = GR_ASCII;
  PLAYERPOINTS() = c.money;
  game().BET = c.bet;
  game().BETPLACED = true;
  game().CARDSDELT = c.dealt;

  DOUBLEBET();
  FLUSHOUTPUT();

  EXPECT_EQ(PLAYERPOINTS(), c.money_after);
  EXPECT_EQ(game().BET, c.accepted ? 2 * c.bet : c.bet);
  EXPECT_EQ(game().DOUBLED, c.accepted);
  EXPECT_EQ(game().CARDSDELT, c.dealt);
  // First the pay table for the doubled stake, or the refusal on the message line; then the
  // status rows.
  const std::string want = c.accepted ? "\x0C"
                                        "Straight Flush: " +
                                            std::to_string(100LL * c.bet)
                                      : "\x0C"
                                        "You can only bet what you have!\r\n";
  EXPECT_EQ(show(line.sent.substr(0, want.size())), show(want));
  EXPECT_NE(line.sent.find("You have $" + std::to_string(c.money_after) + "\r\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DoubleBet,
    ::testing::Values(
        // Before the deal the doubled stake must be covered; no money moves yet.
        DoubleCase{"HalfTheMoneyBeforeTheDeal", 100, 50, false, true, 100},
        DoubleCase{"MoreThanHalfBeforeTheDeal", 100, 51, false, false, 100},
        DoubleCase{"AllTheMoneyBeforeTheDeal", 100, 100, false, false, 100},
        // After the deal the second stake is taken at once.
        DoubleCase{"StakeCoveredAfterTheDeal", 50, 50, true, true, 0},
        DoubleCase{"StakeNotCoveredAfterTheDeal", 49, 50, true, false, 49},
        DoubleCase{"NothingLeftAfterTheDeal", 0, 100, true, false, 0},
        DoubleCase{"LargestStakeBeforeTheDeal", std::numeric_limits<int32_t>::max(),
                   std::numeric_limits<int32_t>::max() / 2 + 1, false, false,
                   std::numeric_limits<int32_t>::max()}),
    [](const ::testing::TestParamInfo<DoubleCase>& info) { return std::string(info.param.name); });

TEST_F(BetTest, MarkTogglesBetweenHoldAndThrowInPlace) {
  PORTWINDOW(1, 9, 80, 10);
  GOTOPORTXY(31, 1);
  CHECKCARD(3);
  EXPECT_TRUE(hold().KEEP[3]);
  EXPECT_EQ(local_text(9, 31, 36), "HOLD  ");
  EXPECT_EQ(local_screen().attr_at(31, 9) & 0x0F, 12);
  GOTOPORTXY(31, 1);
  CHECKCARD(3);
  EXPECT_FALSE(hold().KEEP[3]);
  EXPECT_EQ(local_text(9, 31, 36), "THROW ");
  EXPECT_EQ(local_screen().attr_at(31, 9) & 0x0F, 2);
}

// The hold phase with the given keys on a known deal: which cards are on the table after it.
struct HoldCase {
  const char* name;
  const char* keys;
  const char* table;  // the five cards after the draw
  friend void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }
};

class HoldPhase : public BetTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldPhase, DrawReplacesThrownCardsFromTheSpareSlotsInOrder) {
  const HoldCase& c = GetParam();
  testing::put_cards("2H 5D 9C JS KH 3C 6S 8D TH QC");
  game().BET = 5;
  game().BETPLACED = true;
  game().CARDSDELT = true;
  PLAYERPOINTS() = 95;
  host.console.press_text(c.keys);
  host.random.values = {0};

  HOLDCARDS();

  for (int slot = 1; slot <= 5; ++slot) {
    const std::string want(std::string_view(c.table).substr((slot - 1) * 3, 2));
    EXPECT_EQ(cards().HAND[slot], card(want)) << "slot " << slot;
  }
  EXPECT_EQ(local_row(9), "");  // the marks are gone after the draw
  EXPECT_FALSE(game().CARDSDELT);
  EXPECT_EQ(game().BET, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HoldPhase,
    ::testing::Values(HoldCase{"NothingMarkedThrowsAllFive", "D", "3C 6S 8D TH QC"},
                      HoldCase{"AllHeldReplaceNothing", "12345d", "2H 5D 9C JS KH"},
                      HoldCase{"SecondPressThrowsAgain", "2243D", "3C 6S 9C JS 8D"},
                      HoldCase{"OtherCommandsAreIgnored", "QqIB6\r0 5D", "3C 6S 8D TH KH"}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST_F(BetTest, WholeDealOnACallersLine) {
  testing::TempWorkDir scratch;  // where the players file is written
  testing::FakeLine& line = host.remote();
  door().ZEB_R_GRMODE = GR_ASCII;
  door().ZEB_USERNAME = "Ann Caller";
  CURUSER() = 1;  // the caller's record, as the game start leaves it
  PLAYERPOINTS() = 100;

  line.type("B10\r");
  GETINPUT();
  EXPECT_FALSE(std::filesystem::exists("players.dat"));  // a bet alone saves nothing

  const char* dealt = "AH AD 4C 7S 9H KC KS 2D 3D 5C";
  for (uint32_t v : deal_values(dealt)) host.random.values.push_back(v);
  host.random.values.push_back(6);  // the saying of the result
  // Deal; hold the aces, double, try to double again, try to quit, draw.
  line.type("D12**qD");
  line.take_sent();
  GETINPUT();
  FLUSHOUTPUT();

  const std::string bar = B({0xC4, 0xC4, 0xC4, 0xC4, 0xC4});
  const std::string sent = line.take_sent();
  expect_in_order(
      sent, {
                // the dealt cards, the first of them in full
                "\x0C",
                B({0xDA}) + bar + B({0xBF}) + "\r\n" + B({0xB3, 0x03}) + "    " + B({0xB3}) +
                    "\r\n" + B({0xB3}) + " A" + B({0x03}) + "  " + B({0xB3}) + "\r\n" + B({0xB3}) +
                    "    " + B({0x03, 0xB3}) + "\r\n" + B({0xC0}) + bar + B({0xD9}) + "\r\n",
                "\x0C"
                "Toggle HOLD or Throw (1-5) 'D' to Continue",
                "\x0C"
                "THROW THROW THROW THROW THROW ",
                "HOLD  HOLD  ",
                // the double shows the new pay table
                "Straight Flush: 1000",
                "One Pair: 20",
                "\x0C"
                "Only one DOUBLE per deal!",
                // the draw: third card is the king of clubs
                "\x0C",
                B({0xB3}) + " K" + B({0x05}) + "  " + B({0xB3}) + "\r\n",
                "\x0C"
                "What a hand! 2 PAIR $40",
            });
  EXPECT_EQ(sent.find("Quit"), std::string::npos);

  // The operator's mirror shows the final table, the result and the refused double.
  const std::string faces[] = {"AH", "AD", "KC", "KS", "2D"};
  for (int x = 1; x <= 5; ++x) {
    const std::string face = local_text(5, 10 * x + 2, 10 * x + 3);
    const std::string suits = "\x03\x04\x05\x06";
    EXPECT_EQ(face[0], faces[x - 1][0]);
    EXPECT_EQ(face[1], suits[card(faces[x - 1]).SUIT - 1]);
  }
  EXPECT_EQ(local_row(11), std::string(9, ' ') + "What a hand! 2 PAIR $40");
  EXPECT_EQ(local_row(17), "Only one DOUBLE per deal!");
  EXPECT_EQ(local_row(9), "");

  // 100 - 10 at the deal - 10 for the double + 40 for two pair.
  EXPECT_EQ(PLAYERPOINTS(), 120);
  EXPECT_EQ(game().TURNS, 1);
  EXPECT_EQ(game().BET, 0);
  EXPECT_FALSE(game().BETPLACED);
  EXPECT_FALSE(game().CARDSDELT);
  EXPECT_FALSE(game().DOUBLED);

  // The settled deal is in the players file at once.
  const std::string bytes = testing::read_file("players.dat");
  PLAYERARRAY table;
  ASSERT_TRUE(decode_players(bytes, table));
  EXPECT_EQ(table[1].NAME.str(), "Ann Caller");
  EXPECT_EQ(table[1].SCORE, 120);
  EXPECT_EQ(table[1].TURNS, 1);
}

// What the caller's line had been sent when the players file was replaced (the pause hook).
const testing::FakeLine* g_watched_line = nullptr;
std::string g_sent_at_save;

TEST_F(BetTest, ASettledDealIsSavedOnceItsAnswerHasLeftAndBeforeTheNextKeyIsRead) {
  testing::TempWorkDir scratch;
  testing::FakeLine& line = host.remote();
  door().ZEB_R_GRMODE = GR_ASCII;
  door().ZEB_USERNAME = "Ann Caller";
  CURUSER() = 1;
  PLAYERPOINTS() = 100;
  line.type("B10\r");
  GETINPUT();
  for (uint32_t v : deal_values("AH AD 4C 7S 9H KC KS 2D 3D 5C")) host.random.values.push_back(v);
  host.random.values.push_back(6);  // the saying of the result
  line.type("D12DQ");               // deal, hold the aces, draw; the next command typed ahead
  GETINPUT();
  EXPECT_FALSE(std::filesystem::exists("players.dat")) << "saved before its answer left";

  g_watched_line = &line;
  g_sent_at_save = "-";
  platform::set_replace_pause_hook([] { g_sent_at_save = g_watched_line->sent; });
  EXPECT_EQ(READPORTKEY(), 'Q');  // there at once: the door does not wait for it
  EXPECT_NE(g_sent_at_save.find("2 PAIR"), std::string::npos) << show(g_sent_at_save);
  EXPECT_EQ(show(g_sent_at_save), show(line.sent)) << "the whole answer left before the save";
  PLAYERARRAY table;
  ASSERT_TRUE(decode_players(testing::read_file("players.dat"), table));
  EXPECT_EQ(table[1].NAME.str(), "Ann Caller");
  EXPECT_EQ(table[1].SCORE, PLAYERPOINTS());
  EXPECT_EQ(table[1].SCORE, 110);  // 100 - 10 + 20 for two pair
  EXPECT_EQ(table[1].TURNS, 1);
}

}  // namespace
}  // namespace zando
