// The readable report when redirected (--charset): UTF-8 text with LF line ends, controls escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packet/charset.h"

namespace vornex {

// Appends a unit of decoded packet text: a character as UTF-8; a control, a C1 code point or
// a byte that is no character as \xHH for each of its bytes.
void append_readable_unit(std::string& out, const vornex::TextUnit& unit);

// Text of the program's own (a format's output, a file name, a product name) read as UTF-8:
// CR LF and LF become LF, anything else that is no printable character is escaped as above.
std::string readable_text(std::string_view text);

// A name put into readable text: its line feeds escaped beforehand, since readable_text keeps an
// LF as the line end it is in the program's own text.
std::string readable_name(std::string_view name);

// The output pair of the readable report: what the plain pair writes, through readable_text.
int16_t readable_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t readable_putch(int character);

}  // namespace vornex
