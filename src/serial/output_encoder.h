// The door's bytes on their way out to the caller: code-page-437 text becomes UTF-8 for a
// caller whose terminal wants it, while escape and AVATAR sequences pass untouched, the suits
// become letters for a path that drops them, and 0xFF is doubled on the caller's own telnet
// connection.
#pragma once

#include <cstdint>
#include <string>

namespace zando {

class OutputEncoder {
 public:
  void reset() { *this = OutputEncoder{}; }
  // Appends the bytes that carry b to the caller. With suit_letters (a path that shows code
  // page 437 but drops the bytes 0x03..0x06) the suits in text go out as h, d, c and s.
  void put(uint8_t b, bool utf8, bool telnet, std::string& out, bool suit_letters = false);

 private:
  enum class State : uint8_t { kText, kEsc, kCsi, kAvtCommand, kAvtParams, kAvtPatternLength };
  void text(uint8_t b, bool utf8, std::string& out);

  State state_ = State::kText;
  int params_left_ = 0;
  bool suit_letters_ = false;
  std::string csi_;  // parameters of the control sequence in progress
};

// Bytes below 0x20 (and 0x7F) that a terminal acts on rather than shows; the UTF-8 translation
// passes them untouched. The others (0x01..0x06 and most of 0x0E..0x1F) are PC glyphs.
bool is_terminal_control(uint8_t b);

}  // namespace zando
