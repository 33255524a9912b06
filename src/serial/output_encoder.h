// The door's bytes on their way out to the caller: code-page-437 text becomes UTF-8 for a
// caller whose terminal wants it, while escape and AVATAR sequences pass untouched, the suits
// become letters for a path that drops them, and 0xFF is doubled on the caller's own telnet
// connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/control_codes.h"

namespace zando {

class OutputEncoder {
 public:
  void reset() { *this = OutputEncoder{}; }
  // Appends the bytes that carry b to the caller. With suit_letters (a path that shows code
  // page 437 but drops the bytes 0x03..0x06) the suits in text go out as h, d, c and s.
  void put(uint8_t b, bool utf8, bool telnet, std::string& out, bool suit_letters = false);
  // Appends the bytes that carry `in`, as put() would byte by byte, until `out` holds
  // `stop_at` bytes or more; returns how many bytes of `in` it took. Runs of text that pass
  // unchanged are copied at once.
  std::size_t put(std::string_view in, bool utf8, bool telnet, std::string& out,
                  std::size_t stop_at, bool suit_letters = false);

 private:
  enum class State : uint8_t { kText, kEsc, kCsi, kAvtCommand, kAvtParams, kAvtPatternLength };
  void text(uint8_t b, bool utf8, std::string& out);

  State state_ = State::kText;
  int params_left_ = 0;
  bool suit_letters_ = false;
  // The parameters of the control sequence in progress, as far as they matter: how many there
  // are (counted up to 16) and the first.
  uint8_t csi_length_ = 0;
  char csi_first_ = 0;
};

// Bytes below 0x20 (and 0x7F) that a terminal acts on rather than shows; the UTF-8 translation
// passes them untouched. The others (0x01..0x06 and most of 0x0E..0x1F) are PC glyphs.
constexpr bool is_terminal_control(uint8_t b) {
  switch (b) {
    case 0x00:        // NUL
    case 0x07:        // BEL
    case 0x08:        // BS
    case 0x09:        // TAB
    case 0x0A:        // LF
    case 0x0B:        // VT
    case 0x0C:        // FF
    case 0x0D:        // CR
    case CTRLV:       // AVATAR command
    case AVT_REPEAT:  // AVATAR repeat
    case ESC:
    case 0x7F:  // DEL
      return true;
    default:
      return false;
  }
}

}  // namespace zando
