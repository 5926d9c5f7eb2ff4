// The console output pair: text written straight into the screen's cells, paged while rendering.
#pragma once

#include <cstdint>

int16_t vio_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t vio_putch(int character);

void get_screen_mode();
void clear_screen();
void hide_cursor();
void show_header_recap();
