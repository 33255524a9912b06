// The door's bytes on their way out to the caller: code-page-437 text becomes UTF-8 for a
// caller whose terminal wants it, while escape and AVATAR sequences pass untouched, and 0xFF
// is doubled on the caller's own telnet connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zando {

class OutputEncoder {
 public:
  void reset() { *this = OutputEncoder{}; }
  // Appends the bytes that carry b to the caller.
  void put(uint8_t b, bool utf8, bool telnet, std::string& out);
  // Appends the bytes that carry `in`, as put() would byte by byte, until `out` holds
  // `stop_at` bytes or more; returns how many bytes of `in` it took. Runs of text that pass
  // unchanged are copied at once.
  std::size_t put(std::string_view in, bool utf8, bool telnet, std::string& out,
                  std::size_t stop_at);

 private:
  enum class State : uint8_t { kText, kEsc, kCsi, kAvtCommand, kAvtParams, kAvtPatternLength };
  void text(uint8_t b, bool utf8, std::string& out);

  State state_ = State::kText;
  int params_left_ = 0;
  // The parameters of the control sequence in progress, as far as they matter: how many there
  // are (counted up to 16) and the first.
  uint8_t csi_length_ = 0;
  char csi_first_ = 0;
};

}  // namespace zando
