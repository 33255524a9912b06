// The game's main program: module starts in order, the opening screens, the play loop and the
// replay loop; returns the exit code.
#pragma once

namespace zando {

int zando_main(int argc, char** argv);

void INITIALIZE();
void PLAYGAME();
void GETINPUT();
void SHOWSCREEN();
void WRITELINE();
void GETINSTRUCTIONS();

}  // namespace zando
