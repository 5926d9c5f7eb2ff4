// The terminal model: cursor addressing and moves, line feeds that scroll within the scroll
// region, SGR as colours, UTF-8 glyphs, scrolled-in rows in the current background.
#include "terminal_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornex {

namespace {
// ANSI colour numbers to PC colour bits.
constexpr int PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

// The scroll region starts as the whole screen. Its bounds top_ and bottom_ are zero-based rows,
// both inclusive.
TerminalModel::TerminalModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows) * cols), bottom_(rows - 1) {}

// State carries over from call to call, but an escape sequence or UTF-8 glyph must arrive whole
// within one call, or it fails as cut off. A failed ASSERT leaves only the function it stands in,
// so after a failure in a helper the loop goes on with the next bytes.
void TerminalModel::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, bytes.size()) << "cut-off escape";
      ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences expected";
      // The parameters run up to the first byte in 0x40..0x7E. For "\x1b[1;1H" from i = 0, j stops
      // at 5, the parameters are "1;1", and reading resumes at 6.
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      ASSERT_LT(j, bytes.size()) << "cut-off CSI";
      control_sequence(bytes.substr(i + 2, j - i - 2), bytes[j]);
      i = j + 1;
    } else if (b == '\r') {
      col_ = 0;
      pending_wrap_ = false;
      ++i;
    } else if (b == '\n') {
      ASSERT_EQ(col_, 0) << "line feed off column 0 means another thing with output processing";
      line_feed();
      ++i;
    } else if (b == '\b') {
      ASSERT_FALSE(pending_wrap_) << "backspace from a pending wrap";
      ASSERT_GT(col_, 0) << "backspace at column 0";
      --col_;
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

// Only a line feed on the region's last row scrolls. Below the region the cursor moves down until
// the screen's last row and then stays there.
void TerminalModel::line_feed() {
  pending_wrap_ = false;
  if (row_ == bottom_) {
    auto first = cells_.begin() + static_cast<ptrdiff_t>(top_) * cols_;
    auto last = cells_.begin() + static_cast<ptrdiff_t>(bottom_ + 1) * cols_;
    // The region's top row wraps round to its bottom, where the fill blanks it; rows outside the
    // region stay untouched.
    std::rotate(first, first + cols_, last);
    // Background colour erase: blanks in what is current.
    std::fill(last - cols_, last, Cell{" ", current_attr()});
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

// After a reset there is no attribute until both colours are set. "0;97;44" gives 7 | 0x08 | 1 <<
// 4 = 0x1F.
int TerminalModel::current_attr() const {
  if (fg_ < 0 || bg_ < 0) return NO_ATTRIBUTE;
  return PC_COLOUR[fg_] | (bright_ ? 0x08 : 0) | PC_COLOUR[bg_] << 4 | (blink_ ? 0x80 : 0);
}

void TerminalModel::control_sequence(std::string_view params, char final) {
  pending_wrap_ = false;
  if (params == "?25" && (final == 'h' || final == 'l')) {
    cursor_visible_ = final == 'h';
    return;
  }
  // Starting with one zero makes an empty parameter list read as {0}: a bare "m" resets, and a
  // bare move counts as 1.
  std::vector<int> n = {0};
  for (char ch : params) {
    if (ch == ';') {
      n.push_back(0);
    } else {
      ASSERT_TRUE(ch >= '0' && ch <= '9') << "unexpected parameter in " << params;
      n.back() = n.back() * 10 + (ch - '0');
    }
  }
  // Moves must land where they aim: the painter never leans on a move stopping at an edge.
  int count = std::max(n[0], 1);
  switch (final) {
    case 'H':
      ASSERT_EQ(n.size(), 2u);
      ASSERT_TRUE(n[0] >= 1 && n[0] <= rows_ && n[1] >= 1 && n[1] <= cols_) << params;
      row_ = n[0] - 1;
      col_ = n[1] - 1;
      break;
    case 'A':
      // The region's top row limits a move that starts on or below it; a move from above the
      // region may go up to row 0.
      ASSERT_GE(row_ - count, row_ >= top_ ? top_ : 0) << "move up past the top";
      row_ -= count;
      break;
    case 'B':
      ASSERT_LE(row_ + count, row_ <= bottom_ ? bottom_ : rows_ - 1) << "move down past the bottom";
      row_ += count;
      break;
    case 'C':
      ASSERT_LT(col_ + count, cols_) << "move right past the edge";
      col_ += count;
      break;
    case 'D':
      ASSERT_GE(col_ - count, 0) << "move left past the edge";
      col_ -= count;
      break;
    case 'r':
      if (params.empty()) {
        top_ = 0;
        bottom_ = rows_ - 1;
      } else {
        ASSERT_EQ(n.size(), 2u);
        ASSERT_TRUE(n[0] >= 1 && n[0] < n[1] && n[1] <= rows_) << params;
        top_ = n[0] - 1;
        bottom_ = n[1] - 1;
      }
      // Setting or resetting the region also homes the cursor, so a painter must address it anew.
      row_ = col_ = 0;
      break;
    case 'm':
      select_graphic_rendition(n);
      break;
    default:
      ADD_FAILURE() << "unexpected sequence final " << final;
  }
}

// Parameters apply from left to right, so a 0 wipes whatever stood before it. A 9x foreground sets
// both bright_ and bold_, while 3x clears only bright_ and 22 only bold_. Going from 97 to 37
// therefore needs a 22 or a 0 as well, or the check in put() fails.
void TerminalModel::select_graphic_rendition(const std::vector<int>& n) {
  for (int p : n) {
    if (p == 0) {
      fg_ = bg_ = -1;
      bright_ = bold_ = blink_ = false;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 25) {
      blink_ = false;
    } else if (p == 22) {
      bold_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
      bright_ = false;
    } else if (p >= 90 && p <= 97) {
      fg_ = p - 90;
      bright_ = bold_ = true;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    } else {
      ADD_FAILURE() << "unexpected SGR parameter " << p;
    }
  }
}

void TerminalModel::put(std::string glyph) {
  // The painter must never lean on automatic wrapping.
  ASSERT_FALSE(pending_wrap_) << "glyph written past the last column";
  ASSERT_EQ(bright_, bold_) << "colour that differs between xterm and the Linux console";
  cells_[static_cast<size_t>(row_) * cols_ + col_] = Cell{std::move(glyph), current_attr()};
  // The last column keeps the cursor on it and only marks the wrap as pending; a carriage return,
  // line feed or control sequence clears the mark.
  if (col_ == cols_ - 1) {
    pending_wrap_ = true;
  } else {
    ++col_;
  }
}

}  // namespace vornex
