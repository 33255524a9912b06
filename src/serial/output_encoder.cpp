// The output encoder of the caller's line (see output_encoder.h). It follows the ESC and
// AVATAR sequences byte by byte, so that their bytes, parameters included, are never taken
// for text to translate.
#include "serial/output_encoder.h"

#include "platform/cp437.h"
#include "serial/control_codes.h"

namespace zando {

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

void OutputEncoder::put(uint8_t b, bool utf8, bool telnet, std::string& out, bool suit_letters) {
  std::size_t start = out.size();
  suit_letters_ = suit_letters;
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
  if (suit_letters_ && !utf8 && b >= 0x03 && b <= 0x06) {
    // Heart, diamond, club, spade: the letters card players write them with.
    out.push_back("hdcs"[b - 0x03]);
  } else if (!utf8 || (b >= 0x20 && b < 0x80) || is_terminal_control(b)) {
    out.push_back(static_cast<char>(b));
  } else {
    platform::append_utf8(out, platform::cp437_to_unicode(b));
  }
}

}  // namespace zando
