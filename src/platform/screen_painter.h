// Brings a terminal from what it shows (the front buffer) to a cell buffer, as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cp437_glyphs.h"

namespace platform {

class ScreenPainter {
 public:
  // A front cell is character | attribute << 8, or kUnknown where the terminal's content is
  // not known (before the first paint, after a scroll brought the row in).
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;

  ScreenPainter(int rows, int cols, const GlyphTable& glyphs);

  // Forgets everything about the terminal: the next paint redraws the whole screen.
  void invalidate();

  // Appends a terminal scroll of the whole screen up by `lines` and scrolls the front buffer
  // the same way, so that only the rows brought in need painting.
  void scroll_up(unsigned lines, std::string& out);

  // Appends what changes the terminal from the front buffer to `cells` (character,
  // attribute pairs, row after row) and the cursor, and records it as shown.
  void paint(const std::vector<uint8_t>& cells, bool cursor_visible, int cursor_row,
             int cursor_col, std::string& out);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Stays at one address for the painter's life, so a signal handler may read it.
  const uint32_t* front() const { return front_.data(); }

 private:
  enum class Visibility { unknown, shown, hidden };

  void move_to(int row, int col, std::string& out);
  void put_cell(uint32_t cell, std::string& out);
  // The bytes that redraw the known cells between the cursor and `col` on its row, or
  // false when they cannot (unknown cells, another attribute).
  bool redraw_gap(int col, std::string& gap) const;

  int rows_;
  int cols_;
  const GlyphTable& glyphs_;
  std::vector<uint32_t> front_;
  // Where the terminal cursor is; -1 when unknown. cur_col_ == cols_ after the last column
  // was written: the cursor waits there to wrap, still on cur_row_.
  int cur_row_ = -1;
  int cur_col_ = -1;
  int attr_ = -1;  // the attribute last sent, -1 when unknown
  Visibility visibility_ = Visibility::unknown;
  bool painted_ = false;
};

}  // namespace platform
