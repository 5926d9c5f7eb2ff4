// Opening a file for reading only when it is a regular file.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornex::platform {

namespace {

// O_NONBLOCK only keeps the open of a FIFO from waiting for a writer; reads of a regular file
// ignore it, so it need not be cleared.
int open_regular(int dir_fd, const char* path, uint64_t* size) {
  int fd = ::openat(dir_fd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

FILE* open_regular_file(const char* path) { return open_regular_file_at(AT_FDCWD, path); }

FILE* open_regular_file_at(int dir_fd, const char* path) {
  int fd = open_regular(dir_fd, path, nullptr);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

RegularFile::RegularFile(const char* path) : RegularFile(AT_FDCWD, path) {}

RegularFile::RegularFile(int dir_fd, const char* path) : fd_(open_regular(dir_fd, path, &size_)) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vornex::platform
