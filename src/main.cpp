// The door's entry point: hands the command line to the game's main program.
#include "game/zando.h"

int main(int argc, char** argv) {
  return zando::zando_main(argc, argv);
}
