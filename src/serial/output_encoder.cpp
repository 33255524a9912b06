// The output encoder of the caller's line (see output_encoder.h). It follows the ESC and
// AVATAR sequences byte by byte, so that their bytes, parameters included, are never taken
// for text to translate; text between them that needs no change is copied a run at a time, and
// so is a control sequence (ESC [ ... final byte) that a text holds whole.
#include "serial/output_encoder.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "serial/control_codes.h"

namespace zando {

namespace {

// Which bytes of text leave as they are and start no sequence: [0] for a code-page-437
// terminal, [1] for a UTF-8 one, [2] for a code-page-437 path whose suits go out as letters
// (0xFF, which a telnet line doubles, is checked apart).
constexpr std::array<std::array<bool, 256>, 3> kPassTable = [] {
  std::array<std::array<bool, 256>, 3> t{};
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<uint8_t>(b);
    const bool starts = u == ESC || u == CTRLV || u == AVT_REPEAT;
    t[0][b] = !starts;
    t[1][b] = !starts && ((u >= 0x20 && u < 0x80) || is_terminal_control(u));
    t[2][b] = !starts && (u < 0x03 || u > 0x06);
  }
  return t;
}();

// A plain UTF-8 terminal leaves the cursor where it was on an erase of the screen, where a BBS
// terminal homes it: the home the screen's layout counts on follows the erase.
void home_after_erase(bool utf8, char final, std::size_t params, char first, std::string& out) {
  if (utf8 && final == 'J' && params == 1 && first == '2') out.append("\x1B[H");
}

}  // namespace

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
        csi_length_ = 0;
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
          home_after_erase(utf8, static_cast<char>(b), csi_length_, csi_first_, out);
        } else if (csi_length_ < 16) {
          if (csi_length_ == 0) csi_first_ = static_cast<char>(b);
          ++csi_length_;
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

std::size_t OutputEncoder::put(std::string_view in, bool utf8, bool telnet, std::string& out,
                               std::size_t stop_at, bool suit_letters) {
  const std::array<bool, 256>& pass = kPassTable[utf8 ? 1 : suit_letters ? 2 : 0];
  std::size_t i = 0;
  while (i < in.size() && out.size() < stop_at) {
    // Each byte of a run below adds one byte: a run ends where `out` reaches stop_at.
    const std::size_t end = i + std::min(in.size() - i, stop_at - out.size());
    std::size_t j = i;
    if (state_ == State::kText) {
      while (j < end) {
        const auto b = static_cast<uint8_t>(in[j]);
        if (!pass[b] || (telnet && b == TN_IAC)) break;
        ++j;
      }
      if (j == i && j + 2 < end && in[j] == ESC && in[j + 1] == '[') {
        // A whole control sequence at once (cursor, colour, erase), as the bytes would go.
        std::size_t k = j + 2;
        while (k < end && in[k] >= 0x20 && in[k] <= 0x3F) ++k;
        if (k < end && in[k] >= 0x40 && in[k] <= 0x7E) {
          out.append(in.data() + j, k + 1 - j);
          home_after_erase(utf8, in[k], k - (j + 2), in[j + 2], out);
          i = k + 1;
          continue;
        }
      }
    } else if (state_ == State::kCsi) {
      // The parameter and intermediate bytes of a control sequence, up to its final byte.
      while (j < end && in[j] >= 0x20 && in[j] <= 0x3F) ++j;
      if (j > i) {
        if (csi_length_ == 0) csi_first_ = in[i];
        csi_length_ = static_cast<uint8_t>(std::min<std::size_t>(16, csi_length_ + (j - i)));
      }
    }
    if (j > i) {
      out.append(in.data() + i, j - i);
      i = j;
      continue;
    }
    put(static_cast<uint8_t>(in[i]), utf8, telnet, out, suit_letters);
    ++i;
  }
  return i;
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
