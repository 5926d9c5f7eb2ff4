// The high-byte scan, vectorised where SSE2 is, and the chunked UTF-8 reading.
#include "problems/text_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "packet/processor_features.h"

namespace vornex {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define VORNEX_AVX2_SCAN 1

// 256 bytes a step with AVX2, where the processor has it; where the step stops, at a block
// that holds a high byte, the caller's scan goes on.
__attribute__((target("avx2"))) size_t skip_ascii_avx2(const unsigned char* p, size_t i, size_t size) {
  for (; i + 256 <= size; i += 256) {
    const __m256i* v = reinterpret_cast<const __m256i*>(p + i);
    __m256i low = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                  _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    __m256i high = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v + 4), _mm256_loadu_si256(v + 5)),
                                   _mm256_or_si256(_mm256_loadu_si256(v + 6), _mm256_loadu_si256(v + 7)));
    if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) break;
  }
  return i;
}

#endif

}  // namespace

size_t find_high_byte(std::string_view bytes, size_t from) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = from;
#if defined(VORNEX_AVX2_SCAN)
  if (has_avx2()) i = skip_ascii_avx2(p, i, size);
#endif
#if defined(__SSE2__)
  // Most mail is ASCII: 64 bytes a step, four loads folded into one test.
  while (i + 64 <= size) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    i += 64;
  }
  while (i + 16 <= size) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
    i += 16;
  }
#else
  while (i + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
#endif
  while (i < size && p[i] < 0x80) ++i;
  return i < size ? i : size;
}

bool Utf8Check::take(unsigned char c) {
  if (need_ != 0) {
    held_[held_size_++] = static_cast<char>(c);
    if (c < low_ || c > high_) return false;
    low_ = 0x80;
    high_ = 0xBF;
    if (--need_ == 0) ++multi_byte_;
    return true;
  }
  held_[0] = static_cast<char>(c);
  held_size_ = 1;
  // The lead byte gives the length and, for the first continuation, the range that keeps out
  // overlong forms, surrogates and code points above U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    need_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need_ = 2;
    low_ = c == 0xE0 ? 0xA0 : 0x80;
    high_ = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need_ = 3;
    low_ = c == 0xF0 ? 0x90 : 0x80;
    high_ = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return false;
  }
  return true;
}

Utf8Check::Result Utf8Check::feed(std::string_view chunk) {
  size_t start = 0;  // of the sequence being read; 0 for one begun in an earlier chunk
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (need_ == 0) {
      // A scan only over ASCII: the caller starts at a high byte, and letters of one script follow one another.
      if (static_cast<unsigned char>(chunk[i]) < 0x80) i = find_high_byte(chunk, i);
      if (i == chunk.size()) break;
      start = i;
    }
    if (!take(static_cast<unsigned char>(chunk[i]))) {
      broken_at_ = start;
      return Result::broken;
    }
  }
  return Result::valid;
}

}  // namespace vornex
