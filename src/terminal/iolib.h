// The terminal channel and colour: every write to the caller and to the operator's screen,
// rendered for each side in its own graphics mode, and every key read from either side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "doorstate/door_state.h"
#include "terminal/text_screen.h"

namespace zando {

inline constexpr uint8_t ESC = 27;
inline constexpr uint8_t CTRLV = 22;

// Module state of the terminal channel and colour.
struct IoState {
  uint8_t IO_BASEX = 1;
  uint8_t IO_BASEY = 1;
  uint8_t IO_ENDX = 80;
  uint8_t IO_ENDY = 24;
  uint8_t IO_L_AVWIN = 0;
  bool PORTSET = false;
  uint8_t IO_R_TEXTATTR = 0x07;
  uint8_t IO_L_TEXTATTR = 0x07;
  uint16_t IO_OLDTEXTATTR = 0x07;
};
IoState& io();

// Output.
void SENDSTRING(std::string_view OUTSTR, bool DOCR);
void SENDREMOTE(std::string_view OUTSTR);
void SENDLOCAL(std::string_view OUTSTR);
void GOTOPORTXY(uint8_t X, uint8_t Y);
void CLRPORTSCR();
void CLRPORTEOL();
void PORTCOLUMNONE();
void PORTWINDOW(uint8_t X1, uint8_t Y1, uint8_t X2, uint8_t Y2);
void SETLOCALGRAPHMODE(ZEB_GRMODE NEWMODE);
uint8_t SETPORT();

// Input.
uint8_t READPORTKEY();
bool PORTKEYPRESSED();
void CLEARBUFFERS();
void GETSTRING(std::string& GSTR);

// Formatting.
std::string INTSTR(int32_t VAL, uint8_t ISIZE);
std::string PADSTR(std::string_view PSTR, uint8_t PSIZE);
uint16_t MIN(uint16_t A, uint16_t B);
uint16_t MAX(uint16_t A, uint16_t B);

// Colour.
void PORTCOLOR(uint8_t ACOLOR, uint8_t BCOLOR);
void TEXTPORTCOLOR(uint8_t COLOR);
void PORTBACKGROUND(uint8_t COLOR);
void GETTEXTATTR(uint16_t& ATTRIBS);
void CHANGECOLOR(uint16_t ATTRIBS);

// The operator's local screen (what the local sink writes into) and its console.
TextScreen& local_screen();
// Paints the local screen on the operator's console when it changed.
void paint_console();
// A key pushed into the local keyboard queue (the console's keys arrive here too).
void push_local_key(platform::KeyEvent key);

// Sees every byte the local sink writes in the ANSI and AVATAR modes (tests).
void set_local_tap(std::function<void(std::string_view)> tap);

// Back to the load state (tests; main calls it once).
void reset_terminal();

}  // namespace zando
