// Short copies and decimal digit pairs for text made in place in an output buffer.
#pragma once

#include <cstddef>
#include <cstring>

namespace vornex {

// A copy of a few bytes (a header string, a line's head, a text's last blocks) without a call:
// two moves of 16, 8, 4 or 1 bytes that overlap as the size needs, and steps of 16 before them;
// nothing is read or written outside the `size` bytes. At tens of bytes a call of memcpy costs
// more than the copy.
[[gnu::always_inline]] inline void copy_short(char* o, const char* text, size_t size) {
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

[[gnu::always_inline]] inline char* put_short(char* o, const char* text, size_t size) {
  copy_short(o, text, size);
  return o + size;
}

// "00" to "99", so that the digits go two at a time.
inline constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

}  // namespace vornex
