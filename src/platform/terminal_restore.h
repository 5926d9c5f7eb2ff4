// The bytes that give a terminal back after an interrupted run; safe to build in a signal handler.
#pragma once

#include <cstddef>

#include "platform/screen_painter.h"

namespace vornex::platform {

constexpr size_t RESTORE_CAPACITY = 48;

// The rows down to the last one that shows text in the painter's front buffer (0: none).
int rows_showing_text(const ScreenPainter& painter);

// Cancels a sequence the signal may have cut off, resets colours and the scroll region, shows
// the cursor and puts it at the start of a row of its own below the `text_rows` rows showing
// text, past the blank row the report leaves after its last line, as at its normal end (at
// most the bottom row of `rows`). No allocation, no locks.
size_t restore_sequence(int text_rows, int rows, char (&out)[RESTORE_CAPACITY]);

}  // namespace vornex::platform
