// A write stream for a terminal that gets the plain report: control bytes cannot reach it.
#pragma once

#include <cstdio>

namespace platform {

// Writes to `fd`, showing every control byte but CR, LF and tab as '?', so that no packet can
// send an escape sequence to the terminal. Null if the stream cannot be made.
FILE* open_masked_stream(int fd);

}  // namespace platform
