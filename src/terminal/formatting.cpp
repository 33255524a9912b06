// Numbers and texts right-aligned in a field of spaces, and the unsigned smaller and larger of
// two values.
#include "terminal/formatting.h"

namespace zando {

std::string INTSTR(int32_t VAL, uint8_t ISIZE) {
  return PADSTR(std::to_string(VAL), ISIZE);
}

std::string PADSTR(std::string_view PSTR, uint8_t PSIZE) {
  std::string s(PSTR);
  if (s.size() < PSIZE) s.insert(0, PSIZE - s.size(), ' ');
  return s;
}

uint16_t MIN(uint16_t A, uint16_t B) {
  return A < B ? A : B;
}
uint16_t MAX(uint16_t A, uint16_t B) {
  return A > B ? A : B;
}

}  // namespace zando
