// The keys in a stream of key bytes, from the caller's line or the operator's keyboard: the
// escape sequences of cursor, function and editing keys are taken out whole, and a lone ESC
// is the Esc key once nothing follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zando {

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

}  // namespace zando
