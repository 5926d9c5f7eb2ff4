// The run of --diff: two packets compared, the changes on standard output.
#pragma once

#include "driver/command_line.h"

namespace vornex {

// 0 the same, 1 different, 5 an input missing or not one packet, 6 a failed write.
inline constexpr int EXIT_DIFF_DIFFER = 1;
inline constexpr int EXIT_DIFF_WRITE_ERROR = 6;

int run_diff_mode(const CommandLine& line);

}  // namespace vornex
