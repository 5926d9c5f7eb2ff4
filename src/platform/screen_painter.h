// Brings a terminal from what it shows (the front buffer) to a cell buffer, as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cp437_glyphs.h"

namespace vornex::platform {

// Colour, or none at all (NO_COLOR): then a cell is plain, or inverse where its background is
// not black, and may blink.
enum class ColourMode { colour, monochrome };

class ScreenPainter {
 public:
  // A front cell is glyph | attribute << 24, or UNKNOWN where the terminal's content is
  // not known (before the first paint, after a scroll brought in a row it cannot predict).
  // A glyph below CHARACTER_GLYPH is a cell byte drawn from the glyph table; from there up it
  // is a character (CHARACTER_GLYPH + code point), or RIGHT_HALF_GLYPH for the cell a wide
  // character covers.
  static constexpr uint32_t UNKNOWN = 0xFFFFFFFF;
  static constexpr uint32_t CHARACTER_GLYPH = 0x100;
  static constexpr uint32_t RIGHT_HALF_GLYPH = 0xFFFFFE;
  static constexpr uint32_t glyph_of(uint32_t cell) { return cell & 0xFFFFFF; }
  static constexpr int attribute_of(uint32_t cell) { return static_cast<int>(cell >> 24); }

  ScreenPainter(int rows, int cols, const GlyphTable& glyphs, ColourMode mode = ColourMode::colour);

  // Forgets everything about the terminal: the next paint takes back any scroll region (a
  // frame cut by a stop may have set one after the give-back) and redraws the whole screen.
  void invalidate();

  // Takes a terminal of a new size, whatever it shows: the next paint redraws the whole
  // screen, and first takes back any scroll region, which terminals differ in keeping.
  void resize(int rows, int cols);

  // Appends a terminal scroll of the whole screen up by `lines`, whose freed rows get
  // `fill` (character | attribute << 8), and scrolls the front buffer the same way, so that
  // only what the rows brought in lack needs painting. While the bottom row already shows
  // `fill`, only the rows above it scroll, within a scroll region.
  void scroll_up(unsigned lines, uint32_t fill, std::string& out);

  // Appends what changes the terminal from the front buffer to `cells` (character,
  // attribute pairs, row after row) and the cursor, and records it as shown. `characters`,
  // when given, is the device's characters() for the same cells.
  void paint(const std::vector<uint8_t>& cells, bool cursor_visible, int cursor_row,
             int cursor_col, std::string& out, const std::vector<char32_t>* characters = nullptr);

  // Appends what takes back the scroll region, if one is set, keeping the cursor in place.
  void release(std::string& out);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Stays at one address until a resize, so a signal handler may read it.
  const uint32_t* front() const { return front_.data(); }

 private:
  enum class Visibility { unknown, shown, hidden };

  // What a paint changes besides the terminal; saved to try another order of painting.
  struct State {
    std::vector<uint32_t> front;
    int cur_row, cur_col, attr;
  };
  State save() const { return {front_, cur_row_, cur_col_, attr_}; }
  void restore(const State& s);

  // Paints the cells at `order` (indices of changed cells) in that order.
  void paint_cells(const std::vector<uint8_t>& cells, const std::vector<int>& order,
                   std::string& out);
  // Cell `i` of `cells` as the terminal is to show it.
  uint32_t cell_at(const std::vector<uint8_t>& cells, size_t i) const;
  void append_glyph(uint32_t glyph, std::string& out) const;
  uint32_t erase_cell(int attr) const;
  void set_attr(int attr, std::string& out);
  void set_region(bool text_only, std::string& out);
  void move_to(int row, int col, std::string& out);
  // Line feeds or cursor-down moves from `from` to `to` stay clear of a scroll.
  bool down_is_plain(int from, int to) const;
  void put_cell(uint32_t cell, std::string& out);
  // The bytes that redraw the known cells between the cursor and `col` on its row, or
  // false when they cannot (unknown cells, another attribute).
  bool redraw_gap(int col, std::string& gap) const;

  int rows_;
  int cols_;
  const GlyphTable& glyphs_;
  ColourMode mode_;
  std::array<uint8_t, 256> shown_;  // the attribute each cell attribute is shown in
  std::vector<uint32_t> front_;
  const std::vector<char32_t>* characters_ = nullptr;  // during a paint
  // Where the terminal cursor is; -1 when unknown. cur_col_ == cols_ after the last column
  // was written: the cursor waits there to wrap, still on cur_row_.
  int cur_row_ = -1;
  int cur_col_ = -1;
  int attr_ = -1;  // the attribute last sent, -1 when unknown
  // True while the scroll region is every row but the bottom one.
  bool text_region_ = false;
  // True when the terminal's scroll region is not known.
  bool region_unknown_ = false;
  Visibility visibility_ = Visibility::unknown;
  bool painted_ = false;
};

}  // namespace vornex::platform
