// The caller's bytes on their way in: telnet commands are taken out (IAC IAC is one 0xFF
// byte, a window-size report is read on the way) and every form of Enter (CR, CR LF, CR NUL,
// LF) becomes one CR, with the state kept from one read to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/control_codes.h"

namespace zando {

class InputFilter {
 public:
  // At most this much of a subnegotiation is kept to be understood; the rest of it, however
  // long, is still dropped up to its IAC SE.
  static constexpr std::size_t kMaxSubnegotiation = 512;

  void reset() { *this = InputFilter{}; }
  // Cleans the bytes of one read and appends what the door should see to out.
  void feed(const uint8_t* in, std::size_t n, std::string& out);

  // The caller's window height from the last window-size report (NAWS), 0 when none came.
  int window_rows() const { return window_rows_; }
  // The caller's client said it will not report its window size.
  bool window_size_refused() const { return naws_refused_; }

 private:
  enum class State : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  void data(uint8_t b, std::string& out);
  void command(uint8_t b, std::string& out);
  void sub_byte(uint8_t b);
  void sub_end();

  State state_ = State::kData;
  bool after_cr_ = false;  // a CR went through: an LF or NUL right after it is part of it
  uint8_t verb_ = 0;       // WILL, WONT, DO or DONT waiting for its option
  std::string sub_;        // the start of the subnegotiation in progress
  int window_rows_ = 0;
  bool naws_refused_ = false;
};

}  // namespace zando
