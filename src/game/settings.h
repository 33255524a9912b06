// The operator's settings: the deals each caller may make per day, the money a caller starts
// with, the name of the BBS, and the serial devices that stand for COM1..COM8. They are read
// once at start-up from "ZANDO.CFG" in the game directory; whatever the file lacks or gets
// wrong keeps its default.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorstate/text.h"

namespace zando {

inline constexpr const char* ZANDO_CFG = "ZANDO.CFG";
inline constexpr int16_t DEFAULT_TURNS = 10;
inline constexpr int16_t DEFAULT_FIRSTMONEY = 100;
inline constexpr const char* DEFAULT_BBSNAME = "the BBS";

// Deals per caller per day, 0..255.
extern int16_t KEY_TURNS;
// A caller's starting money, 1..32767.
extern int16_t KEY_FIRSTMONEY;
// The name of the bulletin board (never empty); READSETTINGS hands it to the end of game.
extern Str255 KEY_BBSNAME;

// Start action of the settings: the file in ZEB_GAMEDIR (found in any letter case) when it
// exists; also fills door().ZEB_COMDEVICE from its com1..com8 lines.
void READSETTINGS();

// The settings taken from the text of a settings file (READSETTINGS reads the file into it).
void apply_settings_text(std::string_view text);

// Back to the defaults (tests).
void reset_settings();

}  // namespace zando
