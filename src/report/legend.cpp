// The start-up legend screen, captured for the help overlay.
#include "report/legend.h"

#include <cstdint>
#include <new>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/video_writer.h"
#include "report/build_date.h"
#include "platform/console_device.h"

namespace vornex {

namespace {

struct LegendRow {
  uint8_t attr;
  const char* text;
};

// Each text carries its own line breaks, so the order matters: " Serious" has none and shares its
// line with " Error", and the space that indents the hex row is printed at the end of the text
// row, in that row's colour.
constexpr LegendRow LEGEND_ROWS[] = {
    {ATTR_SERIOUS, " Serious"},
    {ATTR_ERROR, " Error\r\n"},
    {ATTR_PKTINFO, " Packet header information\r\n"},
    {ATTR_MSGHDR, " Msg header information\r\n"},
    {ATTR_TEXT, " Msg text\r\n "},
    {ATTR_HEX, "Hex control code representation\r\n"},
    {ATTR_SUMMARY, " Summary information\r\n"},
};

}  // namespace

void show_legend() {
  ConsoleState& cs = console_state;
  cs.cur_attr = ATTR_LEGEND;
  clear_screen();
  cs.print("Vornex by Quilbreck  %s\r\n\r\n", build_date_text());
  cs.print(
      "    At end of page:\r\n  [N]onstop\r\n  [S]kip msg\r\n  [A]bort pkt (next pkt)\r\n E[X]it\r\n"
      "  [?] or [F1] = Help\r\n\r\n");
  cs.print("    Color codes:\r\n");
  for (const LegendRow& row : LEGEND_ROWS) {
    cs.cur_attr = row.attr;
    cs.print("%s", row.text);
  }
}

// Expects the legend to be on the screen already and a console to be active. The cells are read
// back before the key prompt is printed, so the saved copy doesn't hold the prompt.
void capture_legend() {
  ConsoleState& cs = console_state;
  platform::ConsoleDevice* dev = platform::active_console();
  cs.legend_rows = static_cast<int16_t>(dev->rows());
  cs.legend_cols = static_cast<int16_t>(dev->cols());
  // Two bytes for each cell: 80 columns by 25 rows take 4000.
  size_t n = static_cast<size_t>(cs.legend_cols) * cs.legend_rows * 2;
  // If memory runs out the pointer is null, the copy is skipped and the start goes on.
  cs.saved_legend = new (std::nothrow) uint8_t[n];
  if (cs.saved_legend != nullptr) dev->read_cell_str(cs.saved_legend, n, 0, 0);
  cs.cur_attr = ATTR_LEGEND;
  cs.print("\r\n    [Any Key to begin]");
  hide_cursor();
  {
    // A new size keeps the line that asks for the key in view.
    PausedScreen paused(false);
    // The key's value is dropped, so every key it returns begins the run.
    get_key();
  }
  clear_screen();
}

}  // namespace vornex
