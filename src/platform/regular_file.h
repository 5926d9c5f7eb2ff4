// Opening a file for reading only when it is a regular file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vornex::platform {

// Null for a directory, FIFO, device or socket, so that opening one can neither fail late
// nor block the run.
FILE* open_regular_file(const char* path);
// The same for a path relative to the directory `dir_fd` (or AT_FDCWD).
FILE* open_regular_file_at(int dir_fd, const char* path);

// The same test, as a descriptor that closes with the object.
class RegularFile {
 public:
  explicit RegularFile(const char* path);
  RegularFile(int dir_fd, const char* path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The size when it was opened.
  uint64_t size() const { return size_; }

 private:
  uint64_t size_ = 0;
  int fd_;
};

}  // namespace vornex::platform
