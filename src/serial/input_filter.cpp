// The telnet and Enter filter of the caller's input (see input_filter.h): one byte at a time
// through a small state machine, so a command split across reads is still taken out whole.
#include "serial/input_filter.h"

namespace zando {
namespace {

constexpr uint8_t CR = 13, LF = 10, NUL = 0;

}  // namespace

void InputFilter::feed(const uint8_t* in, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == TN_IAC) {
          state_ = State::kIac;
        } else {
          data(b, out);
        }
        break;
      case State::kIac:
        command(b, out);
        break;
      case State::kOption:  // the option of WILL, WONT, DO or DONT: nothing is answered
        if (verb_ == TN_WONT && b == TN_NAWS) naws_refused_ = true;
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == TN_IAC) {
          state_ = State::kSubIac;
        } else {
          sub_byte(b);
        }
        break;
      case State::kSubIac:
        if (b == TN_SE) {
          state_ = State::kData;
          sub_end();
        } else if (b == TN_IAC) {  // an 0xFF inside the subnegotiation
          state_ = State::kSub;
          sub_byte(b);
        } else {
          // A command without the closing IAC SE: the subnegotiation ended there.
          command(b, out);
        }
        break;
    }
  }
}

void InputFilter::sub_byte(uint8_t b) {
  if (sub_.size() < kMaxSubnegotiation) sub_.push_back(static_cast<char>(b));
}

void InputFilter::sub_end() {
  // NAWS: width and height, 16 bits each, high byte first; 0 means "not known".
  if (sub_.size() >= 5 && static_cast<uint8_t>(sub_[0]) == TN_NAWS) {
    int rows = (static_cast<uint8_t>(sub_[3]) << 8) | static_cast<uint8_t>(sub_[4]);
    if (rows > 0) window_rows_ = rows;
  }
  sub_.clear();
}

void InputFilter::command(uint8_t b, std::string& out) {
  if (b == TN_IAC) {  // IAC IAC: one 0xFF byte of data
    state_ = State::kData;
    data(b, out);
  } else if (b >= TN_WILL) {
    verb_ = b;
    state_ = State::kOption;
  } else if (b == TN_SB) {
    state_ = State::kSub;
    sub_.clear();
  } else if (b >= TN_SE) {  // SE alone, NOP, data mark, break, interrupt, AYT, EC, EL, GA
    state_ = State::kData;
  } else {
    // Not a telnet command: the IAC is dropped and the byte kept.
    state_ = State::kData;
    data(b, out);
  }
}

void InputFilter::data(uint8_t b, std::string& out) {
  if (after_cr_) {
    after_cr_ = false;
    if (b == LF || b == NUL) return;
  }
  if (b == CR || b == LF) {
    out.push_back(static_cast<char>(CR));
    after_cr_ = b == CR;
    return;
  }
  out.push_back(static_cast<char>(b));
}

}  // namespace zando
