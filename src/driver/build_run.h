// The run of --build: vornex's JSON Lines in, the packets they describe out.
#pragma once

#include "driver/command_line.h"

namespace vornex {

// Bad input found after part of a packet went to standard output, which cannot be taken back.
inline constexpr int EXIT_PARTIAL_OUTPUT = 6;

// Returns the exit status: 0 when every packet was written; 1 when one could not be; 2 on bad
// input (nothing written) or a usage error; 5 when the input cannot be read; 6 as above.
int run_build(const CommandLine& line);

}  // namespace vornex
