// The main program and the play loop.
#include "game/zando.h"

#include "game/game_state.h"

namespace zando {

GameState& game() {
  static GameState g;
  return g;
}

int zando_main(int, char**) { return 0; }

}  // namespace zando
