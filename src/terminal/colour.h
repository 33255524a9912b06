// Colour on the terminal channel: requests in the PC text-attribute model (16 foreground
// colours, 8 backgrounds, a blink bit), rendered for each sink in its own mode. Each sink keeps
// the attribute it is believed to show (IO_R_TEXTATTR, IO_L_TEXTATTR), and a request that would
// not change it sends nothing.
#pragma once

#include <cstdint>

namespace zando {

// Foreground and blink on both sinks: ACOLOR to a sink that shows colour, BCOLOR to a
// monochrome one.
void PORTCOLOR(uint8_t ACOLOR, uint8_t BCOLOR);
// The same foreground on both sinks.
void TEXTPORTCOLOR(uint8_t COLOR);
// Background (COLOR and 7) on both sinks.
void PORTBACKGROUND(uint8_t COLOR);
// Both sinks' attributes: the caller's in the low byte, the operator's in the high byte.
void GETTEXTATTR(uint16_t& ATTRIBS);
// Foregrounds back from what GETTEXTATTR gave (the backgrounds reach the local screen only).
void CHANGECOLOR(uint16_t ATTRIBS);

}  // namespace zando
