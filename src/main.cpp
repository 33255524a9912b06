// The door's entry point: hands the command line to the game's main program. The signal
// handlers go in before anything else of the program runs (before the libraries' own start-up
// and main), so that a BBS that hangs up at once still gets the door's own exit code.
#include "game/zando.h"
#include "platform/signals.h"

namespace {
void install_first() {
  zando::platform::install_signal_handlers();
}
__attribute__((section(".preinit_array"), used)) void (*const kInstallFirst)() = install_first;
}  // namespace

int main(int argc, char** argv) {
  return zando::zando_main(argc, argv);
}
