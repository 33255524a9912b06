// The screens before the first game: the refusal of a screen that is too short, the
// display-mode menu, and the title screen with the offer of instructions.
#pragma once

#include <cstdint>
#include <string_view>

namespace zando {

// Tells the caller the screen is shorter than NEEDLINES lines, waits for a key and ends the
// program with exit code 0.
[[noreturn]] void ABORTGAME(uint8_t NEEDLINES);

// Asks the caller to pick a display mode from the menu keys in MODESET (upper-case letters and
// digits, e.g. "1234") and sets the graphics modes and colour flags from the answer. The key
// "Q" ends the program with exit code 0.
void QUERYUSER(std::string_view MODESET);

// Shows the title screen; true when the caller pressed "I" (either case). SHOWINST chooses
// whether the prompt offers the instructions.
bool WRITECOPY(bool SHOWINST);

// The notices of rights on the title screen: this door's own, and the door kit's credit block.
struct TitleNotices {
  const char* door_notice;
  const char* door_reserved;
  const char* kit_name;
  const char* kit_notice;
  const char* kit_reserved;
  const char* kit_contact;
};
const TitleNotices& title_notices();

}  // namespace zando
