// The painter's bytes: first paint, diffs, attribute changes, scrolls, glyphs.
#include "platform/screen_painter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attribute_sgr.h"
#include "terminal_model.h"

namespace platform {
namespace {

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
  void scroll_up(int lines) {
    size_t shift = static_cast<size_t>(lines) * cols * 2;
    std::copy(bytes.begin() + shift, bytes.end(), bytes.begin());
    for (size_t i = bytes.size() - shift; i < bytes.size(); i += 2) {
      bytes[i] = ' ';
      bytes[i + 1] = 0x07;
    }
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
            "\x1b[1;1H\x1b[0;37;40m   \r\nab \x1b[2;3H\x1b[?25h");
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
  EXPECT_EQ(paint(p, c, true, 0, 0), "\x1b[1;1H\x1b[?25h");
}

TEST(ScreenPainter, SgrOnlyWhereTheAttributeChanges) {
  Cells c(1, 6);
  ScreenPainter p(1, 6, GlyphTable::utf8());
  paint(p, c);
  c.put(0, 0, "AB", 0x07);
  c.put(0, 2, "CD", 0x1F);
  c.put(0, 4, "E", 0x07);
  EXPECT_EQ(paint(p, c), "\rAB\x1b[0;97;44mCD\x1b[0;37;40mE");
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
  EXPECT_EQ(paint(p, c), "\x1b[2;2HXcY\x1b[8CZ");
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
  p.scroll_up(1, out);
  p.paint(c.bytes, false, 0, 0, out);
  // Back to column 0 of the bottom row (the cursor waits to wrap there), a line feed, the row.
  EXPECT_EQ(out, "\r\ndd  ");
}

TEST(ScreenPainter, ScrollFromElsewhereMovesToTheBottomRowFirst) {
  Cells c(4, 5);
  ScreenPainter p(4, 5, GlyphTable::utf8());
  paint(p, c, true, 0, 2);
  c.scroll_up(2);
  std::string out;
  p.scroll_up(2, out);
  p.paint(c.bytes, true, 0, 2, out);
  // Down to the bottom row by line feeds that cannot scroll, then two that do; both rows
  // brought in are painted in full, then the cursor goes back.
  EXPECT_EQ(out, "\r\n\n\n\n\n\x1b[3;1H     \r\n     \x1b[1;3H");
}

TEST(ScreenPainter, ScrollBeforeAnyPaintSendsNothing) {
  ScreenPainter p(3, 4, GlyphTable::utf8());
  std::string out;
  p.scroll_up(1, out);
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
      ASSERT_EQ(t.sgr(r, col), attribute_sgr(c.bytes[i + 1])) << "at " << r << "," << col;
    }
  }
}

TEST(ScreenPainter, TerminalEndsUpShowingTheCellsAfterMixedChangesAndScrolls) {
  const int rows = 6, cols = 9;
  Cells c(rows, cols);
  ScreenPainter p(rows, cols, GlyphTable::utf8());
  TerminalModel t(rows, cols);
  std::mt19937 rng(12345);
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
      c.scroll_up(lines);
      p.scroll_up(static_cast<unsigned>(lines), out);
    }
    if (rng() % 20 == 0) p.invalidate();
    bool visible = rng() % 2 == 0;
    int cr = static_cast<int>(rng() % rows), cc = static_cast<int>(rng() % cols);
    p.paint(c.bytes, visible, cr, cc, out);
    t.feed(out);
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, c, GlyphTable::utf8())) << "round " << round;
    ASSERT_EQ(t.cursor_visible(), visible);
    if (visible) {
      ASSERT_EQ(t.row(), cr);
      ASSERT_EQ(t.col(), cc);
    }
  }
}

}  // namespace
}  // namespace platform
