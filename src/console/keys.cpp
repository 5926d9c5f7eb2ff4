// Key readers, the prompt click and the help overlay.
#include "console/keys.h"

#include <memory>
#include <new>
#include <vector>

#include "console/console_state.h"
#include "console/video_writer.h"
#include "platform/console_device.h"

namespace vornex {

namespace {

bool is_help(int k) { return k == KEY_HELP || k == KEY_HELP_TOO || k == KEY_F1; }

}  // namespace

int16_t get_key() {
  if (console_state.redirected != 0) return 0;
  platform::ConsoleDevice* dev = platform::active_console();
  int k = dev->read_key();
  // The second code of the same key press: never an answer of its own.
  if (k == 0 || k == 0xE0) k = KEY_EXTENDED | dev->read_key();
  return static_cast<int16_t>(k);
}

int16_t prompt_key() {
  for (;;) {
    int k = key_upper(get_key());
    if (is_help(k)) {
      k = show_help();
      if (is_help(k)) k = 0;
    }
    if (k != 0) return static_cast<int16_t>(k);
  }
}

int16_t show_help() {
  const ConsoleState& cs = console_state;
  // Without a captured legend there is nothing to show; the prompt waits for the next key.
  if (cs.saved_legend == nullptr) return 0;
  platform::ConsoleDevice* dev = platform::active_console();
  // The screen as it is now, which may be another size than the legend's.
  int rows = dev->rows();
  int cols = dev->cols();
  size_t n = static_cast<size_t>(cols) * rows * 2;
  std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[n]);
  if (!saved) return 0;
  dev->read_cell_str(saved.get(), n, 0, 0);
  // Characters of decoded text (--charset) come back with their cells.
  std::vector<char32_t> characters = dev->characters();
  dev->write_cell_image(cs.saved_legend, cs.legend_rows, cs.legend_cols);
  prompt_click();
  hold_layout(true);
  int16_t code = get_key();
  hold_layout(false);
  // Resized meanwhile: a paused screen is laid out for the new size rather than clipped.
  bool resized = dev->rows() != rows || dev->cols() != cols;
  if (!resized || !lay_out_paused_screen()) dev->write_cell_image(saved.get(), rows, cols, characters.data());
  return code;
}

void pause_for_key() {
  prompt_click();
  prompt_key();
}

void prompt_click() {
  if (platform::ConsoleDevice* dev = platform::active_console()) dev->beep();
}

}  // namespace vornex
