// The code page 437 glyph of every cell byte, as UTF-8 or as an ASCII stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vornex::platform {

// The Unicode code point code page 437 draws for `byte`; 0x00 is a blank.
char32_t cp437_code_point(uint8_t byte);

// The bytes the terminal is sent for each cell byte; never a control byte.
class GlyphTable {
 public:
  static const GlyphTable& utf8();
  static const GlyphTable& ascii();

  std::string_view operator[](uint8_t byte) const {
    return {encoded_[byte].data(), sizes_[byte]};
  }

 private:
  explicit GlyphTable(bool utf8);

  std::array<std::array<char, 3>, 256> encoded_{};
  std::array<uint8_t, 256> sizes_{};
};

}  // namespace vornex::platform
