// Cards written as text for the game's tests: "AH" is the ace of hearts, "TD" the ten of
// diamonds, "5C", "KS"; a hand is such cards separated by blanks, "2H 5D 9C JS KH".
#pragma once

#include <string_view>

#include "game/cards.h"

namespace zando::testing {

CARD card(std::string_view text);
// The cards of `hand` into the slots 1, 2, ... of the deal.
void put_cards(std::string_view hand);

}  // namespace zando::testing
