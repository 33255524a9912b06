// Code page 437 to Unicode and UTF-8: known glyphs of the card and box drawings, and a check
// over the whole table that no byte shows as a control character or as another byte's glyph.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zando::platform {
namespace {

struct Glyph {
  uint8_t byte;
  char32_t cp;
  std::string utf8;
};

TEST(Cp437, KnownGlyphs) {
  const Glyph cases[] = {
      {0xB3, 0x2502, "\xE2\x94\x82"},  // │
      {0xC4, 0x2500, "\xE2\x94\x80"},  // ─
      {0xDA, 0x250C, "\xE2\x94\x8C"},  // ┌
      {0xD9, 0x2518, "\xE2\x94\x98"},  // ┘
      {0xDB, 0x2588, "\xE2\x96\x88"},  // █
      {0xCD, 0x2550, "\xE2\x95\x90"},  // ═
      {0x03, 0x2665, "\xE2\x99\xA5"},  // ♥
      {0x04, 0x2666, "\xE2\x99\xA6"},  // ♦
      {0x05, 0x2663, "\xE2\x99\xA3"},  // ♣
      {0x06, 0x2660, "\xE2\x99\xA0"},  // ♠
      {0x01, 0x263A, "\xE2\x98\xBA"},  // ☺
      {0x7F, 0x2302, "\xE2\x8C\x82"},  // ⌂
      {0x82, 0x00E9, "\xC3\xA9"},      // é
      {0xE1, 0x00DF, "\xC3\x9F"},      // ß
      {0xFF, 0x00A0, "\xC2\xA0"},      // no-break space
      {0x41, 0x0041, "A"},
      {0x20, 0x0020, " "},
      {0x00, 0x0020, " "},  // shows as a blank
  };
  for (const Glyph& g : cases) {
    EXPECT_EQ(cp437_to_unicode(g.byte), g.cp) << std::hex << int(g.byte);
    EXPECT_EQ(cp437_to_utf8(g.byte), g.utf8) << std::hex << int(g.byte);
  }
}

TEST(Cp437, EveryByteHasItsOwnVisibleGlyph) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) << "control glyph for " << b;
    EXPECT_TRUE(seen.insert(cp).second) << "glyph repeated for " << b;
  }
}

TEST(Cp437, UnicodeBackToTheByte) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(unicode_to_cp437(U'a'), 'a');
  EXPECT_EQ(unicode_to_cp437(U'\r'), 0x0D);           // ASCII control keys stay themselves
  EXPECT_EQ(unicode_to_cp437(0x20AC), std::nullopt);  // the euro sign is not in the set
}

TEST(Cp437, TextConvertsByteByByte) {
  EXPECT_EQ(cp437_to_utf8(std::string_view("A\x03\xC4\r", 4)),
            "A\xE2\x99\xA5\xE2\x94\x80\xE2\x99\xAA");  // CR is the note glyph ♪
  EXPECT_EQ(cp437_to_utf8(std::string_view()), "");
}

TEST(Cp437, Utf8EncodingLengths) {
  std::string out;
  append_utf8(out, 0x7F);
  append_utf8(out, 0x80);
  append_utf8(out, 0xFFFF);
  append_utf8(out, 0x1F0A1);
  append_utf8(out, 0x110000);  // beyond Unicode
  EXPECT_EQ(out, "\x7F\xC2\x80\xEF\xBF\xBF\xF0\x9F\x82\xA1\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zando::platform
