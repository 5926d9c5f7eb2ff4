// A regular file's descriptor as a byte source that seeks, for archives that keep their index at the end.
#pragma once

#include <memory>

#include "packet/byte_reader.h"

namespace vornex::platform {

// Reads and seeks the descriptor as it stands; never closes it.
class SeekableFdSource final : public vornex::SeekableSource {
 public:
  // Moved back to the file's first byte; null when the descriptor cannot seek (a pipe).
  static std::unique_ptr<SeekableFdSource> at_start(int fd);

  long read(uint8_t* into, size_t size) override;
  int64_t seek(int64_t offset, int whence) override;
  int error() const override { return error_; }

 private:
  explicit SeekableFdSource(int fd) : fd_(fd) {}
  int fd_;
  int error_ = 0;
};

}  // namespace vornex::platform
