// The terminal channel: every write to the caller and to the operator's screen, rendered for
// each side in its own graphics mode. The channel's keys (keys.h), colour (colour.h) and
// formatting helpers (formatting.h) come with this header, as do ESC and CTRLV.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "doorstate/door_state.h"
#include "serial/control_codes.h"
#include "terminal/colour.h"
#include "terminal/formatting.h"
#include "terminal/keys.h"
#include "terminal/text_screen.h"

namespace zando {

// Module state of the terminal channel and colour.
struct IoState {
  // The window of the ANSI and AVATAR sinks (screen columns and rows, 1-based): it offsets
  // every cursor position and bounds what CLRPORTSCR clears.
  uint8_t IO_BASEX = 1, IO_BASEY = 1;  // top-left corner
  uint8_t IO_ENDX = 80, IO_ENDY = 24;  // bottom-right corner
  // The local AVATAR console window that ordinary output goes to.
  uint8_t IO_L_AVWIN = 0;
  bool PORTSET = false;  // SETPORT has run
  // The attribute the caller's terminal and the local screen are believed to show.
  uint8_t IO_R_TEXTATTR = 0x07, IO_L_TEXTATTR = 0x07;
  // The local attribute found at start-up, given back at exit.
  uint16_t IO_OLDTEXTATTR = 0x07;
};
IoState& io();

// The local AVATAR console window of the status line (the bottom row).
inline constexpr uint8_t STATUS_AVWIN = 0xFF;

// Which sinks an operation reaches: the caller's while a caller is on the line, the
// operator's in local play and while it mirrors a call.
bool remote_part();
bool local_part();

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

// The bytes of a code for a sink: ESC and the rest of an ANSI sequence; AVATAR bytes by value.
std::string ansi_code(std::string_view rest);
std::string avatar_code(std::initializer_list<uint8_t> bytes);
// Appends v in decimal, as the numbers of an ANSI sequence are written.
void append_decimal(std::string& out, int v);
// The text to the caller's sink (SENDREMOTE) when `remote`, else to the operator's (SENDLOCAL).
void send_to_sink(bool remote, std::string_view text);

// The operator's local screen (what the local sink writes into) and its console.
TextScreen& local_screen();
// Paints the local screen on the operator's console when it changed.
void paint_console();

// Sees every byte the local sink writes in the ANSI and AVATAR modes (tests).
void set_local_tap(std::function<void(std::string_view)> tap);

// Back to the load state (tests; main calls it once).
void reset_terminal();

// Start action of the terminal module: attribute caches from the local screen and `IOEXIT` in
// the exit chain.
void IOLIB_START();

}  // namespace zando
