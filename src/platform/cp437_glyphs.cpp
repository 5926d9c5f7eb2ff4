// Code page 437 glyphs, encoded once for UTF-8 terminals and for plain ASCII ones.
#include "platform/cp437_glyphs.h"

namespace vornex::platform {

namespace {

// Turns each cell byte into the bytes that draw it, pairing a Unicode code point with an ASCII
// look-alike. glyph_of() chooses between the tables by byte range, and the GlyphTable constructor
// encodes all 256 results up front, so drawing a cell later is only an array lookup. The UTF-8 and
// ASCII tables are each built once, on first use, and then shared.
struct Glyph {
  char32_t code_point;
  char ascii;  // the nearest printable ASCII look-alike
};

// Bytes 0x00-0x1F, drawn as the PC draws them rather than acted upon.
constexpr std::array<Glyph, 32> LOW = {{
    {0x0020, ' '}, {0x263A, 'o'}, {0x263B, 'o'}, {0x2665, '*'},  // 00
    {0x2666, '*'}, {0x2663, '*'}, {0x2660, '*'}, {0x2022, '*'},
    {0x25D8, '#'}, {0x25CB, 'o'}, {0x25D9, '#'}, {0x2642, '?'},  // 08
    {0x2640, '?'}, {0x266A, '?'}, {0x266B, '?'}, {0x263C, '*'},
    {0x25BA, '>'}, {0x25C4, '<'}, {0x2195, '|'}, {0x203C, '!'},  // 10
    {0x00B6, 'P'}, {0x00A7, 'S'}, {0x25AC, '-'}, {0x21A8, '|'},
    {0x2191, '^'}, {0x2193, 'v'}, {0x2192, '>'}, {0x2190, '<'},  // 18
    {0x221F, 'L'}, {0x2194, '-'}, {0x25B2, '^'}, {0x25BC, 'v'},
}};

// This byte lies between the ranges of LOW and HIGH, so it has an entry of its own.
constexpr Glyph HOUSE = {0x2302, '?'};  // 0x7F

// Bytes 0x80-0xFF.
constexpr std::array<Glyph, 128> HIGH = {{
    {0x00C7, 'C'}, {0x00FC, 'u'}, {0x00E9, 'e'}, {0x00E2, 'a'},  // 80
    {0x00E4, 'a'}, {0x00E0, 'a'}, {0x00E5, 'a'}, {0x00E7, 'c'},
    {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00E8, 'e'}, {0x00EF, 'i'},  // 88
    {0x00EE, 'i'}, {0x00EC, 'i'}, {0x00C4, 'A'}, {0x00C5, 'A'},
    {0x00C9, 'E'}, {0x00E6, 'a'}, {0x00C6, 'A'}, {0x00F4, 'o'},  // 90
    {0x00F6, 'o'}, {0x00F2, 'o'}, {0x00FB, 'u'}, {0x00F9, 'u'},
    {0x00FF, 'y'}, {0x00D6, 'O'}, {0x00DC, 'U'}, {0x00A2, 'c'},  // 98
    {0x00A3, 'L'}, {0x00A5, 'Y'}, {0x20A7, 'P'}, {0x0192, 'f'},
    {0x00E1, 'a'}, {0x00ED, 'i'}, {0x00F3, 'o'}, {0x00FA, 'u'},  // A0
    {0x00F1, 'n'}, {0x00D1, 'N'}, {0x00AA, 'a'}, {0x00BA, 'o'},
    {0x00BF, '?'}, {0x2310, '-'}, {0x00AC, '-'}, {0x00BD, '?'},  // A8
    {0x00BC, '?'}, {0x00A1, '!'}, {0x00AB, '<'}, {0x00BB, '>'},
    {0x2591, '#'}, {0x2592, '#'}, {0x2593, '#'}, {0x2502, '|'},  // B0
    {0x2524, '+'}, {0x2561, '+'}, {0x2562, '+'}, {0x2556, '+'},
    {0x2555, '+'}, {0x2563, '+'}, {0x2551, '|'}, {0x2557, '+'},  // B8
    {0x255D, '+'}, {0x255C, '+'}, {0x255B, '+'}, {0x2510, '+'},
    {0x2514, '+'}, {0x2534, '+'}, {0x252C, '+'}, {0x251C, '+'},  // C0
    {0x2500, '-'}, {0x253C, '+'}, {0x255E, '+'}, {0x255F, '+'},
    {0x255A, '+'}, {0x2554, '+'}, {0x2569, '+'}, {0x2566, '+'},  // C8
    {0x2560, '+'}, {0x2550, '='}, {0x256C, '+'}, {0x2567, '+'},
    {0x2568, '+'}, {0x2564, '+'}, {0x2565, '+'}, {0x2559, '+'},  // D0
    {0x2558, '+'}, {0x2552, '+'}, {0x2553, '+'}, {0x256B, '+'},
    {0x256A, '+'}, {0x2518, '+'}, {0x250C, '+'}, {0x2588, '#'},  // D8
    {0x2584, '#'}, {0x258C, '#'}, {0x2590, '#'}, {0x2580, '#'},
    {0x03B1, 'a'}, {0x00DF, 'B'}, {0x0393, 'G'}, {0x03C0, 'p'},  // E0
    {0x03A3, 'S'}, {0x03C3, 's'}, {0x00B5, 'u'}, {0x03C4, 't'},
    {0x03A6, 'F'}, {0x0398, 'O'}, {0x03A9, 'O'}, {0x03B4, 'd'},  // E8
    {0x221E, '8'}, {0x03C6, 'f'}, {0x03B5, 'e'}, {0x2229, 'n'},
    {0x2261, '='}, {0x00B1, '+'}, {0x2265, '>'}, {0x2264, '<'},  // F0
    {0x2320, '|'}, {0x2321, '|'}, {0x00F7, '/'}, {0x2248, '~'},
    {0x00B0, 'o'}, {0x2219, '.'}, {0x00B7, '.'}, {0x221A, 'v'},  // F8
    {0x207F, 'n'}, {0x00B2, '2'}, {0x25A0, '#'}, {0x00A0, ' '},
}};

// Printable ASCII stands for itself and needs no table. The upper half is indexed from 0x80, so
// byte 0xE1 reads HIGH[0x61], which is 0x00DF with 'B'. The order of the tests keeps each index
// inside its array.
Glyph glyph_of(uint8_t byte) {
  if (byte < 0x20) return LOW[byte];
  if (byte < 0x7F) return {byte, static_cast<char>(byte)};
  if (byte == 0x7F) return HOUSE;
  return HIGH[byte - 0x80];
}

}  // namespace

char32_t cp437_code_point(uint8_t byte) { return glyph_of(byte).code_point; }

GlyphTable::GlyphTable(bool utf8) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    Glyph g = glyph_of(static_cast<uint8_t>(b));
    auto& out = encoded_[b];
    char32_t cp = g.code_point;
    // The ASCII table takes one byte for every glyph, whatever its code point. In UTF-8 this
    // branch serves code points below 0x80; byte 0x00 has already become a space, so no NUL is
    // sent.
    if (!utf8 || cp < 0x80) {
      out[0] = utf8 ? static_cast<char>(cp) : g.ascii;
      sizes_[b] = 1;
    } else if (cp < 0x800) {
      // Two bytes carry 5 and 6 bits: 0x00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      sizes_[b] = 2;
    } else {
      // Three bytes carry 4, 6 and 6 bits: 0x2502 becomes E2 94 82. The code points in the tables
      // all lie below 0x10000, so the three-byte slots of encoded_ suffice; a larger one would
      // need a fourth byte and a wider slot.
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      sizes_[b] = 3;
    }
  }
}

// The local static is built by the first call, and C++ guarantees that this happens once even when
// threads race for it. Callers can keep the reference.
const GlyphTable& GlyphTable::utf8() {
  static const GlyphTable table(true);
  return table;
}

const GlyphTable& GlyphTable::ascii() {
  static const GlyphTable table(false);
  return table;
}

}  // namespace vornex::platform
