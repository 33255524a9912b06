// The operator's side: the status line the caller never sees, the function keys, the end on
// inactivity or carrier loss, the minutes left, and the terminal module's start and exit.
#pragma once

#include <cstdint>
#include <string>

namespace zando {

inline constexpr uint8_t F2 = 60, F7 = 65, F8 = 66, F9 = 67, F10 = 68;

void UPDATESTATLINE();
void CHECKSECONDKEY(uint8_t CSKEY);
[[noreturn]] void DOTIMEOUT(bool RINGBELL);
int16_t LEFTTIME();

// Start action of the terminal module: attribute caches from the local screen and `IOEXIT` in
// the exit chain.
void IOLIB_START();

// The status-line texts as drawn (79 characters each): the single line of the ANSI and AVATAR
// local modes, and rows 24 and 25 of the direct-video mode.
std::string status_line_text();
std::string status_row24_text();
extern const char* const kStatusRow25;

}  // namespace zando
