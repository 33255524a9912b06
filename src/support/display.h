// Display files and menu words. A display file is a text the sysop writes: every line starts
// with a command letter and colour digits, so the file itself decides colours, clears, pauses
// and where the display ends. The caller pauses it with the space bar and stops it with Esc.
#pragma once

#include <cstdint>
#include <string_view>

namespace zando {

// Shows the display file DISPFILE; returns when it has been shown, when the caller stopped it,
// or at once (showing nothing) when it cannot be opened.
void DISPLAYTEXT(std::string_view DISPFILE);

// Sends a menu word such as "[D]eal   " in the given colour pair; with HILITE its second
// character (the key) is shown in white. No line end.
void LINEWRITE(std::string_view LINETEXT, uint8_t LINECOLOR, uint8_t LINEMONO, bool HILITE);

}  // namespace zando
