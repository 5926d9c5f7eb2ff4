// The run of --json and --check: the named paths in turn, each packet handed to the mode's consumer.
#pragma once

#include "driver/command_line.h"

namespace vornex {

inline constexpr int EXIT_PROBLEMS = 4;
inline constexpr int EXIT_UNREADABLE = 5;

// Returns the exit status; writes only to standard output and, for inputs that cannot be had,
// standard error.
int run_view(const CommandLine& line);

}  // namespace vornex
