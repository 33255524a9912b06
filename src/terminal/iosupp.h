// The operator's side: the function keys, the end on inactivity or carrier loss, and the
// minutes left. The status line is in status_line.h.
#pragma once

#include <cstdint>

namespace zando {

inline constexpr uint8_t F2 = 60, F7 = 65, F8 = 66, F9 = 67, F10 = 68;

void CHECKSECONDKEY(uint8_t CSKEY);
[[noreturn]] void DOTIMEOUT(bool RINGBELL);
int16_t LEFTTIME();

}  // namespace zando
