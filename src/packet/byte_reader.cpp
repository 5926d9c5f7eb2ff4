// The forward-only buffered reader and the memory source.
#include "byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vornex {

long MemorySource::read(uint8_t* into, size_t size) {
  size_t n = std::min(size, size_ - at_);
  if (n != 0) std::memcpy(into, data_ + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

ByteReader::ByteReader(ByteSource& source, size_t capacity)
    : source_(source), buffer_(new uint8_t[capacity]), capacity_(capacity) {}

ByteReader::~ByteReader() { delete[] buffer_; }

size_t ByteReader::fill(size_t wanted) {
  // Without this cap a request larger than the buffer would end up reading into zero bytes of
  // room, and the 0 that comes back would pass for the end of the source.
  wanted = std::min(wanted, capacity_);
  while (end_ - begin_ < wanted && !source_ended_) {
    if (begin_ == end_) {
      base_ += begin_;
      begin_ = end_ = 0;
    } else if (capacity_ - begin_ < wanted) {
      // Too little room after the bytes held: move them to the front.
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      // With capacity 8, begin_ 6, end_ 8 and 4 bytes wanted, the two held bytes move to the
      // front, base_ grows by 6 and begin_ falls to 0, so offset() stays the same.
      base_ += begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    long n = source_.read(buffer_ + end_, capacity_ - end_);
    if (n <= 0) {
      source_ended_ = true;
      // A failed source that gives no code is recorded as EIO, so error() tells a failure from a
      // plain end.
      if (n < 0) error_ = source_.error() != 0 ? source_.error() : EIO;
      break;
    }
    end_ += static_cast<size_t>(n);
  }
  return std::min(wanted, end_ - begin_);
}

size_t ByteReader::read(uint8_t* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t n = peek(std::min(size - done, capacity_));
    if (n == 0) break;
    std::memcpy(into + done, data(), n);
    advance(n);
    done += n;
  }
  return done;
}

bool ByteReader::at_end() { return peek(1) == 0; }

int ByteReader::error() const { return error_; }

}  // namespace vornex
