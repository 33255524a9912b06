// The game's main program: module starts in order, the opening screens, the play loop and the
// replay loop; returns the exit code.
#pragma once

#include <string_view>

namespace zando {

int zando_main(int argc, char** argv);

void INITIALIZE();
void PLAYGAME();
void GETINPUT();
void SHOWSCREEN();
void WRITELINE();
void GETINSTRUCTIONS();
// The message line: row 17 alone, cleared, in yellow, with or without a line end.
void SHOWMESSAGE(std::string_view text, bool docr);
// The "*" key, in the command loop and in the hold phase alike: double, or say why not.
void DOUBLECOMMAND();

}  // namespace zando
