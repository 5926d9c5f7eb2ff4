// A write stream that keeps control bytes from a terminal.
#include "platform/masked_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

bool is_masked(unsigned char c) { return (c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F; }

ssize_t write_masked(void* cookie, const char* bytes, size_t size) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  char piece[4096];
  size_t done = 0;
  while (done < size) {
    size_t n = size - done < sizeof piece ? size - done : sizeof piece;
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[done + i]);
      piece[i] = is_masked(c) ? '?' : static_cast<char>(c);
    }
    size_t sent = 0;
    while (sent < n) {
      ssize_t w = ::write(fd, piece + sent, n - sent);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return done + sent > 0 ? static_cast<ssize_t>(done + sent) : -1;
      sent += static_cast<size_t>(w);
    }
    done += n;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

FILE* open_masked_stream(int fd) {
  cookie_io_functions_t io{};
  io.write = write_masked;
  return ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
}

}  // namespace platform
