// The console output pair: text written straight into the screen's cells, paged while rendering.
#pragma once

#include <cstdint>
#include <string_view>

#include "packet/charset.h"

int16_t vio_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t vio_putch(int character);
// A unit of decoded text (--charset): a printable character in its cells, one or two, or as
// its ASCII stand-in when the terminal shows no Unicode; anything else (a control, a C1 code
// point, a byte that is no character, a character that takes no cell) as its bytes in hex,
// then `back_attr` again. Results as the pair's.
int16_t vio_put_text_unit(const vornex::TextUnit& unit, uint8_t back_attr);
// The hex form of bytes the report shows instead of a character.
int16_t vio_put_hex(std::string_view bytes, uint8_t back_attr);

void get_screen_mode();
void clear_screen();
void hide_cursor();
void show_header_recap();
