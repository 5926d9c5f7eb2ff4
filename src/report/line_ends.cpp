// The redirected report's form of a text: every CR made CR LF, every LF dropped.
#include "report/line_ends.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bit k set where byte k of the block is CR or LF.
uint64_t line_end_mask(const char* block) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (size_t k = 0; k < BLOCK; k += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
    mask |= uint64_t{found} << k;
  }
  return mask;
}

// Converts the first `count` bytes of `block`, whose CR and LF are the bits of `mask`. Each run
// between two line ends is stored as a whole block, the next run overwriting what lies past
// it, so that a line end costs no branch but the loop's own: 64 bytes are read from every run's
// start and up to 64 stored past the output's end.
char* convert_block(const char* block, uint64_t mask, size_t count, char* o) {
  size_t from = 0;
  for (; mask != 0; mask &= mask - 1) {
    auto at = static_cast<size_t>(std::countr_zero(mask));
    std::memcpy(o, block + from, BLOCK);
    o += at - from;
    std::memcpy(o, "\r\n", 2);
    o += block[at] == '\r' ? 2 : 0;
    from = at + 1;
  }
  std::memcpy(o, block + from, BLOCK);
  return o + (count - from);
}

}  // namespace

// 64 bytes at a time, every CR and LF of a block walked in its mask. Up to the last two blocks
// the text is read in place; the rest from a copy with room after it, so that no read passes
// the text.
size_t convert_line_ends(const char* text, size_t size, char* out) {
  char* o = out;
  size_t i = 0;
  for (; size - i >= 2 * BLOCK; i += BLOCK) o = convert_block(text + i, line_end_mask(text + i), BLOCK, o);
  char tail[3 * BLOCK] = {};
  const size_t rest = size - i;
  std::memcpy(tail, text + i, rest);
  for (size_t k = 0; k < rest; k += BLOCK) {
    const size_t count = std::min(BLOCK, rest - k);
    uint64_t mask = line_end_mask(tail + k);
    if (count < BLOCK) mask &= (uint64_t{1} << count) - 1;
    o = convert_block(tail + k, mask, count, o);
  }
  return static_cast<size_t>(o - out);
}

#else

size_t convert_line_ends(const char* text, size_t size, char* out) {
  return convert_line_ends_by_line(text, size, out);
}

#endif

}  // namespace vornex
