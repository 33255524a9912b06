// The key-sequence filter (see key_sequences.h): a state machine fed one byte at a time, with
// the clock tick of the last byte kept so that a quiet line decides what is held.
#include "serial/key_sequences.h"

#include "serial/control_codes.h"

namespace zando {

void KeySequenceFilter::feed(const uint8_t* in, std::size_t n, int64_t now, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) key(in[i], now, out);
}

void KeySequenceFilter::key(uint8_t b, int64_t now, std::string& out) {
  switch (state_) {
    case State::kKeys:
      if (b == ESC) {
        state_ = State::kEsc;
        tick_ = now;
        esc_purged_ = false;
      } else {
        out.push_back(static_cast<char>(b));
      }
      break;
    case State::kEsc:
      if (b == '[' || b == 'O') {
        state_ = State::kSequence;
        csi_ = b == '[';
        length_ = 0;
        tick_ = now;
      } else {
        emit_esc(out);  // Esc, then a key of its own (another Esc, too)
        state_ = State::kKeys;
        key(b, now, out);
      }
      break;
    case State::kSequence:
      tick_ = now;
      ++length_;
      if (csi_ && length_ == 1 && b == '[') {
        state_ = State::kLinuxFunction;
      } else if (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
      } else if (b >= 0x40 && b <= 0x7E) {  // the final byte
        state_ = State::kKeys;
      } else {
        // Not part of a sequence: what came so far is dropped, this byte is a key.
        state_ = State::kKeys;
        key(b, now, out);
      }
      break;
    case State::kLinuxFunction:
      state_ = State::kKeys;
      if (b < 0x40 || b > 0x7E) key(b, now, out);
      break;
  }
}

void KeySequenceFilter::emit_esc(std::string& out) {
  if (!esc_purged_) out.push_back(static_cast<char>(ESC));
  esc_purged_ = false;
}

void KeySequenceFilter::expire(int64_t now, std::string& out) {
  if (state_ != State::kKeys && now >= tick_ + kQuietTicks) finish(out);
}

void KeySequenceFilter::finish(std::string& out) {
  if (state_ == State::kEsc) emit_esc(out);
  state_ = State::kKeys;
}

int64_t KeySequenceFilter::deadline() const {
  return state_ == State::kKeys ? -1 : tick_ + kQuietTicks;
}

}  // namespace zando
