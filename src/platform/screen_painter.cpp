// The diff from the front buffer to the cells, in cursor moves, SGR changes and glyphs.
#include "platform/screen_painter.h"

#include <algorithm>
#include <string_view>

#include "platform/attribute_sgr.h"

namespace platform {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

std::string cursor_position(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

uint32_t cell_at(const std::vector<uint8_t>& cells, size_t i) {
  return cells[2 * i] | static_cast<uint32_t>(cells[2 * i + 1]) << 8;
}

}  // namespace

ScreenPainter::ScreenPainter(int rows, int cols, const GlyphTable& glyphs)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      glyphs_(glyphs),
      front_(static_cast<size_t>(rows_) * cols_, kUnknown) {}

void ScreenPainter::invalidate() {
  std::fill(front_.begin(), front_.end(), kUnknown);
  cur_row_ = cur_col_ = -1;
  attr_ = -1;
  visibility_ = Visibility::unknown;
  painted_ = false;
}

void ScreenPainter::scroll_up(unsigned lines, std::string& out) {
  if (!painted_ || lines == 0 || lines >= static_cast<unsigned>(rows_)) return;
  // From column 0 a line feed means the same with or without output processing.
  move_to(rows_ - 1, 0, out);
  out.append(lines, '\n');
  size_t shift = static_cast<size_t>(lines) * cols_;
  std::copy(front_.begin() + shift, front_.end(), front_.begin());
  // What the terminal fills new rows with depends on it; paint them in full.
  std::fill(front_.end() - shift, front_.end(), kUnknown);
}

void ScreenPainter::paint(const std::vector<uint8_t>& cells, bool cursor_visible,
                          int cursor_row, int cursor_col, std::string& out) {
  if (!cursor_visible && visibility_ != Visibility::hidden) {
    out += kHideCursor;
    visibility_ = Visibility::hidden;
  }
  for (int r = 0; r < rows_; ++r) {
    size_t base = static_cast<size_t>(r) * cols_;
    for (int c = 0; c < cols_; ++c) {
      uint32_t cell = cell_at(cells, base + c);
      if (front_[base + c] == cell) continue;
      move_to(r, c, out);
      put_cell(cell, out);
      front_[base + c] = cell;
    }
  }
  painted_ = true;
  if (cursor_visible) {
    move_to(cursor_row, cursor_col, out);
    if (visibility_ != Visibility::shown) {
      out += kShowCursor;
      visibility_ = Visibility::shown;
    }
  }
}

void ScreenPainter::put_cell(uint32_t cell, std::string& out) {
  int attr = static_cast<int>(cell >> 8);
  if (attr != attr_) {
    out += attribute_sgr(static_cast<uint8_t>(attr));
    attr_ = attr;
  }
  out += glyphs_[static_cast<uint8_t>(cell & 0xFF)];
  ++cur_col_;
}

bool ScreenPainter::redraw_gap(int col, std::string& gap) const {
  size_t base = static_cast<size_t>(cur_row_) * cols_;
  for (int c = cur_col_; c < col; ++c) {
    uint32_t cell = front_[base + c];
    if (cell == kUnknown || static_cast<int>(cell >> 8) != attr_) return false;
    gap += glyphs_[static_cast<uint8_t>(cell & 0xFF)];
  }
  return true;
}

// Picks the shortest way there; only moves valid on every terminal it targets are used.
void ScreenPainter::move_to(int row, int col, std::string& out) {
  bool known = cur_row_ >= 0;
  if (known && row == cur_row_ && col == cur_col_) return;
  std::string best = cursor_position(row, col);
  if (known && col == 0 && row >= cur_row_) {
    // Carriage return (also ends a pending wrap), then line feeds that cannot scroll.
    std::string down = "\r" + std::string(static_cast<size_t>(row - cur_row_), '\n');
    if (down.size() < best.size()) best = down;
  }
  if (known && row == cur_row_ && col > cur_col_ && cur_col_ < cols_) {
    std::string forward = "\x1b[" + std::to_string(col - cur_col_) + 'C';
    if (forward.size() < best.size()) best = forward;
    std::string gap;
    if (redraw_gap(col, gap) && gap.size() <= best.size()) best = gap;
  }
  out += best;
  cur_row_ = row;
  cur_col_ = col;
}

}  // namespace platform
