// The caller's side of one deal: the bet dialogue, doubling the stake, showing the dealt cards,
// the hold phase that marks each card to hold or throw, and the draw that hands the final five
// to the ranking. The deal flags BETPLACED, CARDSDELT and DOUBLED move only here and in the
// ranking.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zando {

// Working values of the hold phase and the draw.
struct HoldState {
  std::array<bool, 6> KEEP{};  // [1..5]: true holds the card, false throws it
  bool REDEAL = false;         // "D" was pressed: the hold phase ends
  uint8_t NEXTCARD = 6;        // next replacement slot of HAND
};
HoldState& hold();

// A typed amount as a signed 32-bit number: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits to the end of the text. Anything else, no digits at all,
// or a value outside 32 bits gives 0.
int32_t convert_amount(std::string_view text);

void PLACEBET();
void DOUBLEBET();
void SHOWCARDS();
void HOLDCARDS();
void CHECKCARD(uint8_t X);
void CHANGECARDS();

}  // namespace zando
