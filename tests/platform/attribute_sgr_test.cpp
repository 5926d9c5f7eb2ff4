// PC attributes to SGR sequences, and the code page 437 glyph table.
#include "platform/attribute_sgr.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437_glyphs.h"

namespace vornex {

namespace platform {
namespace {

struct SgrCase {
  uint8_t attr;
  const char* sgr;
};

TEST(AttributeSgr, MapsPcColoursToAnsiOrder) {
  const SgrCase cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x0E, "\x1b[0;93;40m"},    // yellow: bright brown
      {0x8C, "\x1b[0;5;91;40m"},  // blinking bright red
      {0x70, "\x1b[0;30;47m"},    // black on light grey
      {0x09, "\x1b[0;94;40m"},    // bright blue
      {0x1F, "\x1b[0;97;44m"},    // bright white on blue
      {0x4A, "\x1b[0;92;41m"},    // bright green on red
      {0x63, "\x1b[0;36;43m"},    // cyan on brown
      {0xFF, "\x1b[0;5;97;47m"},
      {0x00, "\x1b[0;30;40m"},
  };
  for (const SgrCase& c : cases) {
    EXPECT_EQ(attribute_sgr(c.attr), c.sgr) << "attribute " << int(c.attr);
  }
}

struct ChangeCase {
  int from;
  uint8_t to;
  const char* sgr;
};

TEST(AttributeSgr, ChangesSendOnlyWhatDiffersOrTheFullFormWhenShorter) {
  const ChangeCase cases[] = {
      {-1, 0x07, "\x1b[0;37;40m"},     // unknown: the full form
      {0x07, 0x07, ""},
      {0x07, 0x70, "\x1b[30;47m"},     // the hex form of a control code and back
      {0x70, 0x07, "\x1b[37;40m"},
      {0x07, 0x0F, "\x1b[97m"},        // brighter
      {0x0F, 0x07, "\x1b[22;37m"},     // less bright: 22 ends the Linux console's bold
      {0x07, 0x17, "\x1b[44m"},        // background only
      {0x07, 0x87, "\x1b[5m"},         // blink on
      {0x87, 0x07, "\x1b[25m"},        // and off
      {0x8C, 0x0C, "\x1b[25m"},
      {0x1F, 0x07, "\x1b[0;37;40m"},   // 22;37;40 is longer than the reset
      {0x8F, 0x70, "\x1b[0;30;47m"},   // 25;22;30;47 is longer than the reset
      {0x0E, 0x0B, "\x1b[96m"},        // bright to bright
      {0x00, 0xFF, "\x1b[5;97;47m"},
  };
  for (const ChangeCase& c : cases) {
    EXPECT_EQ(attribute_sgr_change(c.from, c.to), c.sgr) << c.from << " to " << int(c.to);
  }
}

// Decodes one UTF-8 glyph; -1 when it is not exactly one well-formed code point.
long decode_utf8(std::string_view s) {
  if (s.empty()) return -1;
  unsigned char b = static_cast<unsigned char>(s[0]);
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
  if (len == 0 || s.size() != len) return -1;
  long cp = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
  for (size_t i = 1; i < len; ++i) {
    unsigned char cont = static_cast<unsigned char>(s[i]);
    if ((cont & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (cont & 0x3F);
  }
  return cp;
}

TEST(Cp437Glyphs, Utf8GlyphsAreTheCodePageDrawnNeverControls) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    std::string_view g = GlyphTable::utf8()[static_cast<uint8_t>(b)];
    long cp = decode_utf8(g);
    ASSERT_EQ(cp, static_cast<long>(cp437_code_point(static_cast<uint8_t>(b)))) << b;
    EXPECT_TRUE((cp >= 0x20 && cp < 0x7F) || cp >= 0xA0) << "control for byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(cp, b);
    }
    if (b != 0x00) {
      EXPECT_TRUE(seen.insert(static_cast<char32_t>(cp)).second) << "twice " << b;
    }
  }
}

TEST(Cp437Glyphs, KnownCodePoints) {
  const std::pair<uint8_t, char32_t> cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022}, {0x1B, 0x2190},
      {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9B, 0x00A2}, {0xB3, 0x2502}, {0xC9, 0x2554},
      {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (auto [byte, cp] : cases) EXPECT_EQ(cp437_code_point(byte), cp) << int(byte);
}

TEST(Cp437Glyphs, AsciiStandInsArePrintableAscii) {
  for (int b = 0; b < 256; ++b) {
    std::string_view g = GlyphTable::ascii()[static_cast<uint8_t>(b)];
    ASSERT_EQ(g.size(), 1u) << b;
    EXPECT_TRUE(g[0] >= 0x20 && g[0] < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(g[0], b);
    }
  }
  EXPECT_EQ(GlyphTable::ascii()[0xC4], "-");
  EXPECT_EQ(GlyphTable::ascii()[0x8E], "A");
  EXPECT_EQ(GlyphTable::ascii()[0xFF], " ");
}

}  // namespace
}  // namespace platform

}  // namespace vornex
