// The redirected report's form of a text: every CR made CR LF, every LF dropped.
#include "report/line_ends.h"

#include <algorithm>
#include <bit>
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

// A block is stored whole before its first CR or LF is looked at: the bytes after that one are
// stored again, one place on or back, by the next block, which starts just after it. Lines are
// about 90 bytes, so a few clean blocks come between two line ends, and no call is made per line.
size_t convert_line_ends(const char* text, size_t size, char* out) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  size_t i = 0;
  char* o = out;
  while (size - i >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    if (mask == 0) {
      i += 16;
      o += 16;
      continue;
    }
    unsigned at = static_cast<unsigned>(std::countr_zero(mask));
    o += at;
    if (text[i + at] == '\r') {
      *o++ = '\r';
      *o++ = '\n';
    }
    i += at + 1;
  }
  return static_cast<size_t>(o - out) + convert_line_ends_by_line(text + i, size - i, o);
}

#else

size_t convert_line_ends(const char* text, size_t size, char* out) {
  return convert_line_ends_by_line(text, size, out);
}

#endif

}  // namespace vornex
