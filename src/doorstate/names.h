// Callers' names as the door takes them in: from a drop file, the command line or the name
// prompt, a name is shown on other callers' screens and written into the bulletin, so it must
// not carry control characters (an escape sequence would reach every screen that shows it).
#pragma once

#include <string>
#include <string_view>

namespace zando {

// The name with every control character (bytes 0-31 and 127) replaced by '_'; bytes 128-255
// (code-page-437 letters) stay as they are.
inline std::string safe_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '_';
  }
  return out;
}

// A name of nothing but blanks and control characters is no name at all.
inline bool is_blank_name(std::string_view name) {
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b != ' ' && b >= 32 && b != 127) return false;
  }
  return true;
}

}  // namespace zando
