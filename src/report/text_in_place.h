// Report text made in place in an output buffer: literals, strings and decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vornex {

inline char* put_text(char* o, const char* text, size_t size) {
  std::memcpy(o, text, size);
  return o + size;
}

template <size_t N>
char* put_literal(char* o, const char (&text)[N]) {
  return put_text(o, text, N - 1);
}

// The digits written where they go, last first, once their count is known.
inline char* put_decimal(char* o, uint64_t value) {
  size_t count = 1;
  for (uint64_t rest = value; rest >= 10; rest /= 10) ++count;
  char* end = o + count;
  for (char* d = end; d != o; value /= 10) *--d = static_cast<char>('0' + value % 10);
  return end;
}

}  // namespace vornex
