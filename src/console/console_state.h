// The one global output state: the output pair and the writer's colour, position and mode.
#pragma once

#include <cstdint>

#include "packet/charset.h"

namespace vornex {

// Results of the output pair: 0 or more goes on; these two ask the renderers to stop.
inline constexpr int16_t OUTPUT_SKIP = -1;
inline constexpr int16_t OUTPUT_ABORT = -2;
// The exit key was taken: the pair writes nothing more, and the run unwinds to main.
inline constexpr int16_t OUTPUT_END_RUN = -3;

struct MessageRecap;

using PrintEntry = int16_t (*)(const char* format, ...);
using PutchEntry = int16_t (*)(int character);

struct ConsoleState {
  // The attribute sits on the member so that both compilers check every call through it.
  PrintEntry print __attribute__((format(printf, 1, 2))) = nullptr;
  PutchEntry putch = nullptr;
  uint8_t cur_attr = 0;
  int16_t redirected = 0;
  int16_t screen_rows = 0;
  int16_t screen_cols = 0;
  int16_t cur_row = 0;
  int16_t cur_col = 0;
  int16_t nonstop = 0;
  int16_t paging_armed = 0;
  uint8_t* saved_legend = nullptr;  // legend_rows x legend_cols cells, or null
  // The screen size when the legend was captured; the screen may have another since.
  int16_t legend_rows = 0;
  int16_t legend_cols = 0;
  int16_t exit_taken = 0;           // set by the exit key; from then on the pair refuses output
  const MessageRecap* recap = nullptr;  // what heads a fresh page, while a report runs
  // Set by --charset: header strings and text are decoded from each message's charset, this
  // one when the message names none; null for the classic report of bytes.
  const vornex::CharsetTables* charsets = nullptr;
  vornex::Charset charset_fallback = vornex::Charset::cp437;
};

extern ConsoleState console_state;

}  // namespace vornex
