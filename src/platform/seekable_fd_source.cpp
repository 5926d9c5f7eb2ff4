// A descriptor that reads and seeks, for the bundle reader.
#include "platform/seekable_fd_source.h"

#include <unistd.h>

#include <cerrno>

namespace vornex::platform {

// Reads and seeks move the descriptor's own file offset, so other users of the descriptor shift it
// too; a failure keeps its errno in error_, which later successes leave in place.
std::unique_ptr<SeekableFdSource> SeekableFdSource::at_start(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  return std::unique_ptr<SeekableFdSource>(new SeekableFdSource(fd));
}

long SeekableFdSource::read(uint8_t* into, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, into, size);
    if (n >= 0) return static_cast<long>(n);
    // A signal came before any byte was read: try again.
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

int64_t SeekableFdSource::seek(int64_t offset, int whence) {
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) error_ = errno;
  return static_cast<int64_t>(at);
}

}  // namespace vornex::platform
