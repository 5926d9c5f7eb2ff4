// The redirected report's form of a text: every CR made CR LF, every LF dropped.
#include "report/line_ends.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "report/text_in_place.h"

namespace vornex {

namespace {

size_t position_of(const char* text, char c, size_t from, size_t end) {
  const void* at = std::memchr(text + from, c, end - from);
  return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - text) : end;
}

}  // namespace

size_t convert_line_ends_by_line(const char* text, size_t size, char* out) {
  size_t used = 0;
  size_t next_cr = position_of(text, '\r', 0, size);
  size_t next_lf = position_of(text, '\n', 0, size);
  for (size_t i = 0; i < size;) {
    size_t stop = std::min(next_cr, next_lf);
    std::memcpy(out + used, text + i, stop - i);
    used += stop - i;
    if (stop == size) break;
    if (stop == next_cr) {
      out[used++] = '\r';
      out[used++] = '\n';
      next_cr = position_of(text, '\r', stop + 1, size);
    } else {
      next_lf = position_of(text, '\n', stop + 1, size);
    }
    i = stop + 1;
  }
  return used;
}

#if defined(__SSE2__)

namespace {

constexpr size_t BLOCK = 64;

// A block's bytes, and a bit set for each byte from 0x08 to 0x0F: CR and LF, and the controls
// around them, which one test finds and the walk passes on as they are (they are rare in mail).
struct Block {
  __m128i bytes[4];
  uint64_t mask;
};

Block load_block(const char* at) {
  const __m128i low_bits = _mm_set1_epi8(0x07);
  const __m128i fifteen = _mm_set1_epi8(0x0F);
  Block b;
  b.mask = 0;
  for (size_t k = 0; k < 4; ++k) {
    b.bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(b.bytes[k], low_bits), fifteen)));
    b.mask |= uint64_t{found} << (16 * k);
  }
  return b;
}

// Converts the first `count` bytes of the block at `at`, whose bits in `mask` are those of
// its first `count` bytes. The block is stored whole; after each marked byte the rest of the
// block is stored again where it now goes, so that a line end costs no branch but the loop's
// own: 64 bytes are read from each marked byte on and up to 64 stored past the output's end.
char* convert_block(const char* at, const Block& b, uint64_t mask, size_t count, char* o) {
  for (size_t k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), b.bytes[k]);
  size_t from = 0;
  for (; mask != 0; mask &= mask - 1) {
    auto marked = static_cast<size_t>(std::countr_zero(mask));
    o += marked - from;
    // CR becomes CR LF, LF goes, another control stays.
    const char c = at[marked];
    o[0] = c;
    o[1] = '\n';
    o += 1 + (c == '\r') - (c == '\n');
    from = marked + 1;
    std::memcpy(o, at + from, BLOCK);
  }
  return o + (count - from);
}

}  // namespace

// 64 bytes at a time, every CR and LF of a block walked in its mask. Up to the last two blocks
// the text is read in place; the rest from a copy with room after it, so that no read passes
// the text.
size_t convert_line_ends(const char* text, size_t size, char* out) {
  char* o = out;
  size_t i = 0;
  for (; size - i >= 2 * BLOCK; i += BLOCK) {
    const Block b = load_block(text + i);
    o = convert_block(text + i, b, b.mask, BLOCK, o);
  }
  char tail[3 * BLOCK] = {};
  const size_t rest = size - i;
  copy_short(tail, text + i, rest);
  for (size_t k = 0; k < rest; k += BLOCK) {
    const size_t count = std::min(BLOCK, rest - k);
    const Block b = load_block(tail + k);
    const uint64_t mask = count < BLOCK ? b.mask & ((uint64_t{1} << count) - 1) : b.mask;
    o = convert_block(tail + k, b, mask, count, o);
  }
  return static_cast<size_t>(o - out);
}

#else

size_t convert_line_ends(const char* text, size_t size, char* out) {
  return convert_line_ends_by_line(text, size, out);
}

#endif

}  // namespace vornex
