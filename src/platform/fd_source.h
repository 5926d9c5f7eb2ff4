// A file descriptor as the decoder's byte source.
#pragma once

#include "packet/byte_reader.h"

namespace platform {

// Reads the descriptor as it stands; never closes it.
class FdSource final : public vornex::ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(uint8_t* into, size_t size) override;
  int error() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace platform
