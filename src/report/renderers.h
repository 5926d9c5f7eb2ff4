// Showing one header string or one chunk of message text, with control bytes in hex on the console.
#pragma once

#include <cstdint>

// Both return -1 to abandon the packet, otherwise the position at which rendering stopped.
int16_t print_field(const char* string);
int16_t print_text(const char* chunk);
// The pause that P or space starts while output streams in nonstop mode.
void wait_unpause();

inline bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
