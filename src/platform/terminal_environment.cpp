// The locale's character set and NO_COLOR, read from the environment.
#include "platform/terminal_environment.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vornex::platform {

// ASCII (the C locale), which has none of the bytes, is taken as the Latin-1 its terminals show.
uint32_t c1_bytes_of(const char* codeset) {
  iconv_t cd = iconv_open("UTF-32LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFF;
  uint32_t bytes = 0;
  for (unsigned b = 0x80; b <= 0x9F; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* in_p = &in;
    char* out_p = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool converted = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) &&
                     sizeof out - out_left == 4;
    uint32_t code_point = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    if (!converted || (code_point >= 0x80 && code_point <= 0x9F)) bytes |= 1u << (b - 0x80);
  }
  iconv_close(cd);
  return bytes;
}

namespace {

LocaleCharset read_locale_charset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string previous = current ? current : "C";
  LocaleCharset charset;
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    charset.utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    if (codeset && !charset.utf8) charset.c1_bytes = c1_bytes_of(codeset);
  }
  // The rest of the program classifies characters in the locale it had.
  std::setlocale(LC_CTYPE, previous.c_str());
  return charset;
}

}  // namespace

const LocaleCharset& locale_charset() {
  static const LocaleCharset charset = read_locale_charset();
  return charset;
}

bool locale_is_utf8() { return locale_charset().utf8; }

bool colour_unwanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && no_color[0] != '\0';
}

}  // namespace vornex::platform
