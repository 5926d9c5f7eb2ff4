// Choosing the output pair at start-up, and the exit handler that gives the console back.
#pragma once

#include <cstdint>

namespace vornex {

// Installs the plain pair, the exit handler, the stream modes, then the console pair if
// standard output is the console.
void select_output();
int16_t is_redirected();
// Gives the terminal back and flushes the report, once: the errno of the first failed write, or 0.
int finish_output();
// The exit handler: the same for a run that ends elsewhere than in main, a failed write said.
void restore_console();

}  // namespace vornex
