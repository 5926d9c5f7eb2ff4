// Frame scheduling and output queueing shared by terminal-backed console devices.
#include "platform/painting_console.h"

namespace vornex::platform {

namespace {
// The clock is read once in this many cell changes: often enough for a frame on time, rarely
// enough to cost nothing beside the cells.
constexpr unsigned CHANGES_PER_CLOCK_READ = 256;
}  // namespace

PaintingConsole::PaintingConsole(int rows, int cols, const GlyphTable& glyphs, ColourMode mode)
    : ConsoleDevice(rows, cols), painter_(this->rows(), this->cols(), glyphs, mode),
      last_frame_(std::chrono::steady_clock::now()) {}

void PaintingConsole::take_scrolls() {
  // Scrolled by a text region's height or more, nothing of the terminal's rows is of use:
  // the paint draws them all.
  if (scrolled_lines_ > 0 && scrolled_lines_ + 1 < static_cast<unsigned>(rows())) {
    painter_.scroll_up(scrolled_lines_, scroll_fill_, out_);
  } else if (scrolled_lines_ > 0) {
    painter_.invalidate();
  }
  scrolled_lines_ = 0;
}

void PaintingConsole::paint() {
  catch_up();
  take_scrolls();
  painter_.paint(cells(), cursor_visible(), cursor_row(), cursor_col(), out_, &characters());
}

void PaintingConsole::beep() {
  paint();
  out_ += '\a';
}

void PaintingConsole::flush() {
  paint();
  changes_ = 0;
  last_frame_ = std::chrono::steady_clock::now();
  if (out_.empty()) return;
  send(out_);
  out_.clear();
}

void PaintingConsole::finish(std::string_view tail) {
  paint();
  painter_.release(out_);
  out_ += tail;
  changes_ = 0;
  send(out_);
  out_.clear();
}

void PaintingConsole::changed() {
  if (++changes_ % CHANGES_PER_CLOCK_READ == 0 && frame_due()) flush();
}

void PaintingConsole::scrolled_screen(unsigned lines) {
  // The freed rows at the bottom all hold the fill.
  size_t bottom = static_cast<size_t>(rows() - 1) * cols() * 2;
  uint32_t fill = cells()[bottom] | static_cast<uint32_t>(cells()[bottom + 1]) << 8;
  if (scrolled_lines_ > 0 && fill != scroll_fill_) take_scrolls();
  scroll_fill_ = fill;
  scrolled_lines_ += lines;
  if (frame_due()) flush();
}

void PaintingConsole::resized() {
  painter_.resize(rows(), cols());
  scrolled_lines_ = 0;
}

}  // namespace vornex::platform
