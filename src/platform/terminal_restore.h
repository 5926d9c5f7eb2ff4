// The bytes that give a terminal back after an interrupted run; safe to build in a signal handler.
#pragma once

#include <cstddef>

#include "platform/screen_painter.h"

namespace platform {

constexpr size_t kRestoreCapacity = 48;

// Cancels a sequence the signal may have cut off, resets colours and the scroll region, shows the cursor and puts it
// at the start of the line after the last row showing text (at most the bottom row). Only
// reads memory: no allocation, no locks.
size_t restore_sequence(const ScreenPainter& painter, char (&out)[kRestoreCapacity]);

}  // namespace platform
