// The screen and keyboard seam: a buffer of PC text cells plus a key source, backed by a
// real terminal or, in tests, by memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornex::platform {

class ConsoleDevice {
 public:
  ConsoleDevice(int rows, int cols);
  virtual ~ConsoleDevice() = default;
  ConsoleDevice(const ConsoleDevice&) = delete;
  ConsoleDevice& operator=(const ConsoleDevice&) = delete;

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Takes a new screen size: the cells keep their place, clipped or padded with blanks, and
  // the cursor stays on the screen.
  void resize(int rows, int cols);

  // Cell services. Anything outside the screen is clipped, never written.
  void write_char_att(uint8_t ch, int row, int col, uint8_t attr);
  // A cell that shows a character rather than a cell byte's glyph; a wide one takes this cell
  // and the next, which becomes RIGHT_HALF. Only text decoded from a known charset gets these.
  void write_character(char32_t character, int width, int row, int col, uint8_t attr);
  // Scrolls the region up by `lines`, filling freed rows with the blank cell; 0xFFFF clears it.
  void scroll_up(int top, int left, int bottom, int right, unsigned lines, uint8_t ch,
                 uint8_t attr);
  // Copies cells (character byte, attribute byte) row after row from (row, col); returns the
  // byte count copied, which stops at the end of the screen.
  size_t read_cell_str(uint8_t* cells, size_t bytes, int row, int col) const;
  void write_cell_str(const uint8_t* cells, size_t bytes, int row, int col);
  // Puts a screen image of `rows` x `cols` cells at the top left, clipped to the screen, and
  // blanks whatever of the screen it does not cover; `characters`, when given, is the image's
  // characters() of the same size.
  void write_cell_image(const uint8_t* cells, int rows, int cols, const char32_t* characters = nullptr);

  // Called after every change of size, once the cells have their new size.
  void set_resize_hook(void (*hook)()) { resize_hook_ = hook; }

  void set_cursor_visible(bool visible);
  void set_cursor_pos(int row, int col);
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

  uint8_t char_at(int row, int col) const { return cells_[index(row, col)]; }
  uint8_t attr_at(int row, int col) const { return cells_[index(row, col) + 1]; }
  const std::vector<uint8_t>& cells() const { return cells_; }
  // One per cell: NO_CHARACTER where the cell byte's glyph shows, else the character shown
  // (or RIGHT_HALF). The cell bytes of the byte services above never change with these.
  static constexpr char32_t NO_CHARACTER = 0;
  static constexpr char32_t RIGHT_HALF = 0x110000;
  const std::vector<char32_t>& characters() const { return characters_; }
  char32_t character_at(int row, int col) const { return characters_[index(row, col) / 2]; }
  // Whether the terminal shows Unicode characters; otherwise text is written as ASCII.
  bool unicode() const { return unicode_; }
  void set_unicode(bool unicode) { unicode_ = unicode; }

  virtual void beep() = 0;
  // Waits for a key. A key without a character comes as 0 or 0xE0, then its PC scan code; a
  // character never comes as 0 or 0xE0.
  virtual int read_key() = 0;
  // True while a key or the second code of an extended key waits; never blocks.
  virtual bool key_waiting() = 0;
  // Brings the visible screen up to date with the cells.
  virtual void flush() {}
  // Gives the terminal back at the end of the run.
  virtual void close() {}

 protected:
  // Called after every change of cells or cursor, so a terminal can refresh while output streams.
  virtual void changed() {}
  // Called after a scroll of the whole screen by `lines` (< rows), before changed().
  virtual void scrolled_screen(unsigned /*lines*/) {}
  // Called after the screen took a new size, before changed().
  virtual void resized() {}

 private:
  size_t index(int row, int col) const { return (static_cast<size_t>(row) * cols_ + col) * 2; }

  int rows_;
  int cols_;
  std::vector<uint8_t> cells_;
  std::vector<char32_t> characters_;
  bool unicode_ = false;
  void (*resize_hook_)() = nullptr;
  bool cursor_visible_ = true;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

// The device the console pair draws on; null when standard output is redirected.
ConsoleDevice* active_console();
void set_active_console(ConsoleDevice* device);

}  // namespace vornex::platform
