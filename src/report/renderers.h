// Showing one header string or one chunk of message text, with control bytes in hex on the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "packet/charset.h"

namespace vornex {

inline constexpr int16_t RENDER_ABANDON = -1;
inline constexpr int16_t RENDER_END_RUN = -3;  // the exit key: nothing more is shown, the run ends

// Both return RENDER_ABANDON to abandon the packet, RENDER_END_RUN after the exit key, otherwise
// the position at which rendering stopped. A string or chunk is at most one text chunk long.
int16_t print_field(std::string_view string);
int16_t print_text(std::string_view chunk);
// The same under --charset, the strings and the text decoded from the message's charset: on
// the console as characters, redirected as UTF-8 with escapes.
int16_t print_decoded_field(std::string_view string, vornex::Charset charset);

// One message's text, decoded chunk after chunk.
struct DecodedText {
  DecodedText(const vornex::CharsetTables& tables, vornex::Charset charset) : decoder(tables, charset) {}
  vornex::TextDecoder decoder;
  bool line_start = true;  // redirected: a ^A here opens a kludge line and shows as @
  bool after_cr = false;   // redirected: a LF right after a CR ends no second line
};
// `last`: no chunk follows, so a sequence still held comes out now.
int16_t print_decoded_text(std::string_view chunk, bool last, DecodedText& text);

// The pause that P or space starts while output streams in nonstop mode.
void wait_unpause();

inline bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace vornex
