// A file descriptor as the decoder's byte source.
#include "platform/fd_source.h"

#include <unistd.h>

#include <cerrno>

namespace vornex::platform {

long FdSource::read(uint8_t* into, size_t size) {
  if (ended_) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, into, size);
    if (n >= 0) {
      offset_ += static_cast<uint64_t>(n);
      ended_ = static_cast<size_t>(n) < size && offset_ >= size_;
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

}  // namespace vornex::platform
