// The terminal model: cursor addressing, line feeds that scroll, SGR, UTF-8 glyphs.
#include "terminal_model.h"

#include <gtest/gtest.h>

#include <algorithm>

TerminalModel::TerminalModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows) * cols) {}

void TerminalModel::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, bytes.size()) << "cut-off escape";
      ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences expected";
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      ASSERT_LT(j, bytes.size()) << "cut-off CSI";
      control_sequence(bytes.substr(i + 2, j - i - 2), bytes[j]);
      if (bytes[j] == 'm') sgr_ = std::string(bytes.substr(i, j - i + 1));
      i = j + 1;
    } else if (b == '\r') {
      col_ = 0;
      pending_wrap_ = false;
      ++i;
    } else if (b == '\n') {
      line_feed();
      ++i;
    } else if (b == 0x07 || b == 0x18) {  // bell, cancel: nothing on screen
      ++i;
    } else {
      ASSERT_GE(b, 0x20) << "raw control byte " << int(b);
      ASSERT_NE(b, 0x7F) << "raw DEL";
      size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      ASSERT_LE(i + len, bytes.size()) << "cut-off UTF-8";
      put(std::string(bytes.substr(i, len)));
      i += len;
    }
  }
}

void TerminalModel::line_feed() {
  pending_wrap_ = false;
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  std::rotate(cells_.begin(), cells_.begin() + cols_, cells_.end());
  std::fill(cells_.end() - cols_, cells_.end(), Cell{});
}

void TerminalModel::control_sequence(std::string_view params, char final) {
  pending_wrap_ = false;
  if (params == "?25" && (final == 'h' || final == 'l')) {
    cursor_visible_ = final == 'h';
    return;
  }
  std::vector<int> n = {0};
  for (char ch : params) {
    if (ch == ';') {
      n.push_back(0);
    } else {
      ASSERT_TRUE(ch >= '0' && ch <= '9') << "unexpected parameter in " << params;
      n.back() = n.back() * 10 + (ch - '0');
    }
  }
  switch (final) {
    case 'H':
      ASSERT_EQ(n.size(), 2u);
      ASSERT_TRUE(n[0] >= 1 && n[0] <= rows_ && n[1] >= 1 && n[1] <= cols_) << params;
      row_ = n[0] - 1;
      col_ = n[1] - 1;
      break;
    case 'C':
      ASSERT_LT(col_ + n[0], cols_) << "move right past the edge";
      col_ += n[0];
      break;
    case 'm':
      break;
    default:
      ADD_FAILURE() << "unexpected sequence final " << final;
  }
}

void TerminalModel::put(std::string glyph) {
  // The painter must never lean on automatic wrapping.
  ASSERT_FALSE(pending_wrap_) << "glyph written past the last column";
  cells_[static_cast<size_t>(row_) * cols_ + col_] = Cell{std::move(glyph), sgr_};
  if (col_ == cols_ - 1) {
    pending_wrap_ = true;
  } else {
    ++col_;
  }
}
