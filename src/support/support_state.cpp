// Storage of the game support's shared state.
#include "support/support_state.h"

namespace zando {

namespace {

std::string& bbs_name_storage() {
  static std::string name = "the BBS";
  return name;
}

}  // namespace

int32_t& PLAYERPOINTS() {
  static int32_t points = 0;
  return points;
}

void set_bbs_name(std::string_view name) {
  bbs_name_storage() = std::string(name.substr(0, 255));
}

const std::string& bbs_name() {
  return bbs_name_storage();
}

}  // namespace zando
