// What the environment says about the terminal: the locale's character set, NO_COLOR.
#pragma once

#include <cstdint>

namespace vornex::platform {

// The user's locale's charset (LC_ALL, LC_CTYPE, LANG) as far as a terminal's controls go.
struct LocaleCharset {
  bool utf8 = false;
  // Outside UTF-8: bit b - 0x80 is set when the byte b (0x80 to 0x9F) is a C1 control in the
  // charset or no character of it.
  uint32_t c1_bytes = 0xFFFFFFFF;
};

// The bits of LocaleCharset::c1_bytes for a single-byte charset named as iconv names it.
uint32_t c1_bytes_of(const char* codeset);
// Read once; the program's own locale is left as it was.
const LocaleCharset& locale_charset();
bool locale_is_utf8();
// NO_COLOR set and not empty (no-color.org).
bool colour_unwanted();

}  // namespace vornex::platform
