// Scans over a text's bytes for its kludges and where their lines stop; vectorised where the processor allows.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornex {

// The first of the bytes `Stops` at or after `from`; text.size() when there is none. A kludge
// line runs ten to eighty bytes, mostly with more text after it: sixteen bytes a step while that
// many remain (a call of memchr costs as much as such a line), then byte by byte.
template <char... Stops>
inline size_t find_first_of_bytes(std::string_view text, size_t from) {
  const char* p = text.data();
  const size_t size = text.size();
  size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop = _mm_setzero_si128();
    ((stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  while (i < size && ((p[i] != Stops) && ...)) ++i;
  return i;
}

// Where a kludge line stops for the charset decision: CR, LF or NUL.
inline size_t find_line_stop(std::string_view text, size_t from) { return find_first_of_bytes<'\r', '\n', '\0'>(text, from); }

// Where a line of text ends: its CR.
inline size_t find_line_end(std::string_view text, size_t from) { return find_first_of_bytes<'\r'>(text, from); }

// The first NUL or ^A at or after `from`; text.size() when there is none. One pass over the
// text for where it ends and where a kludge may begin.
size_t find_nul_or_mark(std::string_view text, size_t from);

// The same where one is likely within `Near` bytes (the next kludge mostly follows within a
// line): those are looked at inline, sixteen a step, before the long scan is called.
template <size_t Near>
inline size_t find_near_nul_or_mark(std::string_view text, size_t from) {
#if defined(__SSE2__)
  const char* p = text.data();
  const size_t near = text.size() - from > Near ? from + Near : text.size();
  size_t i = from;
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 16 <= near; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A byte up to 0x01 is its own maximum with 0x01.
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, one), one)));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  from = i;
#endif
  return find_nul_or_mark(text, from);
}

}  // namespace vornex
