// A forward-only buffered reader over a byte source, with 64-bit offsets and peek.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vornex {

// Where the bytes come from: a file descriptor, a memory block, an archive member.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `size` bytes; 0 at the end, -1 on a read error (then error() says why).
  virtual long read(uint8_t* into, size_t size) = 0;
  // An errno value for the last failed read, 0 if none.
  virtual int error() const { return 0; }
};

// A source that can also move, like lseek(): an archive that keeps its index at its end (7z) is
// read only from one. Returns the new offset, or -1 (then error() says why).
class SeekableSource : public ByteSource {
 public:
  virtual int64_t seek(int64_t offset, int whence) = 0;
};

// A memory block as a source, for tests, fuzzing and callers that hold a packet already.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  long read(uint8_t* into, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Never seeks: the decoder looks ahead with peek() and consumes only what it has decided on, so
// a pipe or an archive member serves as well as a file. One source read fills as much of the
// buffer as the source gives.
class ByteReader {
 public:
  // Reads of 64 KiB are as fast as larger ones on large packets (measured to 256 KiB), and keep a
  // run over a bundle within its memory bound.
  static constexpr size_t DEFAULT_CAPACITY = 1 << 16;

  explicit ByteReader(ByteSource& source, size_t capacity = DEFAULT_CAPACITY);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The offset of the next byte to be consumed, from the start of the source.
  uint64_t offset() const { return base_ + begin_; }
  // Makes up to `wanted` bytes (at most the capacity) available at data() without consuming
  // them; returns how many are, fewer only at the end of the source or on a read error. The
  // bytes stay valid until the next call of peek(), read() or at_end().
  // Inline for the common case of bytes already held: the walk peeks several times a message.
  size_t peek(size_t wanted) { return end_ - begin_ >= wanted ? wanted : fill(wanted); }
  const uint8_t* data() const { return buffer_ + begin_; }
  // Consumes bytes already made available by peek(); never more than are held.
  void advance(size_t count) { begin_ += std::min(count, end_ - begin_); }
  // Copies and consumes up to `size` bytes; returns the count, short only at the end or an error.
  size_t read(uint8_t* into, size_t size);
  // True once the source has reported its end and every byte was consumed.
  bool at_end();
  // An errno value when the source failed, 0 otherwise.
  int error() const;

 private:
  // peek() when fewer than `wanted` bytes are held: reads from the source.
  size_t fill(size_t wanted);

  ByteSource& source_;
  uint8_t* buffer_;
  size_t capacity_;
  size_t begin_ = 0;  // next byte to consume
  size_t end_ = 0;    // one past the last byte held
  uint64_t base_ = 0; // source offset of buffer_[0]
  bool source_ended_ = false;
  int error_ = 0;
};

}  // namespace vornex
