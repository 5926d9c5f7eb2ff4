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

// A copy of a few bytes (a header string, a text's last blocks) without a call: two moves of
// 16, 8, 4 or 1 bytes that overlap as the size needs, and steps of 16 before them; nothing is
// read or written outside the `size` bytes. A call of memcpy costs more than such a copy.
inline void copy_short(char* o, const char* text, size_t size) {
  if (size >= 16) {
    for (size_t i = 0; i + 16 < size; i += 16) std::memcpy(o + i, text + i, 16);
    std::memcpy(o + size - 16, text + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(o, text, 8);
    std::memcpy(o + size - 8, text + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(o, text, 4);
    std::memcpy(o + size - 4, text + size - 4, 4);
  } else if (size != 0) {
    o[0] = text[0];
    o[size / 2] = text[size / 2];
    o[size - 1] = text[size - 1];
  }
}

inline char* put_short(char* o, const char* text, size_t size) {
  copy_short(o, text, size);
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

// "00" to "99", so that the digits go two at a time.
inline constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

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
