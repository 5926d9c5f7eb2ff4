// The diff from the front buffer to the cells, in cursor moves, SGR changes and glyphs.
#include "platform/screen_painter.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "packet/charset.h"
#include "platform/attribute_sgr.h"

namespace vornex::platform {

namespace {

constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
constexpr std::string_view WHOLE_REGION = "\x1b[r";
// Beyond this many, cursor-back moves are shorter than backspaces.
constexpr int MAX_BACKSPACES = 3;

void append_csi(std::string& s, int n, char final) {
  s += "\x1b[";
  s += std::to_string(n);
  s += final;
}

std::string cursor_position(int row, int col) {
  std::string s = "\x1b[";
  s += std::to_string(row + 1);
  s += ';';
  s += std::to_string(col + 1);
  s += 'H';
  return s;
}

std::array<uint8_t, 256> shown_attributes(ColourMode mode) {
  std::array<uint8_t, 256> shown;
  for (int a = 0; a < 256; ++a) {
    auto attr = static_cast<uint8_t>(a);
    shown[a] = mode == ColourMode::colour ? attr : monochrome_attribute(attr);
  }
  return shown;
}

}  // namespace

ScreenPainter::ScreenPainter(int rows, int cols, const GlyphTable& glyphs, ColourMode mode)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      glyphs_(glyphs),
      mode_(mode),
      shown_(shown_attributes(mode)),
      front_(static_cast<size_t>(rows_) * cols_, UNKNOWN) {}

uint32_t ScreenPainter::cell_at(const std::vector<uint8_t>& cells, size_t i) const {
  uint32_t glyph = cells[2 * i];
  if (characters_ != nullptr && (*characters_)[i] != 0) {
    char32_t c = (*characters_)[i];
    glyph = c > 0x10FFFF ? RIGHT_HALF_GLYPH : CHARACTER_GLYPH + c;
  }
  return glyph | static_cast<uint32_t>(shown_[cells[2 * i + 1]]) << 24;
}

void ScreenPainter::append_glyph(uint32_t glyph, std::string& out) const {
  if (glyph < CHARACTER_GLYPH) {
    out += glyphs_[static_cast<uint8_t>(glyph)];
  } else if (glyph != RIGHT_HALF_GLYPH) {
    vornex::append_utf8(out, glyph - CHARACTER_GLYPH);
  }
}

// A blank the terminal fills erased or scrolled-in cells with when `attr` is current:
// background colour erase, as xterm, VTE, rxvt, tmux and the Linux console do. Blink is left
// out because terminals differ in whether the fill keeps it, and so is inverse video.
uint32_t ScreenPainter::erase_cell(int attr) const {
  if (attr < 0 || (attr & 0x80)) return UNKNOWN;
  if (mode_ == ColourMode::monochrome && attr != monochrome_attribute(PLAIN_ATTRIBUTE)) return UNKNOWN;
  return ' ' | static_cast<uint32_t>(attr) << 24;
}

void ScreenPainter::invalidate() {
  std::fill(front_.begin(), front_.end(), UNKNOWN);
  cur_row_ = cur_col_ = -1;
  attr_ = -1;
  text_region_ = false;
  visibility_ = Visibility::unknown;
  painted_ = false;
  region_unknown_ = true;
}

void ScreenPainter::resize(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  front_.assign(static_cast<size_t>(rows_) * cols_, UNKNOWN);
  invalidate();
}

void ScreenPainter::restore(const State& s) {
  std::copy(s.front.begin(), s.front.end(), front_.begin());
  cur_row_ = s.cur_row;
  cur_col_ = s.cur_col;
  attr_ = s.attr;
}

void ScreenPainter::set_attr(int attr, std::string& out) {
  if (attr == attr_) return;
  out += mode_ == ColourMode::colour ? attribute_sgr_change(attr_, static_cast<uint8_t>(attr))
                                     : monochrome_sgr(static_cast<uint8_t>(attr));
  attr_ = attr;
}

void ScreenPainter::set_region(bool text_only, std::string& out) {
  if (text_only) {
    out += "\x1b[1;";
    out += std::to_string(rows_ - 1);
    out += 'r';
  } else {
    out += WHOLE_REGION;
  }
  text_region_ = text_only;
  // Setting the region homes the cursor.
  cur_row_ = cur_col_ = 0;
}

void ScreenPainter::scroll_up(unsigned lines, uint32_t fill, std::string& out) {
  // The fill comes as byte | attribute << 8.
  fill = (fill & 0xFF) | static_cast<uint32_t>(shown_[(fill >> 8) & 0xFF]) << 24;
  if (!painted_ || lines == 0 || lines >= static_cast<unsigned>(rows_)) return;
  const size_t shift = static_cast<size_t>(lines) * cols_;
  const auto last_row = front_.end() - cols_;
  uint32_t filled = erase_cell(attribute_of(fill));
  bool blank_fill = (fill & 0xFF) == ' ' && filled != UNKNOWN;
  if (blank_fill && rows_ >= 3 &&
      std::all_of(last_row, front_.end(), [fill](uint32_t c) { return c == fill; })) {
    // The bottom row already shows the fill: scrolling the rows above it does the same, and
    // the cursor stays on the row the text is written on.
    if (!text_region_) set_region(true, out);
    set_attr(attribute_of(fill), out);
    move_to(rows_ - 2, 0, out);
    out.append(lines, '\n');
    std::copy(front_.begin() + shift, last_row, front_.begin());
    std::fill(last_row - shift, last_row, fill);
    return;
  }
  if (text_region_) set_region(false, out);
  if (blank_fill) set_attr(attribute_of(fill), out);
  // From column 0 a line feed means the same with or without output processing.
  move_to(rows_ - 1, 0, out);
  out.append(lines, '\n');
  std::copy(front_.begin() + shift, front_.end(), front_.begin());
  std::fill(front_.end() - shift, front_.end(), erase_cell(attr_));
}

void ScreenPainter::paint(const std::vector<uint8_t>& cells, bool cursor_visible,
                          int cursor_row, int cursor_col, std::string& out,
                          const std::vector<char32_t>* characters) {
  characters_ = characters;
  if (region_unknown_) {
    set_region(false, out);
    region_unknown_ = false;
  }
  if (!cursor_visible && visibility_ != Visibility::hidden) {
    out += HIDE_CURSOR;
    visibility_ = Visibility::hidden;
  }
  std::vector<int> order;
  for (size_t i = 0; i < front_.size(); ++i) {
    if (front_[i] != cell_at(cells, i)) order.push_back(static_cast<int>(i));
  }
  // Attributes in the order they would be painted attribute by attribute: the current one
  // first, then as they come.
  std::array<int, 256> rank;
  rank.fill(-1);
  int next_rank = 0;
  if (attr_ >= 0) rank[attr_] = next_rank++;
  int distinct = 0;
  std::array<bool, 256> seen{};
  for (int i : order) {
    uint8_t a = shown_[cells[2 * static_cast<size_t>(i) + 1]];
    if (!seen[a]) {
      seen[a] = true;
      ++distinct;
    }
    if (rank[a] < 0) rank[a] = next_rank++;
  }
  if (distinct <= 1) {
    paint_cells(cells, order, out);
  } else {
    // Row by row, or attribute by attribute to spare SGR changes: whichever is shorter.
    State before = save();
    std::string by_rows;
    paint_cells(cells, order, by_rows);
    State after_rows = save();
    restore(before);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return rank[shown_[cells[2 * static_cast<size_t>(a) + 1]]] <
             rank[shown_[cells[2 * static_cast<size_t>(b) + 1]]];
    });
    std::string by_attr;
    paint_cells(cells, order, by_attr);
    if (by_rows.size() <= by_attr.size()) {
      restore(after_rows);
      out += by_rows;
    } else {
      out += by_attr;
    }
  }
  painted_ = true;
  characters_ = nullptr;
  if (cursor_visible) {
    move_to(cursor_row, cursor_col, out);
    if (visibility_ != Visibility::shown) {
      out += SHOW_CURSOR;
      visibility_ = Visibility::shown;
    }
  }
}

void ScreenPainter::release(std::string& out) {
  if (!text_region_) return;
  int row = cur_row_, col = std::min(cur_col_, cols_ - 1);
  set_region(false, out);
  if (row >= 0) move_to(row, col, out);
}

void ScreenPainter::paint_cells(const std::vector<uint8_t>& cells, const std::vector<int>& order,
                                std::string& out) {
  for (int i : order) {
    uint32_t cell = cell_at(cells, static_cast<size_t>(i));
    if (front_[i] == cell) continue;
    if (glyph_of(cell) == RIGHT_HALF_GLYPH) {
      // The wide character to its left covers it, painted now or before.
      front_[i] = cell;
      continue;
    }
    move_to(i / cols_, i % cols_, out);
    put_cell(cell, out);
    front_[i] = cell;
    if (glyph_of(cell) >= CHARACTER_GLYPH && i % cols_ + 1 < cols_) {
      uint32_t next = cell_at(cells, static_cast<size_t>(i) + 1);
      if (glyph_of(next) == RIGHT_HALF_GLYPH) {
        front_[i + 1] = next;
        ++cur_col_;
      }
    }
  }
}

void ScreenPainter::put_cell(uint32_t cell, std::string& out) {
  set_attr(attribute_of(cell), out);
  append_glyph(glyph_of(cell), out);
  ++cur_col_;
}

bool ScreenPainter::redraw_gap(int col, std::string& gap) const {
  size_t base = static_cast<size_t>(cur_row_) * cols_;
  for (int c = cur_col_; c < col; ++c) {
    uint32_t cell = front_[base + c];
    if (cell == UNKNOWN || attribute_of(cell) != attr_ || glyph_of(cell) >= CHARACTER_GLYPH) return false;
    gap += glyphs_[static_cast<uint8_t>(glyph_of(cell))];
  }
  return true;
}

bool ScreenPainter::down_is_plain(int from, int to) const {
  // With the text region set, the row above the bottom one is where line feeds scroll and
  // cursor-down moves stop.
  return !text_region_ || to <= rows_ - 2 || from > rows_ - 2;
}

// Picks the shortest way there; only moves valid on every terminal it targets are used.
void ScreenPainter::move_to(int row, int col, std::string& out) {
  bool known = cur_row_ >= 0;
  if (known && row == cur_row_ && col == cur_col_) return;
  std::string best = cursor_position(row, col);
  if (known) {
    auto consider = [&best](std::string& s) {
      if (s.size() < best.size()) best.swap(s);
    };
    // To `col` on the target row from column `from`.
    auto across = [col](std::string& s, int from) {
      if (col > from) {
        append_csi(s, col - from, 'C');
      } else if (col < from && from - col <= MAX_BACKSPACES) {
        s.append(static_cast<size_t>(from - col), '\b');
      } else if (col < from) {
        append_csi(s, from - col, 'D');
      }
    };
    // To the target row keeping the column; line feeds only from column 0, where output
    // processing leaves them as they are.
    auto vertical = [&](std::string& s, bool at_column_0) {
      if (row > cur_row_) {
        if (!down_is_plain(cur_row_, row)) return false;
        std::string down;
        append_csi(down, row - cur_row_, 'B');
        if (at_column_0 && static_cast<size_t>(row - cur_row_) < down.size()) {
          s.append(static_cast<size_t>(row - cur_row_), '\n');
        } else {
          s += down;
        }
      } else if (row < cur_row_) {
        append_csi(s, cur_row_ - row, 'A');
      }
      return true;
    };
    // Carriage return first: also ends a pending wrap.
    std::string s = "\r";
    if (vertical(s, true)) {
      across(s, 0);
      consider(s);
    }
    // Relative moves from a pending wrap differ between terminals: only from a real column.
    if (cur_col_ < cols_) {
      s.clear();
      if (vertical(s, cur_col_ == 0)) {
        across(s, cur_col_);
        consider(s);
      }
      std::string gap;
      if (row == cur_row_ && col > cur_col_ && redraw_gap(col, gap) && gap.size() <= best.size()) {
        best.swap(gap);
      }
    }
  }
  out += best;
  cur_row_ = row;
  cur_col_ = col;
}

}  // namespace vornex::platform
