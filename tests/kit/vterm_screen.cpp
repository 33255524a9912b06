// libvterm as an independent judge of the caller's screen (see vterm_screen.h).
#include "kit/vterm_screen.h"

#ifdef ZANDO_HAVE_VTERM

#include <vterm.h>

#include <array>
#include <climits>
#include <stdexcept>

#include "platform/cp437.h"

namespace zando::testing {

namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) to PC colour numbers.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Keeps the libvterm types out of the header. `screen` and `state` belong to `vt` and go away with
// it, so only `vt` is freed.
struct VTermModel::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;

  VTermScreenCell cell(int x, int y) const {
    VTermScreenCell c{};
    // VTermPos takes the row first and counts from 0: column 5 of row 2 is {1, 4}.
    VTermPos pos{y - 1, x - 1};
    vterm_screen_get_cell(screen, pos, &c);
    return c;
  }

  // A colour as a palette index 0..15, or -1 for the terminal's default.
  int index_of(VTermColor col) const {
    // Asked first because a default colour also carries a concrete value, which would otherwise be
    // taken for a palette entry.
    if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&col)) return col.indexed.idx < 16 ? col.indexed.idx : -1;
    // An RGB colour: the nearest of the sixteen palette entries.
    int best = -1;
    long best_d = LONG_MAX;
    for (int i = 0; i < 16; ++i) {
      VTermColor p;
      vterm_state_get_palette_color(state, i, &p);
      // A palette entry may itself be stored as an index; the distance below needs its red, green
      // and blue.
      vterm_state_convert_color_to_rgb(state, &p);
      const long dr = p.rgb.red - col.rgb.red, dg = p.rgb.green - col.rgb.green,
                 db = p.rgb.blue - col.rgb.blue;
      const long d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return best;
  }

  // Foreground and background of a cell as PC numbers, before reverse video.
  std::pair<int, int> pc_colours(int x, int y) const {
    const VTermScreenCell c = cell(x, y);
    int f = index_of(c.fg);
    int b = index_of(c.bg);
    // The table reorders the low three bits and bit 3 carries brightness over: ANSI 9, bright red,
    // gives kAnsiToPc[1] | 8 = 12.
    int pf = f < 0 ? 7 : kAnsiToPc[f & 7] | (f & 8);
    if (c.attrs.bold) pf |= 8;
    const int pb = b < 0 ? 0 : kAnsiToPc[b & 7];
    // Only the base colours swap; brightness stays with the foreground. Bright yellow on blue (14
    // on 1) reads as 9 on 6.
    if (c.attrs.reverse) return {pb | (pf & 8), pf & 7};
    return {pf, pb};
  }
};

VTermModel::VTermModel(int rows, int cols)
    : impl_(std::make_unique<Impl>()), rows_(rows), cols_(cols) {
  impl_->vt = vterm_new(rows, cols);
  if (!impl_->vt) throw std::runtime_error("vterm_new failed");
  // feed() hands over UTF-8, so the terminal has to decode it as such.
  vterm_set_utf8(impl_->vt, 1);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  // libvterm wants the screen reset before its first use; the 1 asks for a hard reset.
  vterm_screen_reset(impl_->screen, 1);
}

// Defined here because Impl is complete only in this file, which the unique_ptr needs to delete
// it.
VTermModel::~VTermModel() {
  if (impl_->vt) vterm_free(impl_->vt);
}

void VTermModel::feed(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    // With control_glyphs_ off every byte below 0x20 counts as a control; with it on, only the
    // eight listed do. Byte 0x03 then goes out as the three UTF-8 bytes of a heart instead of
    // itself.
    const bool control =
        b < 0x20 && (!control_glyphs_ || b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 ||
                     b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1B);
    if (b < 0x80 && (b >= 0x20 || control)) {
      utf8.push_back(ch);
    } else {
      platform::append_utf8(utf8, platform::cp437_to_unicode(b));
    }
  }
  vterm_input_write(impl_->vt, utf8.data(), utf8.size());
}

std::string VTermModel::cell_text(int x, int y) const {
  const VTermScreenCell c = impl_->cell(x, y);
  // A cell never written to holds no character; a space keeps the later columns of row_text in
  // place.
  if (c.chars[0] == 0) return " ";
  std::string out;
  // A cell can hold a base character with combining marks; the list ends at a zero or when the
  // array is full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    platform::append_utf8(out, static_cast<char32_t>(c.chars[i]));
  }
  return out;
}

// Glyphs outside ASCII take several bytes, so a byte offset in the result is not a column number.
std::string VTermModel::row_text(int y) const {
  std::string out;
  for (int x = 1; x <= cols_; ++x) out += cell_text(x, y);
  return out;
}

int VTermModel::fg(int x, int y) const {
  return impl_->pc_colours(x, y).first;
}
int VTermModel::bg(int x, int y) const {
  return impl_->pc_colours(x, y).second;
}
bool VTermModel::blink(int x, int y) const {
  return impl_->cell(x, y).attrs.blink != 0;
}

std::pair<int, int> VTermModel::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  // libvterm counts from 0 and the result from 1, with the column first.
  return {pos.col + 1, pos.row + 1};
}

}  // namespace zando::testing

#endif  // ZANDO_HAVE_VTERM
