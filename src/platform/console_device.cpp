// Cell operations shared by every console device.
#include "platform/console_device.h"

#include <algorithm>
#include <cstring>

namespace vornex::platform {

namespace {
// Holds the screen as two parallel arrays, byte pairs of character and attribute and one char32_t
// per cell, and applies clipped writes, scrolls and size changes to both so that they stay in
// step. index() counts bytes, so the same cell in the character array is index / 2. An operation
// that takes effect ends in changed(), where a derived device can redraw; calls that fall outside
// the screen return before it. The active device is a plain global pointer beside this.
ConsoleDevice* g_active = nullptr;
}

ConsoleDevice* active_console() { return g_active; }
// Stores the pointer without taking ownership; the device does not clear it on destruction, so it
// has to be reset before the device goes away.
void set_active_console(ConsoleDevice* device) { g_active = device; }

namespace {
constexpr uint8_t BLANK = ' ';
constexpr uint8_t BLANK_ATTR = 0x07;

std::vector<uint8_t> blank_cells(int rows, int cols) {
  std::vector<uint8_t> cells(static_cast<size_t>(rows) * cols * 2);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = BLANK;
    cells[i + 1] = BLANK_ATTR;
  }
  return cells;
}

// Copies the overlap of an image of `from_cols` columns into one of `to_cols`, `per_cell`
// elements a cell.
template <typename T>
void copy_overlap(const T* from, int from_rows, int from_cols, std::vector<T>& to, int to_rows,
                  int to_cols, size_t per_cell) {
  int rows = std::min(from_rows, to_rows);
  size_t row_size = static_cast<size_t>(std::min(from_cols, to_cols)) * per_cell;
  for (int r = 0; r < rows; ++r) {
    // The two images differ in row stride, so each row is placed on its own: going from 80 to 40
    // columns at 2 elements a cell copies 80 elements from r * 160 to r * 80.
    std::copy_n(from + static_cast<size_t>(r) * from_cols * per_cell, row_size,
                &to[static_cast<size_t>(r) * to_cols * per_cell]);
  }
}

std::vector<char32_t> no_characters(int rows, int cols) {
  return std::vector<char32_t>(static_cast<size_t>(rows) * cols, ConsoleDevice::NO_CHARACTER);
}
}  // namespace

// The arrays are sized from the clamped members, which relies on rows_ and cols_ being declared
// before them. At least one row and column keeps the cursor's clamp range valid.
ConsoleDevice::ConsoleDevice(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      cells_(blank_cells(rows_, cols_)),
      characters_(no_characters(rows_, cols_)) {}

void ConsoleDevice::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_) return;
  // Both arrays are rebuilt while rows_ and cols_ still hold the old size, because the copy needs
  // the old stride.
  std::vector<uint8_t> cells = blank_cells(rows, cols);
  copy_overlap(cells_.data(), rows_, cols_, cells, rows, cols, 2);
  cells_.swap(cells);
  std::vector<char32_t> characters = no_characters(rows, cols);
  copy_overlap(characters_.data(), rows_, cols_, characters, rows, cols, 1);
  characters_.swap(characters);
  rows_ = rows;
  cols_ = cols;
  cursor_row_ = std::min(cursor_row_, rows_ - 1);
  cursor_col_ = std::min(cursor_col_, cols_ - 1);
  // Size, cells and cursor agree by now, so the override and the hook may already use the new
  // screen.
  resized();
  if (resize_hook_ != nullptr) resize_hook_();
  changed();
}

void ConsoleDevice::write_cell_image(const uint8_t* cells, int rows, int cols, const char32_t* characters) {
  std::vector<uint8_t> image = blank_cells(rows_, cols_);
  copy_overlap(cells, rows, cols, image, rows_, cols_, 2);
  cells_.swap(image);
  std::vector<char32_t> image_characters = no_characters(rows_, cols_);
  // Without characters, the cells all fall back to their byte glyphs, which also drops those of
  // the previous screen.
  if (characters != nullptr) copy_overlap(characters, rows, cols, image_characters, rows_, cols_, 1);
  characters_.swap(image_characters);
  changed();
}

void ConsoleDevice::write_char_att(uint8_t ch, int row, int col, uint8_t attr) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  size_t i = index(row, col);
  cells_[i] = ch;
  cells_[i + 1] = attr;
  // A character left here would go on hiding the new byte.
  characters_[i / 2] = NO_CHARACTER;
  changed();
}

void ConsoleDevice::write_character(char32_t character, int width, int row, int col, uint8_t attr) {
  // The whole width must fit: a wide character at column 79 of 80 is refused, not cut in half.
  if (row < 0 || row >= rows_ || col < 0 || col + width > cols_) return;
  // The cell byte under a character is a blank, for what reads cells as bytes.
  for (int k = 0; k < width; ++k) {
    size_t i = index(row, col + k);
    cells_[i] = ' ';
    cells_[i + 1] = attr;
    characters_[i / 2] = k == 0 ? character : RIGHT_HALF;
  }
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
  // Capping makes 0xFFFF on 25 rows n = 25: nothing is copied and every row is blanked.
  unsigned n = std::min(lines, height);
  size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
  // Rows move from the top down, so each is read before it is overwritten. With height 10 and n =
  // 3, rows 0-6 take rows 3-9 and rows 7-9 are blanked.
  for (unsigned r = 0; r + n < height; ++r) {
    std::memmove(&cells_[index(top + r, left)], &cells_[index(top + r + n, left)], width_bytes);
    std::copy_n(&characters_[index(top + r + n, left) / 2], width_bytes / 2,
                &characters_[index(top + r, left) / 2]);
  }
  for (unsigned r = height - n; r < height; ++r) {
    for (int c = left; c <= right; ++c) {
      size_t i = index(top + static_cast<int>(r), c);
      cells_[i] = ch;
      cells_[i + 1] = attr;
      characters_[i / 2] = NO_CHARACTER;
    }
  }
  bool whole = top == 0 && left == 0 && bottom == rows_ - 1 && right == cols_ - 1;
  if (whole && n < height) scrolled_screen(n);
  changed();
}

size_t ConsoleDevice::read_cell_str(uint8_t* cells, size_t bytes, int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return 0;
  size_t start = index(row, col);
  // An odd count is rounded down so that no cell is split. On 80 x 25, starting at row 24, column
  // 70 gives offset 3980 and leaves at most 20 bytes.
  size_t n = std::min(bytes & ~static_cast<size_t>(1), cells_.size() - start);
  std::memcpy(cells, &cells_[start], n);
  return n;
}

void ConsoleDevice::write_cell_str(const uint8_t* cells, size_t bytes, int row, int col) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  size_t start = index(row, col);
  size_t n = std::min(bytes & ~static_cast<size_t>(1), cells_.size() - start);
  std::memcpy(&cells_[start], cells, n);
  std::fill_n(&characters_[start / 2], n / 2, NO_CHARACTER);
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

}  // namespace vornex::platform
