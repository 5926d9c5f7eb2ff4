// A model of the terminal features the painter uses, to check what its bytes put on screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TerminalModel {
 public:
  // A cell nothing has written shows kUnwritten, so a row left unpainted is caught.
  static constexpr std::string_view kUnwritten = "?";

  TerminalModel(int rows, int cols);

  // Acts on the bytes; anything outside the expected set fails the test.
  void feed(std::string_view bytes);

  const std::string& glyph(int row, int col) const { return at(row, col).glyph; }
  const std::string& sgr(int row, int col) const { return at(row, col).sgr; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  struct Cell {
    std::string glyph{kUnwritten};
    std::string sgr;
  };
  const Cell& at(int row, int col) const { return cells_[static_cast<size_t>(row) * cols_ + col]; }
  void line_feed();
  void control_sequence(std::string_view params, char final);
  void put(std::string glyph);

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int col_ = 0;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;
  std::string sgr_;
};
