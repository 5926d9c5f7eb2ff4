// Choosing the output pair at start-up, and the exit handler that gives the console back.
#pragma once

#include <cstdint>

// Installs the plain pair, the exit handler, the stream modes, then the console pair if
// standard output is the console.
void select_output();
int16_t is_redirected();
void restore_console();
