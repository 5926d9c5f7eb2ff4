// Cell operations shared by every console device.
#include "platform/console_device.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
ConsoleDevice* g_active = nullptr;
}

ConsoleDevice* active_console() { return g_active; }
void set_active_console(ConsoleDevice* device) { g_active = device; }

ConsoleDevice::ConsoleDevice(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)) {
  cells_.resize(static_cast<size_t>(rows_) * cols_ * 2);
  for (size_t i = 0; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = 0x07;
  }
}

void ConsoleDevice::write_char_att(uint8_t ch, int row, int col, uint8_t attr) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  size_t i = index(row, col);
  cells_[i] = ch;
  cells_[i + 1] = attr;
  changed();
}

void ConsoleDevice::scroll_up(int top, int left, int bottom, int right, unsigned lines,
                              uint8_t ch, uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  if (top > bottom || left > right) return;
  unsigned height = static_cast<unsigned>(bottom - top + 1);
  unsigned n = std::min(lines, height);
  size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
  for (unsigned r = 0; r + n < height; ++r) {
    std::memmove(&cells_[index(top + r, left)], &cells_[index(top + r + n, left)], width_bytes);
  }
  for (unsigned r = height - n; r < height; ++r) {
    for (int c = left; c <= right; ++c) {
      size_t i = index(top + static_cast<int>(r), c);
      cells_[i] = ch;
      cells_[i + 1] = attr;
    }
  }
  bool whole = top == 0 && left == 0 && bottom == rows_ - 1 && right == cols_ - 1;
  if (whole && n < height) scrolled_screen(n);
  changed();
}

size_t ConsoleDevice::read_cell_str(uint8_t* cells, size_t bytes, int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return 0;
  size_t start = index(row, col);
  size_t n = std::min(bytes & ~static_cast<size_t>(1), cells_.size() - start);
  std::memcpy(cells, &cells_[start], n);
  return n;
}

void ConsoleDevice::write_cell_str(const uint8_t* cells, size_t bytes, int row, int col) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  size_t start = index(row, col);
  size_t n = std::min(bytes & ~static_cast<size_t>(1), cells_.size() - start);
  std::memcpy(&cells_[start], cells, n);
  changed();
}

void ConsoleDevice::set_cursor_visible(bool visible) {
  cursor_visible_ = visible;
  changed();
}

void ConsoleDevice::set_cursor_pos(int row, int col) {
  cursor_row_ = std::clamp(row, 0, rows_ - 1);
  cursor_col_ = std::clamp(col, 0, cols_ - 1);
  changed();
}

}  // namespace platform
