// Report text made in place in an output buffer: literals, strings and decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "packet/bytes_in_place.h"

namespace vornex {

inline char* put_text(char* o, const char* text, size_t size) {
  std::memcpy(o, text, size);
  return o + size;
}

template <size_t N>
char* put_literal(char* o, const char (&text)[N]) {
  return put_text(o, text, N - 1);
}

// The count of decimal digits of `value`: four at a time, then by comparison.
inline size_t decimal_digits(uint64_t value) {
  size_t count = 1;
  for (; value >= 10000; value /= 10000) count += 4;
  return count + (value >= 10) + (value >= 100) + (value >= 1000);
}

// The digits written where they go, last first, once their count is known.
inline char* put_decimal(char* o, uint64_t value) {
  char* const end = o + decimal_digits(value);
  char* d = end;
  for (; value >= 100; value /= 100) {
    d -= 2;
    std::memcpy(d, DIGIT_PAIRS + 2 * (value % 100), 2);
  }
  if (value >= 10) {
    std::memcpy(d - 2, DIGIT_PAIRS + 2 * value, 2);
  } else {
    d[-1] = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace vornex
