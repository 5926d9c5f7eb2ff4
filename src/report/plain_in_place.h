// Whether the report's lines are made in place in the plain pair's own buffer.
#pragma once

#include <cstddef>

#include "console/console_state.h"
#include "console/redirected_output.h"

namespace vornex {

// The plain pair writing into its own buffer: a line is then made in place there, with the bytes
// the print calls one by one would give, instead of formatted. The console pair keeps its calls
// and cells.
inline bool plain_and_buffered() {
  return console_state.print == plain_print && console_state.putch == plain_putch && report_buffered();
}

// The most bytes of names one reservation makes in place (a pattern, or a file's name and its
// product's together); longer ones are printed.
inline constexpr size_t NAME_IN_PLACE = 4096;

}  // namespace vornex
