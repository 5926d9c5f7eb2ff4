// A file descriptor as the decoder's byte source.
#pragma once

#include "packet/byte_reader.h"

namespace vornex::platform {

// Reads the descriptor as it stands; never closes it.
class FdSource final : public vornex::ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  // A regular file of `size` bytes when it was opened: a short read that reaches that size is
  // its end, so a small file costs one read, not a second one that returns 0. A file that grew
  // fills the whole read and is read on. With a size of 0 (a file opened without a look at it)
  // any short read is the end, as it is of a regular file.
  FdSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  long read(uint8_t* into, size_t size) override;
  int error() const override { return error_; }

 private:
  int fd_;
  uint64_t size_ = UINT64_MAX;
  uint64_t offset_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

}  // namespace vornex::platform
