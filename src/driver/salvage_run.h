// The run of --salvage: one damaged packet in, a new packet of what was sound in it out.
#pragma once

#include "driver/command_line.h"

namespace vornex {

// Returns the exit status: 0 when the new packet was written, 1 when it could not be, 4 when
// the input holds no packet header to salvage, 5 when the input cannot be read (what was read
// before a read error is still written).
int run_salvage(const CommandLine& line);

}  // namespace vornex
