// The run's outline: output selection, legend, command line, file specifications, summary.
#pragma once

#include "driver/command_line.h"

namespace vornex {

// The status after the exit key X.
inline constexpr int EXIT_KEY_STATUS = 3;

// The whole run; returns its exit status: 0 at the normal end, 3 after the exit key.
int run(const CommandLine& line);
// The run once the output pair is chosen: legend, specifications, summary.
int run_report(const CommandLine& line);

}  // namespace vornex
