// Opening a file for reading only when it is a regular file.
#pragma once

#include <cstdio>

namespace platform {

// Null for a directory, FIFO, device or socket, so that opening one can neither fail late
// nor block the run.
FILE* open_regular_file(const char* path);

}  // namespace platform
