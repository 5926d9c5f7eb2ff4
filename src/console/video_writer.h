// The console output pair: text written straight into the screen's cells, paged while rendering.
#pragma once

#include <cstdint>
#include <string_view>

#include "packet/charset.h"

namespace vornex {

int16_t vio_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t vio_putch(int character);
// A unit of decoded text (--charset): a printable character in its cells, one or two, or as
// its ASCII stand-in when the terminal shows no Unicode; anything else (a control, a C1 code
// point, a byte that is no character, a character that takes no cell) as its bytes in hex,
// then `back_attr` again. Results as the pair's.
int16_t vio_put_text_unit(const vornex::TextUnit& unit, uint8_t back_attr);
// The hex form of bytes the report shows instead of a character.
int16_t vio_put_hex(std::string_view bytes, uint8_t back_attr);

// While it lives, the screen waits for a key: a new size of the window lays it out again, a
// page from its top (what does not fit whole goes on the next page), else as output that
// scrolls, so the last line stays in view.
class PausedScreen {
 public:
  explicit PausedScreen(bool page);
  ~PausedScreen();
  PausedScreen(const PausedScreen&) = delete;
  PausedScreen& operator=(const PausedScreen&) = delete;

 private:
  int previous_;
};
// While help covers the screen, a new size waits; afterwards the paused screen is laid out
// again (false: no screen is paused).
void hold_layout(bool held);
bool lay_out_paused_screen();

void get_screen_mode();
void clear_screen();
void hide_cursor();
void show_header_recap();

}  // namespace vornex
