// The restore sequence for signal time, built without allocating.
#include "platform/terminal_restore.h"

#include <cstdint>

namespace vornex::platform {

namespace {

bool shows_text(uint32_t cell) {
  if (cell == ScreenPainter::UNKNOWN) return false;
  uint32_t glyph = ScreenPainter::glyph_of(cell);
  return glyph != ' ' && glyph != 0x00 && glyph != 0xFF && glyph != ScreenPainter::CHARACTER_GLYPH + ' ';
}

size_t append(char* out, size_t n, const char* s) {
  while (*s) out[n++] = *s++;
  return n;
}

// Digits come out lowest first, so they are buffered and copied in reverse; the do-while makes 0
// come out as "0". `value` must not be negative.
size_t append_number(char* out, size_t n, int value) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (k > 0) out[n++] = digits[--k];
  return n;
}

}  // namespace

// Scans from the bottom row up and stops at the first cell that shows text, so blank rows above it
// still count.
int rows_showing_text(const ScreenPainter& painter) {
  const uint32_t* front = painter.front();
  for (int r = painter.rows() - 1; r >= 0; --r) {
    for (int c = 0; c < painter.cols(); ++c) {
      if (shows_text(front[static_cast<size_t>(r) * painter.cols() + c])) return r + 1;
    }
  }
  return 0;
}

size_t restore_sequence(int text_rows, int rows, char (&out)[RESTORE_CAPACITY]) {
  // `row` counts from 0: with 10 text rows of 25 it is 11, sent as 12, which leaves row 11 blank;
  // with 24 it is cut to 24, sent as 25.
  int row = text_rows > 0 ? text_rows + 1 : 0;
  if (row > rows - 1) row = rows - 1;
  if (row < 0) row = 0;
  // Sixteen bytes here, at most ten digits and the three closing bytes make 29, within
  // RESTORE_CAPACITY; no terminating NUL is written, so the caller needs the returned length.
  size_t n = append(out, 0, "\x18\x1b[0m\x1b[r\x1b[?25h\x1b[");
  n = append_number(out, n, row + 1);
  return append(out, n, ";1H");
}

}  // namespace vornex::platform
