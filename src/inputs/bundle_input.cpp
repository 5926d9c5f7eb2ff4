// Opening the bundle reader over a file that seeks or over a stream.
#include "inputs/bundle_input.h"

namespace vornex {

long BundleInput::Unread::read(uint8_t* into, size_t size) {
  size_t n = head_.read(into, size);
  if (n == 0 && head_.error() != 0) return -1;
  return static_cast<long>(n);
}

BundleInput::BundleInput(int fd, ByteReader& head, const BundleLimits& limits)
    : unread_(head), file_(platform::SeekableFdSource::at_start(fd)) {
  if (file_) {
    reader_ = std::make_unique<BundleReader>(*file_, limits);
  } else {
    reader_ = std::make_unique<BundleReader>(static_cast<ByteSource&>(unread_), limits);
  }
}

}  // namespace vornex
