// What happens to the bytes of the caller's line on their way in and out, apart from the line
// itself. In: telnet commands are taken out and every form of Enter becomes one CR, with the
// state kept from one read to the next. Out: code-page-437 text becomes UTF-8 for a caller whose
// terminal wants it (escape and AVATAR sequences pass untouched), and 0xFF is doubled on the
// caller's own telnet connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zando {

// Telnet bytes.
inline constexpr uint8_t TN_IAC = 255, TN_DONT = 254, TN_DO = 253, TN_WONT = 252, TN_WILL = 251,
                         TN_SB = 250, TN_SE = 240;
inline constexpr uint8_t TN_ECHO = 1, TN_SGA = 3;

class InputFilter {
 public:
  // A subnegotiation longer than this is taken as broken (its end was lost): the filter goes
  // back to data so the caller's keys are not swallowed for the rest of the call.
  static constexpr std::size_t kMaxSubnegotiation = 512;

  void reset() { *this = InputFilter{}; }
  // Cleans the bytes of one read and appends what the door should see to out.
  void feed(const uint8_t* in, std::size_t n, std::string& out);

 private:
  enum class State : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  void data(uint8_t b, std::string& out);
  void command(uint8_t b, std::string& out);

  State state_ = State::kData;
  bool after_cr_ = false;  // a CR went through: an LF or NUL right after it is part of it
  std::size_t sub_len_ = 0;
};

class OutputEncoder {
 public:
  void reset() { *this = OutputEncoder{}; }
  // Appends the bytes that carry b to the caller.
  void put(uint8_t b, bool utf8, bool telnet, std::string& out);

 private:
  enum class State : uint8_t { kText, kEsc, kCsi, kAvtCommand, kAvtParams, kAvtPatternLength };
  void text(uint8_t b, bool utf8, std::string& out);

  State state_ = State::kText;
  int params_left_ = 0;
  std::string csi_;  // parameters of the control sequence in progress
};

// Bytes below 0x20 (and 0x7F) that a terminal acts on rather than shows; the UTF-8 translation
// passes them untouched. The others (0x01..0x06 and most of 0x0E..0x1F) are PC glyphs.
bool is_terminal_control(uint8_t b);

}  // namespace zando
