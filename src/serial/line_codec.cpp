// The input filter and the output encoder of the caller's line.
#include "serial/line_codec.h"

#include "platform/cp437.h"
#include "serial/control_codes.h"

namespace zando {
namespace {

constexpr uint8_t CR = 13, LF = 10, NUL = 0;

}  // namespace

bool is_terminal_control(uint8_t b) {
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

void OutputEncoder::put(uint8_t b, bool utf8, bool telnet, std::string& out) {
  std::size_t start = out.size();
  switch (state_) {
    case State::kText:
      text(b, utf8, out);
      break;
    case State::kEsc:
      if (b >= 0x20 && b <= 0x7E) {
        out.push_back(static_cast<char>(b));
        state_ = b == '[' ? State::kCsi : State::kText;
        csi_.clear();
      } else {
        state_ = State::kText;
        text(b, utf8, out);
      }
      break;
    case State::kCsi:
      if (b >= 0x20 && b <= 0x7E) {
        out.push_back(static_cast<char>(b));
        if (b >= 0x40) {  // the final byte
          state_ = State::kText;
          // A plain UTF-8 terminal leaves the cursor where it was on an erase of the screen,
          // where a BBS terminal homes it: send the home the screen's layout counts on.
          if (utf8 && b == 'J' && csi_ == "2") out.append("\x1B[H");
        } else if (csi_.size() < 16) {
          csi_.push_back(static_cast<char>(b));
        }
      } else {
        state_ = State::kText;
        text(b, utf8, out);
      }
      break;
    case State::kAvtCommand:
      out.push_back(static_cast<char>(b));
      if (b == AVT_REPEAT_PATTERN) {
        state_ = State::kAvtPatternLength;
      } else {
        params_left_ = avatar_params(b);
        state_ = params_left_ > 0 ? State::kAvtParams : State::kText;
      }
      break;
    case State::kAvtPatternLength:
      out.push_back(static_cast<char>(b));
      params_left_ = b + 1;  // the pattern, then the count
      state_ = State::kAvtParams;
      break;
    case State::kAvtParams:
      out.push_back(static_cast<char>(b));
      if (--params_left_ == 0) state_ = State::kText;
      break;
  }
  // Only a raw telnet line needs 0xFF doubled (UTF-8 never holds that byte).
  if (telnet && out.size() == start + 1 && static_cast<uint8_t>(out.back()) == TN_IAC) {
    out.push_back(static_cast<char>(TN_IAC));
  }
}

void OutputEncoder::text(uint8_t b, bool utf8, std::string& out) {
  if (b == ESC) {
    state_ = State::kEsc;
  } else if (b == CTRLV) {
    state_ = State::kAvtCommand;
  } else if (b == AVT_REPEAT) {
    params_left_ = 2;  // the character and the count
    state_ = State::kAvtParams;
  }
  if (!utf8 || (b >= 0x20 && b < 0x80) || is_terminal_control(b)) {
    out.push_back(static_cast<char>(b));
  } else {
    platform::append_utf8(out, platform::cp437_to_unicode(b));
  }
}

}  // namespace zando
