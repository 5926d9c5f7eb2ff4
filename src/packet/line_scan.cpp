// The long scan of a text for its NUL or a ^A, vectorised where the processor allows.
#include "packet/line_scan.h"

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "packet/processor_features.h"

namespace vornex {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define VORNEX_AVX2_MARK_SCAN 1

// 256 bytes a step with AVX2: a byte up to 0x01 leaves the smallest of the step's bytes at most
// 0x01 (and is its own maximum with 0x01); where a step finds one, the 32 bytes that hold it.
__attribute__((target("avx2"))) inline __m256i nul_or_mark_bytes(const char* at, __m256i one) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), one), one);
}

__attribute__((target("avx2"))) inline __m256i least_of_two(const char* at) {
  const __m256i* v = reinterpret_cast<const __m256i*>(at);
  return _mm256_min_epu8(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1));
}

__attribute__((target("avx2"))) inline __m256i least(const char* at) {
  return _mm256_min_epu8(_mm256_min_epu8(least_of_two(at), least_of_two(at + 64)),
                         _mm256_min_epu8(least_of_two(at + 128), least_of_two(at + 192)));
}

__attribute__((target("avx2"))) size_t find_nul_or_mark_avx2(const char* p, size_t i, size_t size) {
  const __m256i one = _mm256_set1_epi8(1);
  for (; i + 256 <= size; i += 256) {
    __m256i found = _mm256_cmpeq_epi8(_mm256_max_epu8(least(p + i), one), one);
    if (_mm256_testz_si256(found, found) == 0) break;
  }
  for (; i + 32 <= size; i += 32) {
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(nul_or_mark_bytes(p + i, one)));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  return i;
}

#endif

}  // namespace

size_t find_nul_or_mark(std::string_view text, size_t from) {
  const char* p = text.data();
  const size_t size = text.size();
  size_t i = from;
#if defined(VORNEX_AVX2_MARK_SCAN)
  // Where the vector steps stop, at the byte found or short of the end, the short scan goes on.
  if (has_avx2()) i = find_nul_or_mark_avx2(p, i, size);
#endif
  return find_first_of_bytes<'\0', '\x01'>(text, i);
}

}  // namespace vornex
