// The status line: what the operator sees of the call (the caller's name, the minutes left, the
// line and the caller's graphics mode, or the function keys), drawn on the local screen only,
// never on the caller's.
#pragma once

#include <string>

namespace zando {

// Redraws the status line in the local sink's mode (nothing in local play).
void UPDATESTATLINE();

// The status-line texts as drawn (79 characters each): the single line of the ANSI and AVATAR
// local modes, and rows 24 and 25 of the direct-video mode.
std::string status_line_text();
std::string status_row24_text();
extern const char* const kStatusRow25;
// Row 25 as drawn: kStatusRow25, with what the terminal probe found (when it ran) centred in
// the blank between the time keys and the hang-up key.
std::string status_row25_text();

}  // namespace zando
