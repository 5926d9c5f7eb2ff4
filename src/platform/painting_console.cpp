// Flush scheduling and output queueing shared by terminal-backed console devices.
#include "platform/painting_console.h"

namespace platform {

PaintingConsole::PaintingConsole(int rows, int cols, const GlyphTable& glyphs, ColourMode mode)
    : ConsoleDevice(rows, cols), painter_(this->rows(), this->cols(), glyphs, mode) {}

void PaintingConsole::beep() {
  catch_up();
  painter_.paint(cells(), cursor_visible(), cursor_row(), cursor_col(), out_, &characters());
  out_ += '\a';
}

void PaintingConsole::flush() {
  catch_up();
  painter_.paint(cells(), cursor_visible(), cursor_row(), cursor_col(), out_, &characters());
  changes_ = 0;
  scrolls_ = 0;
  if (out_.empty()) return;
  send(out_);
  out_.clear();
}

void PaintingConsole::finish(std::string_view tail) {
  catch_up();
  painter_.paint(cells(), cursor_visible(), cursor_row(), cursor_col(), out_, &characters());
  painter_.release(out_);
  out_ += tail;
  changes_ = 0;
  scrolls_ = 0;
  send(out_);
  out_.clear();
}

void PaintingConsole::changed() {
  if (++changes_ >= changes_per_flush()) flush();
}

void PaintingConsole::scrolled_screen(unsigned lines) {
  catch_up();
  // The freed rows at the bottom all hold the fill.
  size_t bottom = static_cast<size_t>(rows() - 1) * cols() * 2;
  painter_.scroll_up(lines, cells()[bottom] | static_cast<uint32_t>(cells()[bottom + 1]) << 8, out_);
  if (++scrolls_ >= scrolls_per_flush()) flush();
}

}  // namespace platform
