// The card texts of cards_text.h.
#include "kit/cards_text.h"

#include <string>

namespace zando::testing {

// Turns card text into the game's numbers by position: "TD" gives suit 2, rank 10, and an unknown
// letter gives 0; put_cards steps three characters per card.
CARD card(std::string_view text) {
  const std::string faces = "A23456789TJQK";
  const std::string suits = "HDCS";
  return CARD{static_cast<uint8_t>(suits.find(text[1]) + 1),
              static_cast<int16_t>(faces.find(text[0]) + 1)};
}

void put_cards(std::string_view hand) {
  for (std::size_t at = 0, slot = 1; at + 1 < hand.size(); at += 3, ++slot) {
    cards().HAND[static_cast<int>(slot)] = card(hand.substr(at, 2));
  }
}

}  // namespace zando::testing
