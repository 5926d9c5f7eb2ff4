// Writing the sink's buffer to its file descriptor.
#include "platform/output_sink.h"

#include <unistd.h>

#include <cerrno>

namespace vornex::platform {

// Writes until all bytes are taken or an error sticks: a short write resumes where it stopped, and
// a zero return becomes EIO so the loop cannot spin.
void OutputSink::write_through(std::string_view text) {
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0 && error_ == 0) {
    ssize_t n = ::write(fd_, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
    } else if (n == 0) {
      error_ = EIO;
    } else {
      at += n;
      left -= static_cast<size_t>(n);
    }
  }
}

void OutputSink::drain() {
  write_through(std::string_view(buffer_, used_));
  // Emptied even after a failure, so Put() always has room.
  used_ = 0;
}

}  // namespace vornex::platform
