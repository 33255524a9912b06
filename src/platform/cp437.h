// Code page 437, the PC's character set: every byte to the Unicode character the PC screen
// shows for it (the control range 0x01..0x1F and 0x7F as their screen glyphs) and to UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zando::platform {

// The character the PC screen shows for byte b. 0x00 shows as a blank and maps to U+0020;
// 0xFF is the no-break space U+00A0.
char32_t cp437_to_unicode(uint8_t b);

// The byte whose glyph is cp (a key typed on a Unicode keyboard), or nothing when code page
// 437 has no such character. U+0020 gives the space 0x20.
std::optional<uint8_t> unicode_to_cp437(char32_t cp);

// UTF-8 encoding of one code point (code points above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// The UTF-8 bytes of what the PC screen shows for one byte, and for a run of bytes (every
// byte as its glyph, control bytes included).
std::string cp437_to_utf8(uint8_t b);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace zando::platform
