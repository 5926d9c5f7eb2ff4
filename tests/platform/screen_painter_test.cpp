// The painter's bytes: first paint, diffs, attribute changes, scrolls, glyphs.
#include "platform/screen_painter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attribute_sgr.h"
#include "platform/console_device.h"
#include "platform/terminal_restore.h"
#include "terminal_model.h"

namespace vornex {

namespace platform {
namespace {

constexpr uint32_t BLANK = ' ' | 0x07 << 8;

// A cell buffer laid out as the console device keeps it.
struct Cells {
  Cells(int r, int c) : rows(r), cols(c), bytes(static_cast<size_t>(r) * c * 2) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = ' ';
      bytes[i + 1] = 0x07;
    }
  }
  void put(int row, int col, std::string_view text, uint8_t attr = 0x07) {
    for (unsigned char ch : text) {
      size_t i = (static_cast<size_t>(row) * cols + col++) * 2;
      bytes[i] = ch;
      bytes[i + 1] = attr;
    }
  }
  void scroll_up(int lines, uint8_t fill_attr = 0x07) {
    size_t shift = static_cast<size_t>(lines) * cols * 2;
    std::copy(bytes.begin() + shift, bytes.end(), bytes.begin());
    for (size_t i = bytes.size() - shift; i < bytes.size(); i += 2) {
      bytes[i] = ' ';
      bytes[i + 1] = fill_attr;
    }
  }
  bool row_blank(int row) const {
    for (int col = 0; col < cols; ++col) {
      size_t i = (static_cast<size_t>(row) * cols + col) * 2;
      if (bytes[i] != ' ' || bytes[i + 1] != 0x07) return false;
    }
    return true;
  }
  int rows, cols;
  std::vector<uint8_t> bytes;
};

std::string paint(ScreenPainter& p, const Cells& c, bool visible = false, int row = 0,
                  int col = 0) {
  std::string out;
  p.paint(c.bytes, visible, row, col, out);
  return out;
}

TEST(ScreenPainter, FirstPaintDrawsEveryCellThenPlacesTheCursor) {
  Cells c(2, 3);
  c.put(1, 0, "ab");
  ScreenPainter p(2, 3, GlyphTable::utf8());
  EXPECT_EQ(paint(p, c, true, 1, 2),
            "\x1b[1;1H\x1b[0;37;40m   \r\nab \r\x1b[2C\x1b[?25h");
}

TEST(ScreenPainter, FirstPaintWithHiddenCursorHidesItFirst) {
  Cells c(1, 2);
  ScreenPainter p(1, 2, GlyphTable::utf8());
  EXPECT_EQ(paint(p, c), "\x1b[?25l\x1b[1;1H\x1b[0;37;40m  ");
}

TEST(ScreenPainter, UnchangedScreenSendsNothing) {
  Cells c(3, 4);
  c.put(1, 1, "hi", 0x1E);
  ScreenPainter p(3, 4, GlyphTable::utf8());
  paint(p, c, true, 2, 1);
  EXPECT_EQ(paint(p, c, true, 2, 1), "");
  p.invalidate();
  EXPECT_NE(paint(p, c, true, 2, 1), "");
  EXPECT_EQ(paint(p, c, true, 2, 1), "");
}

TEST(ScreenPainter, OneChangedCellIsOneMoveAndItsGlyph) {
  Cells c(3, 10);
  ScreenPainter p(3, 10, GlyphTable::utf8());
  paint(p, c);
  c.put(1, 4, "X");
  EXPECT_EQ(paint(p, c), "\x1b[2;5HX");
  // Right after it on the same row no move is needed.
  c.put(1, 5, "Y");
  EXPECT_EQ(paint(p, c), "Y");
}

TEST(ScreenPainter, CursorMovesAndVisibilityAreSentOnlyWhenTheyChange) {
  Cells c(3, 10);
  ScreenPainter p(3, 10, GlyphTable::utf8());
  paint(p, c, true, 0, 0);
  EXPECT_EQ(paint(p, c, true, 2, 7), "\x1b[3;8H");
  EXPECT_EQ(paint(p, c, false, 2, 7), "\x1b[?25l");
  EXPECT_EQ(paint(p, c, false, 0, 0), "");
  EXPECT_EQ(paint(p, c, true, 0, 0), "\r\x1b[2A\x1b[?25h");
}

TEST(ScreenPainter, SgrOnlyWhereTheAttributeChanges) {
  Cells c(1, 6);
  ScreenPainter p(1, 6, GlyphTable::utf8());
  paint(p, c);
  c.put(0, 0, "AB", 0x07);
  c.put(0, 2, "CD", 0x1F);
  c.put(0, 4, "E", 0x07);
  // The cells of the current attribute first (over the two unchanged blanks), then back.
  EXPECT_EQ(paint(p, c), "\rAB  E\b\b\b\x1b[97;44mCD");
}

// Two changes close together on a row: resending the unchanged cell between is shorter than
// any move; far apart, a cursor-forward move is.
TEST(ScreenPainter, NearbyChangesAreJoinedIntoOneRun) {
  Cells c(2, 20);
  ScreenPainter p(2, 20, GlyphTable::utf8());
  c.put(1, 0, "abcdefghijklmnop");
  paint(p, c);
  c.put(1, 1, "X");
  c.put(1, 3, "Y");
  c.put(1, 12, "Z");
  EXPECT_EQ(paint(p, c), "\r\x1b[1CXcY\x1b[8CZ");
}

TEST(ScreenPainter, WholeScreenScrollUsesTheTerminalAndSendsOnlyTheNewLine) {
  Cells c(3, 4);
  c.put(0, 0, "aaaa");
  c.put(1, 0, "bbbb");
  c.put(2, 0, "cccc");
  ScreenPainter p(3, 4, GlyphTable::utf8());
  paint(p, c);
  c.scroll_up(1);
  c.put(2, 0, "dd");
  std::string out;
  p.scroll_up(1, BLANK, out);
  p.paint(c.bytes, false, 0, 0, out);
  // Back to column 0 of the bottom row (the cursor waits to wrap there), a line feed; the
  // row comes in blank in the current colours, so only its text is sent.
  EXPECT_EQ(out, "\r\ndd");
}

// Scrolls of a 4x5 screen by one line, the cursor at row 0, column 2 before and after.
struct ScrollCase {
  const char* name;
  const char* bottom_row;  // what the bottom row shows before the scroll
  bool region_set;         // a scroll region from an earlier scroll is in force
  const char* bytes;
};

TEST(ScreenPainter, ScrollsOnlyTheRowsAboveABlankBottomRowElseTheWholeScreen) {
  const ScrollCase cases[] = {
      // Region set (homing the cursor), down to the row above the bottom one, one line feed.
      {"blank bottom row", "", false, "\x1b[1;3r\n\n\n\x1b[1;3H"},
      {"region already set", "", true, "\r\n\n\n\x1b[1;3H"},
      // Text on the bottom row: the region goes and the whole screen scrolls, the text with it.
      {"text on the bottom row", "x", false, "\r\n\n\n\n\x1b[1;3H"},
      {"text, region set", "x", true, "\x1b[r\n\n\n\n\x1b[1;3H"},
  };
  for (const ScrollCase& k : cases) {
    Cells c(4, 5);
    ScreenPainter p(4, 5, GlyphTable::utf8());
    std::string out;
    if (k.region_set) {
      paint(p, c, true, 0, 2);
      p.scroll_up(1, BLANK, out);
      c.scroll_up(1);
    }
    c.put(3, 0, k.bottom_row);
    paint(p, c, true, 0, 2);
    c.scroll_up(1);
    out.clear();
    p.scroll_up(1, BLANK, out);
    p.paint(c.bytes, true, 0, 2, out);
    EXPECT_EQ(out, k.bytes) << k.name;
  }
}

TEST(ScreenPainter, ReleaseTakesBackTheRegionAndKeepsTheCursor) {
  Cells c(4, 5);
  ScreenPainter p(4, 5, GlyphTable::utf8());
  paint(p, c, true, 1, 3);
  std::string out;
  p.release(out);
  EXPECT_EQ(out, "");  // no region, nothing to take back
  p.scroll_up(1, BLANK, out);
  c.scroll_up(1);
  paint(p, c, true, 1, 3);
  out.clear();
  p.release(out);
  EXPECT_EQ(out, "\x1b[r\n\x1b[3C");
  out.clear();
  p.release(out);
  EXPECT_EQ(out, "");
}

// A blank fill in a blinking attribute is left unknown: terminals differ in whether
// scrolled-in cells blink.
TEST(ScreenPainter, RowsScrolledInBlinkingArePaintedAgain) {
  Cells c(3, 4);
  ScreenPainter p(3, 4, GlyphTable::utf8());
  paint(p, c);
  c.put(2, 0, "z");
  paint(p, c);
  c.scroll_up(1);
  for (int col = 0; col < 4; ++col) c.put(2, col, " ", 0x87);
  std::string out;
  p.scroll_up(1, ' ' | 0x87 << 8, out);
  p.paint(c.bytes, false, 0, 0, out);
  EXPECT_EQ(out, "\r\n\x1b[5m    ");
}

TEST(ScreenPainter, ScrollBeforeAnyPaintSendsNothing) {
  ScreenPainter p(3, 4, GlyphTable::utf8());
  std::string out;
  p.scroll_up(1, BLANK, out);
  EXPECT_EQ(out, "");
}

TEST(ScreenPainter, ControlBytesInCellsBecomeGlyphs) {
  Cells c(1, 8);
  ScreenPainter p(1, 8, GlyphTable::utf8());
  paint(p, c);
  c.put(0, 0, std::string("\x1b\x07\0\x9b\n\r\x7f\xff", 8));
  EXPECT_EQ(paint(p, c),
            "\r\xe2\x86\x90\xe2\x80\xa2 \xc2\xa2\xe2\x97\x99\xe2\x99\xaa\xe2\x8c\x82\xc2\xa0");
}

TEST(ScreenPainter, AsciiTerminalGetsStandIns) {
  Cells c(1, 8);
  ScreenPainter p(1, 8, GlyphTable::ascii());
  paint(p, c);
  c.put(0, 0, std::string("\x1b\x07\0\xc4\xb3\x82Ok", 8));
  EXPECT_EQ(paint(p, c), "\r<* -|eOk");
}

// After any mix of changes and scrolls, what the terminal shows is exactly the cells.
void expect_shows(const TerminalModel& t, const Cells& c, const GlyphTable& glyphs) {
  for (int r = 0; r < c.rows; ++r) {
    for (int col = 0; col < c.cols; ++col) {
      size_t i = (static_cast<size_t>(r) * c.cols + col) * 2;
      ASSERT_EQ(t.glyph(r, col), glyphs[c.bytes[i]]) << "at " << r << "," << col;
      ASSERT_EQ(t.attr(r, col), c.bytes[i + 1]) << "at " << r << "," << col;
    }
  }
}

TEST(ScreenPainter, TerminalEndsUpShowingTheCellsAfterMixedChangesAndScrolls) {
  const int rows = 6, cols = 9;
  Cells c(rows, cols);
  ScreenPainter p(rows, cols, GlyphTable::utf8());
  TerminalModel t(rows, cols);
  std::mt19937 rng(12345);
  int region_scrolls = 0, whole_scrolls = 0, rounds_in_region = 0;
  for (int round = 0; round < 300; ++round) {
    std::string out;
    int changes = static_cast<int>(rng() % 12);
    for (int k = 0; k < changes; ++k) {
      std::string one(1, static_cast<char>(rng() % 256));
      uint8_t attr = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : 0x07);
      c.put(static_cast<int>(rng() % rows), static_cast<int>(rng() % cols), one, attr);
    }
    if (rng() % 3 == 0) {
      int lines = 1 + static_cast<int>(rng() % (rows - 1));
      const uint8_t fills[] = {0x07, 0x07, 0x70, 0x87};
      uint8_t fill = fills[rng() % 4];
      (c.row_blank(rows - 1) ? region_scrolls : whole_scrolls) += 1;
      c.scroll_up(lines, fill);
      p.scroll_up(static_cast<unsigned>(lines), ' ' | static_cast<uint32_t>(fill) << 8, out);
    } else if (rng() % 2 == 0) {
      // Mostly blank bottom rows, as the writer keeps them.
      c.scroll_up(0);
      for (int col = 0; col < cols; ++col) c.put(rows - 1, col, " ");
    }
    if (rng() % 20 == 0) {
      // Given back and taken again, as around a stop.
      char restore[RESTORE_CAPACITY];
      out.append(restore, restore_sequence(rows_showing_text(p), p.rows(), restore));
      p.invalidate();
    }
    bool visible = rng() % 2 == 0;
    int cr = static_cast<int>(rng() % rows), cc = static_cast<int>(rng() % cols);
    p.paint(c.bytes, visible, cr, cc, out);
    t.feed(out);
    if (!t.whole_screen_region()) ++rounds_in_region;
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, c, GlyphTable::utf8())) << "round " << round;
    ASSERT_EQ(t.cursor_visible(), visible);
    if (visible) {
      ASSERT_EQ(t.row(), cr);
      ASSERT_EQ(t.col(), cc);
    }
  }
  // Both kinds of scroll were tried: within the region and of the whole screen.
  EXPECT_GT(region_scrolls, 10);
  EXPECT_GT(whole_scrolls, 10);
  EXPECT_GT(rounds_in_region, 10);
  std::string out;
  p.release(out);
  t.feed(out);
  EXPECT_TRUE(t.whole_screen_region());
  ASSERT_NO_FATAL_FAILURE(expect_shows(t, c, GlyphTable::utf8()));
}

// Without colour every attribute is plain, inverse where its background is not black, and
// blinks where it blinks: cells that differ only in colour need no change between them.
TEST(ScreenPainter, WithoutColourOnlyInverseAndBlinkAreSent) {
  Cells c(1, 8);
  c.put(0, 0, "ab", 0x0E);
  c.put(0, 2, "cd", 0x0B);
  c.put(0, 4, "0d", 0x70);
  c.put(0, 6, "S", 0x8C);
  ScreenPainter p(1, 8, GlyphTable::utf8(), ColourMode::monochrome);
  EXPECT_EQ(paint(p, c), "\x1b[?25l\x1b[1;1H\x1b[0mabcd\x1b[0;7m0d\x1b[0;5mS\x1b[0m ");
  // A change of colour alone changes nothing on the terminal.
  c.put(0, 0, "ab", 0x0C);
  EXPECT_EQ(paint(p, c), "");
}

TEST(ScreenPainter, CharacterCellsAreSentAsUtf8AndAWideOneCoversItsRightHalf) {
  Cells c(1, 6);
  c.put(0, 0, "a   b");
  std::vector<char32_t> characters(6, ConsoleDevice::NO_CHARACTER);
  characters[1] = U'Ж';
  characters[2] = U'日';
  characters[3] = ConsoleDevice::RIGHT_HALF;
  ScreenPainter p(1, 6, GlyphTable::utf8());
  std::string out;
  p.paint(c.bytes, false, 0, 0, out, &characters);
  EXPECT_EQ(out, "\x1b[?25l\x1b[1;1H\x1b[0;37;40maЖ日b ");
  // The same cells again send nothing; the byte under a character changing does not count.
  out.clear();
  c.put(0, 1, "x");
  p.paint(c.bytes, false, 0, 0, out, &characters);
  EXPECT_EQ(out, "");
  // Without the characters the cell bytes' glyphs come back.
  p.paint(c.bytes, false, 0, 0, out);
  EXPECT_EQ(out, "\r\x1b[1Cx  ");
  char restore[RESTORE_CAPACITY];
  EXPECT_EQ(std::string(restore, restore_sequence(rows_showing_text(p), p.rows(), restore)), "\x18\x1b[0m\x1b[r\x1b[?25h\x1b[1;1H");
}

}  // namespace
}  // namespace platform

}  // namespace vornex
