// The named control bytes of the caller's line: the telnet commands of a raw telnet
// connection, ESC, which opens an ANSI sequence, and the AVATAR/0 codes with the parameter
// bytes each takes. The terminal channel writes the terminal codes, the operator's console
// driver acts on them and the line's encoder must carry them to the caller untranslated, so
// all three read them from this one table.
#pragma once

#include <cstdint>

namespace zando {

// Telnet bytes.
inline constexpr uint8_t TN_IAC = 255, TN_DONT = 254, TN_DO = 253, TN_WONT = 252, TN_WILL = 251,
                         TN_SB = 250, TN_SE = 240;
inline constexpr uint8_t TN_ECHO = 1, TN_SGA = 3, TN_NAWS = 31;

inline constexpr uint8_t ESC = 0x1B;

// AVATAR/0. Two codes stand alone in the text; every other command is CTRLV, a command byte
// (^V^A is 0x16 0x01) and the command's parameter bytes.
inline constexpr uint8_t AVT_CLS = 0x0C;     // ^L: clear the window (a form feed)
inline constexpr uint8_t AVT_REPEAT = 0x19;  // ^Y ch n: the glyph ch, n times
inline constexpr uint8_t CTRLV = 0x16;       // ^V: the lead-in of a command

// The command bytes after CTRLV, with their parameters.
inline constexpr uint8_t AVT_ATTR = 0x01;            // ^V^A attr: the text attribute
inline constexpr uint8_t AVT_BLINK = 0x02;           // ^V^B: blink on
inline constexpr uint8_t AVT_UP = 0x03;              // ^V^C: cursor up one row
inline constexpr uint8_t AVT_DOWN = 0x04;            // ^V^D: cursor down one row
inline constexpr uint8_t AVT_LEFT = 0x05;            // ^V^E: cursor left one column
inline constexpr uint8_t AVT_RIGHT = 0x06;           // ^V^F: cursor right one column
inline constexpr uint8_t AVT_CLREOL = 0x07;          // ^V^G: clear to the end of the line
inline constexpr uint8_t AVT_GOTO = 0x08;            // ^V^H row col: cursor to row, column
inline constexpr uint8_t AVT_INSERT_ON = 0x09;       // ^V^I: insert mode on
inline constexpr uint8_t AVT_SCROLL_UP = 0x0A;       // ^V^J n top left bottom right
inline constexpr uint8_t AVT_SCROLL_DOWN = 0x0B;     // ^V^K n top left bottom right
inline constexpr uint8_t AVT_CLEAR_AREA = 0x0C;      // ^V^L attr rows cols, from the cursor
inline constexpr uint8_t AVT_FILL_AREA = 0x0D;       // ^V^M attr ch rows cols, from the cursor
inline constexpr uint8_t AVT_DELETE_CHAR = 0x0E;     // ^V^N: delete the glyph at the cursor
inline constexpr uint8_t AVT_DEFINE_WINDOW = 0x16;   // ^V^V n attr top left bottom right
inline constexpr uint8_t AVT_SELECT_WINDOW = 0x17;   // ^V^W n: window n takes the output
inline constexpr uint8_t AVT_REPEAT_PATTERN = 0x19;  // ^V^Y len pattern n: pattern n times

// ^V= m: a mode byte for the operator's console driver alone. The door sends it only to the
// local screen; a caller's terminal does not know it, so on the line it is no command.
inline constexpr uint8_t AVT_CONSOLE_MODE = 0x3D;

// The parameter bytes that follow CTRLV and `command`. AVT_REPEAT_PATTERN is counted apart (its
// first parameter gives the pattern's length); a command not in the table takes none.
constexpr int avatar_params(uint8_t command) {
  switch (command) {
    case AVT_ATTR:
    case AVT_SELECT_WINDOW:
      return 1;
    case AVT_GOTO:
      return 2;
    case AVT_CLEAR_AREA:
      return 3;
    case AVT_FILL_AREA:
      return 4;
    case AVT_SCROLL_UP:
    case AVT_SCROLL_DOWN:
      return 5;
    case AVT_DEFINE_WINDOW:
      return 6;
    default:
      return 0;
  }
}

}  // namespace zando
