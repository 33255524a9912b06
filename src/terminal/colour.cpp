// Colour on the terminal channel. A request names a PC attribute; each sink turns it into its
// own codes (an ANSI SGR sequence, an AVATAR attribute command, or the local screen's
// attribute in direct-video mode) and remembers what it shows, so a repeated request sends
// nothing.
#include "terminal/colour.h"

#include <string>

#include "doorstate/door_state.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

// The attribute one sink is believed to show.
uint8_t& attr_cache(bool remote) {
  return remote ? io().IO_R_TEXTATTR : io().IO_L_TEXTATTR;
}
ZEB_GRMODE sink_mode(bool remote) {
  return remote ? door().ZEB_R_GRMODE : door().ZEB_L_GRMODE;
}

// The ANSI sequence that sets background b.
std::string ansi_background(uint8_t b) {
  std::string out = ansi_code("[");
  append_decimal(out, door().ZEB_ANSIARR[b] + 10);
  out.push_back('m');
  return out;
}

void set_local_background(uint8_t b) {
  TextScreen& scr = local_screen();
  scr.textattr = static_cast<uint8_t>((scr.textattr & 0x8F) | ((b & 7) << 4));
}

// Foreground (and blink) to one sink: the colour request of both REMOTECOLOR and LOCALCOLOR.
void sink_color(uint8_t color, bool remote) {
  uint8_t& cache = attr_cache(remote);
  ZEB_GRMODE mode = sink_mode(remote);
  bool may_send = remote || local_part();
  uint8_t v = color & 0x8F;
  if (may_send && v == (cache & 0x8F)) return;  // nothing would change
  if (may_send) {
    std::string out;
    if (mode == GR_ANSI) {
      // ESC[00;nm, ESC[00;n;01m (bright), ESC[00;n;05m (blinking), ESC[n;01;05m (both).
      out = ansi_code(v <= 0x87 ? "[00;" : "[");
      append_decimal(out, door().ZEB_ANSIARR[v & 15]);
      if (v <= 7) {
        out.push_back('m');
      } else if (v <= 15) {
        out.append(";01m");
      } else if (v <= 0x87) {
        out.append(";05m");
      } else {
        out.append(";01;05m");
      }
      // The "00" reset took the terminal's background with it.
      uint8_t bg = (cache >> 4) & 7;
      if (bg != 0) out += ansi_background(bg);
    } else if (mode == GR_AVT) {
      uint8_t a = static_cast<uint8_t>((cache & 0x70) | (v & 0x0F));
      if (v & 0x80) out = avatar_code({CTRLV, AVT_BLINK});
      out += avatar_code({CTRLV, AVT_ATTR, a});
    } else if (mode == GR_TPCRT && !remote) {
      TextScreen& scr = local_screen();
      scr.textattr = static_cast<uint8_t>((scr.textattr & 0x70) | v);
    }
    if (!out.empty()) send_to_sink(remote, out);
  }
  uint8_t keep = (mode == GR_AVT) ? (v & 0x0F) : v;
  cache = static_cast<uint8_t>((cache & 0x70) | keep);
}

void REMOTECOLOR(uint8_t color) {
  sink_color(color, true);
}
void LOCALCOLOR(uint8_t color) {
  sink_color(color, false);
}

void sink_background(uint8_t b, bool remote) {
  uint8_t& cache = attr_cache(remote);
  ZEB_GRMODE mode = sink_mode(remote);
  if (b * 16 != (cache & 0x70)) {
    std::string out;
    if (mode == GR_ANSI) {
      out = ansi_background(b);
    } else if (mode == GR_AVT) {
      out = avatar_code({CTRLV, AVT_ATTR, static_cast<uint8_t>((cache & 0x0F) | (b * 16))});
    } else if (mode == GR_TPCRT && !remote) {
      set_local_background(b);
    }
    if (!out.empty()) send_to_sink(remote, out);
  }
  cache = static_cast<uint8_t>((b * 16) | (cache & 0x8F));
}

}  // namespace

void PORTCOLOR(uint8_t ACOLOR, uint8_t BCOLOR) {
  if (remote_part()) REMOTECOLOR(door().ZEB_R_COLOR ? ACOLOR : BCOLOR);
  if (local_part()) LOCALCOLOR(door().ZEB_L_COLOR ? ACOLOR : BCOLOR);
}

void TEXTPORTCOLOR(uint8_t COLOR) {
  if (remote_part()) REMOTECOLOR(COLOR);
  if (local_part()) LOCALCOLOR(COLOR);
}

void PORTBACKGROUND(uint8_t COLOR) {
  uint8_t b = COLOR & 7;
  if (remote_part()) sink_background(b, true);
  if (local_part()) sink_background(b, false);
}

void GETTEXTATTR(uint16_t& ATTRIBS) {
  ATTRIBS = static_cast<uint16_t>(io().IO_R_TEXTATTR | (io().IO_L_TEXTATTR << 8));
}

void CHANGECOLOR(uint16_t ATTRIBS) {
  uint8_t lo = ATTRIBS & 0xFF;
  uint8_t hi = ATTRIBS >> 8;
  if (remote_part()) {
    REMOTECOLOR(lo);
    set_local_background((lo >> 4) & 7);
  }
  LOCALCOLOR(hi);
  if (local_part()) set_local_background((hi >> 4) & 7);
}

}  // namespace zando
