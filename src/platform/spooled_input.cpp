// The copy of standard input, in TMPDIR or /tmp, unlinked from the start.
#include "platform/spooled_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vornex::platform {

// Copies standard input block by block to its end into an unnamed file, then hands the rewound
// descriptor to the caller, who must close it.
int spool_standard_input(int& error) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == 0) dir = "/tmp";
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    // A failed read skips the write loop, so errno is still its own below.
    ssize_t written = n < 0 ? -1 : 0;
    while (written >= 0 && written < n) {
      // Writes may be partial: after 60 of 100 bytes, the last 40 follow.
      ssize_t w = write(fd, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      written = w < 0 ? -1 : written + w;
    }
    if (n < 0 || written < 0) {
      error = errno;
      close(fd);
      return -1;
    }
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vornex::platform
