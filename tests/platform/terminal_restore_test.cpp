// The bytes that give the terminal back at a signal.
#include "platform/terminal_restore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornex {

namespace platform {
namespace {

std::string restore_after_showing(const std::vector<std::string>& rows, int cols) {
  std::vector<uint8_t> cells;
  for (const std::string& r : rows) {
    for (int c = 0; c < cols; ++c) {
      cells.push_back(c < static_cast<int>(r.size()) ? static_cast<uint8_t>(r[c]) : ' ');
      cells.push_back(0x07);
    }
  }
  ScreenPainter p(static_cast<int>(rows.size()), cols, GlyphTable::utf8());
  std::string ignored;
  p.paint(cells, false, 0, 0, ignored);
  char out[RESTORE_CAPACITY];
  return std::string(out, restore_sequence(rows_showing_text(p), p.rows(), out));
}

// Below the text, past the blank row the report leaves after its last line, as at a normal end.
TEST(TerminalRestore, PutsTheCursorARowBelowTheLineAfterTheText) {
  const std::string head = "\x18\x1b[0m\x1b[r\x1b[?25h";
  EXPECT_EQ(restore_after_showing({"ab", "", "c", "", "", ""}, 4), head + "\x1b[5;1H");
  EXPECT_EQ(restore_after_showing({"", "", "", ""}, 4), head + "\x1b[1;1H");
  // Text on or next to the bottom row: the bottom row it is.
  EXPECT_EQ(restore_after_showing({"", "x", ""}, 4), head + "\x1b[3;1H");
  EXPECT_EQ(restore_after_showing({"", "", "x"}, 4), head + "\x1b[3;1H");
  // Blanks of the code page (0x00, 0xFF) are no text.
  EXPECT_EQ(restore_after_showing({"a", std::string("\0\xff", 2), "", ""}, 4), head + "\x1b[3;1H");
}

TEST(TerminalRestore, RowNumbersOfMoreThanOneDigit) {
  std::vector<std::string> rows(14);
  rows[9] = "text";
  EXPECT_EQ(restore_after_showing(rows, 5), "\x18\x1b[0m\x1b[r\x1b[?25h\x1b[12;1H");
}

}  // namespace
}  // namespace platform

}  // namespace vornex
