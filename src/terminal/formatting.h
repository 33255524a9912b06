// Numbers and texts laid out for the screen: a number or a text right-aligned in a field of
// spaces, and the unsigned 16-bit smaller and larger of two values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zando {

// VAL in decimal ("-" before a negative one), right-aligned in ISIZE characters; a longer
// number is returned whole.
std::string INTSTR(int32_t VAL, uint8_t ISIZE);
// PSTR right-aligned in PSIZE characters; a longer text is returned unchanged.
std::string PADSTR(std::string_view PSTR, uint8_t PSIZE);
uint16_t MIN(uint16_t A, uint16_t B);
uint16_t MAX(uint16_t A, uint16_t B);

}  // namespace zando
