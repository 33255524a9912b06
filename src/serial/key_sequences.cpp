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
        report_shape_ = csi_;
        report_field_ = 0;
        report_digits_ = 0;
        report_numbers_[0] = report_numbers_[1] = 0;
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
        report_byte(b);
      } else if (b >= 0x40 && b <= 0x7E) {  // the final byte
        state_ = State::kKeys;
        if (b == 'R') report_end();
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

// A report is ESC [, digits, ";", digits, R: anything else in between makes the sequence some
// other answer or key, dropped all the same.
void KeySequenceFilter::report_byte(uint8_t b) {
  if (!report_shape_) return;
  if (b >= '0' && b <= '9') {
    if (++report_digits_ > kMaxReportDigits) {
      report_shape_ = false;
      return;
    }
    int& n = report_numbers_[report_field_];
    n = n * 10 + (b - '0');
  } else if (b == ';' && report_field_ == 0 && report_digits_ > 0) {
    report_field_ = 1;
    report_digits_ = 0;
  } else {
    report_shape_ = false;
  }
}

void KeySequenceFilter::report_end() {
  if (!report_shape_ || report_field_ != 1 || report_digits_ == 0) return;
  report_shape_ = false;
  ++report_count_;
  if (reports_.size() < kMaxReports) {
    reports_.push_back(PositionReport{report_numbers_[0], report_numbers_[1]});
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
