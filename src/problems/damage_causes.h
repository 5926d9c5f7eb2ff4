// Probable causes of damage: what the bytes around a problem show most likely brought it about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <vornex/packet_decoder.h>

namespace vornex {

// A file cut at a multiple of this many bytes was likely cut at a block's end.
inline constexpr uint64_t COMMON_BLOCK_SIZE = 4096;
// The bytes after a terminator kept to look for messages in: more are counted, not read. A
// damaged packet of a few dozen messages fits; the run's memory bound stays.
inline constexpr size_t TRAILER_LOOK_LIMIT = 1 << 16;

// A string without a NUL in its field, then `tail`: what the next field read, from where the
// field ends. When the tail is the string's own end (text, then a NUL), the writer overran the
// field and every field after it is read one place on.
std::string overrun_cause(StringField field, std::string_view tail);

// A text cut by the end of the file at `size` bytes.
std::string cut_cause(uint64_t size);

// A month of 12 in the packet header.
std::string month_cause();

// The header's origNet 0xFFFF, a point's mark, with a point number of 0.
std::string point_net_cause();

// The bytes a run of resync steps skipped, read back from the type words it looked at (each
// word's low byte is the byte skipped at its offset).
class SkippedBytes {
 public:
  void begin(uint16_t word);
  void add(uint16_t word);
  // The run began right after a text's NUL and ended where a message starts: when the bytes
  // are text that ends in a NUL, a NUL inside the text ended it early.
  std::string early_nul_cause(uint64_t count) const;

 private:
  bool text_like_ = true;  // every byte before the last one
  bool nul_inside_ = false;
  uint8_t last_ = 0;
};

// The bytes after a terminator, as far as TRAILER_LOOK_LIMIT.
class TrailerBytes {
 public:
  void clear() { bytes_.clear(); }
  void add(std::string_view chunk);
  // The cause of trailing bytes of `length`: a second packet, or when `after_resync` (a run of
  // resync steps ended at the terminator), the messages of a packet whose terminator was found
  // inside a damaged message.
  std::string cause(uint64_t length, bool after_resync) const;

 private:
  std::string bytes_;
};

}  // namespace vornex
