// Storage of the game support's shared state.
#include "support/support_state.h"

namespace zando {

int32_t& PLAYERPOINTS() {
  static int32_t points = 0;
  return points;
}

}  // namespace zando
