// The door identity table: the one place where the game tells the kit its name, version and
// file names. The error-log path may be moved from the environment at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "doorstate/text.h"

namespace zando {

PATHSTR INFOFILE();
PATHSTR TXTHOF();
PATHSTR DATHOF();
PATHSTR LOGFILE();
std::string DOORNAME();
std::string VERSION();
bool PROGRAMSET(char CHECK);
void DL_SETVALUE(uint8_t DL_INDEX, std::string_view DL_NEW);
void CHECKENVIRONMENT();
// Back to the load values (tests).
void reset_doorlib();

}  // namespace zando
