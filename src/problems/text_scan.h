// Byte scans the text checks share: the next byte from 0x80 up, and UTF-8 read across chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornex {

// Where the first byte from 0x80 up stands in `bytes` at or after `from`; bytes.size() when none.
size_t find_high_byte(std::string_view bytes, size_t from = 0);

// Reads UTF-8 chunk after chunk, a sequence cut at a chunk's end completed from the next, and
// says where the first broken sequence begins.
class Utf8Check {
 public:
  enum class Result { valid, broken };

  // The next chunk. Broken: broken_at() is where the sequence at fault starts in this chunk, or
  // 0 when it began in an earlier one; broken_bytes() holds it through the byte that broke it.
  // Nothing is to be fed after a broken result.
  Result feed(std::string_view chunk);
  // No chunk follows: a sequence still open is broken.
  bool ends_open() const { return need_ != 0; }

  uint64_t multi_byte() const { return multi_byte_; }  // whole sequences of two bytes or more
  size_t broken_at() const { return broken_at_; }
  std::string_view broken_bytes() const { return {held_, held_size_}; }

 private:
  bool take(unsigned char byte);

  uint8_t need_ = 0;             // continuation bytes still to come
  unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next continuation byte
  char held_[4] = {};            // the open sequence, for the diagnostic
  size_t held_size_ = 0;
  size_t broken_at_ = 0;
  uint64_t multi_byte_ = 0;
};

}  // namespace vornex
