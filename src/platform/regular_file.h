// Opening a file for reading only when it is a regular file.
#pragma once

#include <cstdio>

namespace platform {

// Null for a directory, FIFO, device or socket, so that opening one can neither fail late
// nor block the run.
FILE* open_regular_file(const char* path);
// The same for a path relative to the directory `dir_fd` (or AT_FDCWD).
FILE* open_regular_file_at(int dir_fd, const char* path);

}  // namespace platform
