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

// The longest name (a file's, a pattern, a product's) made in place; a longer one is printed.
inline constexpr size_t NAME_IN_PLACE = 4096;

}  // namespace vornex
