// What happens to the bytes of the caller's line on their way in and out, apart from the line
// itself. In: telnet commands are taken out and every form of Enter becomes one CR, with the
// state kept from one read to the next; the escape sequences of cursor, function and editing
// keys are taken out whole. Out: code-page-437 text becomes UTF-8 for a caller whose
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
inline constexpr uint8_t TN_ECHO = 1, TN_SGA = 3, TN_NAWS = 31;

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

// Cursor, function and editing keys reach the door as escape sequences: ESC [ or ESC O, then
// parameter and intermediate bytes, then a final byte (and the Linux console's ESC [ [ A..E);
// a control byte, or the line going quiet, ends one early.
// The door has no use for them, so each is taken out whole, also when it comes in pieces. An
// ESC with no [ or O behind it is the Esc key; when it is the last byte seen, the filter holds
// it until the next byte decides, or until the line has been quiet past deadline().
class KeySequenceFilter {
 public:
  // A held ESC (or an unfinished sequence) is decided when the line stays quiet until this
  // many clock ticks after its tick: at least one whole tick, 55 to 110 ms.
  static constexpr int64_t kQuietTicks = 2;

  void reset() { *this = KeySequenceFilter{}; }
  // The keys of one read made at clock tick `now`, appended to out.
  void feed(const uint8_t* in, std::size_t n, int64_t now, std::string& out);
  // The line had nothing more at tick `now`: a held ESC whose time has come is the Esc key,
  // and an unfinished sequence is dropped.
  void expire(int64_t now, std::string& out);
  // Decides now what is held, as if the line had stayed quiet (a reader that already waited
  // for the rest of a key, such as the operator's keyboard).
  void finish(std::string& out);
  // The clock tick from which expire() decides, or -1 when nothing is held.
  int64_t deadline() const;
  // The keys waiting were thrown away: a held ESC goes with them, though a sequence it starts
  // is still taken out.
  void purge() { esc_purged_ = true; }

 private:
  enum class State : uint8_t { kKeys, kEsc, kSequence, kLinuxFunction };
  void key(uint8_t b, int64_t now, std::string& out);
  void emit_esc(std::string& out);

  State state_ = State::kKeys;
  int64_t tick_ = 0;  // when the last byte of what is held came
  bool esc_purged_ = false;
  bool csi_ = false;  // the sequence began ESC [
  std::size_t length_ = 0;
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
