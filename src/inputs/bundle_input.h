// A bundle found at the start of an open input, read from its first byte.
#pragma once

#include <memory>

#include "archive/bundle_reader.h"
#include "packet/byte_reader.h"
#include "platform/seekable_fd_source.h"

namespace vornex {

// The input was opened and its first bytes peeked through `head`, none consumed. A file that
// seeks is read again from its start, so 7z can reach its index; a stream is read on from the
// bytes `head` holds, and a 7z in it is reported as needing a seek.
class BundleInput {
 public:
  BundleInput(int fd, ByteReader& head, const BundleLimits& limits);
  BundleReader& reader() { return *reader_; }

 private:
  // What `head` holds, then the rest of its source.
  class Unread final : public ByteSource {
   public:
    explicit Unread(ByteReader& head) : head_(head) {}
    long read(uint8_t* into, size_t size) override;
    int error() const override { return head_.error(); }

   private:
    ByteReader& head_;
  };

  Unread unread_;
  std::unique_ptr<platform::SeekableFdSource> file_;
  std::unique_ptr<BundleReader> reader_;
};

}  // namespace vornex
