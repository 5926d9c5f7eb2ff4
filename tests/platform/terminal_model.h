// A model of the terminal features the painter uses, to check what its bytes put on screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornex {

class TerminalModel {
 public:
  // A cell nothing has written shows UNWRITTEN, so a row left unpainted is caught.
  static constexpr std::string_view UNWRITTEN = "?";
  // The attribute of a cell shown in colours no PC attribute stands for (unwritten, or
  // written after a reset without colours).
  static constexpr int NO_ATTRIBUTE = -1;

  TerminalModel(int rows, int cols);

  // Acts on the bytes; anything outside the expected set fails the test.
  void feed(std::string_view bytes);

  const std::string& glyph(int row, int col) const { return at(row, col).glyph; }
  // The PC attribute the cell shows in.
  int attr(int row, int col) const { return at(row, col).attr; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool whole_screen_region() const { return top_ == 0 && bottom_ == rows_ - 1; }

 private:
  struct Cell {
    std::string glyph{UNWRITTEN};
    int attr = NO_ATTRIBUTE;
  };
  const Cell& at(int row, int col) const { return cells_[static_cast<size_t>(row) * cols_ + col]; }
  void line_feed();
  void control_sequence(std::string_view params, char final);
  void select_graphic_rendition(const std::vector<int>& n);
  int current_attr() const;
  void put(std::string glyph);

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int col_ = 0;
  int top_ = 0;
  int bottom_;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;
  // Colours as set: -1 for the terminal's default. 30-37 leave the bold that 90-97 set on
  // the Linux console while they end the bright colour on xterm: a glyph written while the
  // two disagree fails the test.
  int fg_ = -1;
  int bg_ = -1;
  bool bright_ = false;
  bool bold_ = false;
  bool blink_ = false;
};

}  // namespace vornex
