// Flush scheduling, bell ordering and the streaming byte cost of the painting console.
#include "platform/painting_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/attribute_sgr.h"
#include "terminal_model.h"

namespace vornex {

namespace platform {
namespace {

class RecordingConsole : public PaintingConsole {
 public:
  RecordingConsole(int rows, int cols) : PaintingConsole(rows, cols, GlyphTable::utf8()) {}
  int read_key() override { return 27; }
  bool key_waiting() override { return false; }

  std::string sent;
  int sends = 0;

 protected:
  void send(std::string_view bytes) override {
    sent += bytes;
    ++sends;
  }
};

void write_text(ConsoleDevice& d, int row, const std::string& text, uint8_t attr = 0x07) {
  for (size_t i = 0; i < text.size(); ++i) {
    d.write_char_att(static_cast<uint8_t>(text[i]), row, static_cast<int>(i), attr);
  }
}

void scroll_screen(ConsoleDevice& d) {
  d.scroll_up(0, 0, d.rows() - 1, d.cols() - 1, 1, ' ', 0x07);
}

std::string line_text(int n, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s.push_back(static_cast<char>(0x21 + (n * 7 + i) % 94));
  return s;
}

// Puts text on the device the way the console writer does: rows 0 to rows - 2, a wrap before
// the last column, a whole-screen scroll on reaching the bottom row, a CR shown as "0d".
class Writer {
 public:
  explicit Writer(ConsoleDevice& d) : d_(d) {}
  void text(std::string_view s) {
    for (char ch : s) {
      if (ch == '\r') {
        attr_ = 0x70;
        put('0');
        put('d');
        attr_ = 0x07;
        put('\r');
        put('\n');
      } else {
        put(ch);
      }
    }
  }

 private:
  void put(char ch) {
    if (ch == '\n') {
      ++row_;
    } else if (ch == '\r') {
      col_ = 0;
    } else {
      d_.write_char_att(static_cast<uint8_t>(ch), row_, col_++, attr_);
    }
    if (col_ >= d_.cols() - 1) {
      col_ = 0;
      ++row_;
    }
    if (row_ >= d_.rows() - 1) {
      d_.scroll_up(0, 0, d_.rows() - 1, d_.cols() - 1, 1, ' ', attr_);
      --row_;
    }
  }
  ConsoleDevice& d_;
  int row_ = 0;
  int col_ = 0;
  uint8_t attr_ = 0x07;
};

void expect_shows(const TerminalModel& t, const ConsoleDevice& d) {
  for (int r = 0; r < d.rows(); ++r) {
    for (int c = 0; c < d.cols(); ++c) {
      ASSERT_EQ(t.glyph(r, c), GlyphTable::utf8()[d.char_at(r, c)]) << "at " << r << "," << c;
      ASSERT_EQ(t.attr(r, c), d.attr_at(r, c)) << "at " << r << "," << c;
    }
  }
}

TEST(PaintingConsole, StreamingLinesCostAtMostOnePointTwoBytesPerCharacter) {
  RecordingConsole d(25, 80);
  d.set_cursor_visible(false);
  d.flush();
  size_t before = d.sent.size();
  const int lines = 2000;
  // Each line in a frame of its own, as when the text comes slower than the frames.
  for (int n = 0; n < lines; ++n) {
    write_text(d, 24, line_text(n, 79));
    scroll_screen(d);
    d.flush();
  }
  double ratio = static_cast<double>(d.sent.size() - before) / (lines * 79.0);
  RecordProperty("bytes_per_char", std::to_string(ratio));
  std::printf("streaming: %.4f bytes per character\n", ratio);
  EXPECT_LE(ratio, 1.2);
  // And what the terminal shows is the screen.
  TerminalModel t(25, 80);
  t.feed(d.sent);
  ASSERT_NO_FATAL_FAILURE(expect_shows(t, d));
}

// Mail text: lines of printable characters each ended by a CR, so each line fills one row
// and part of the next, with the CR's "0d" in black on grey. 91 bytes is the benchmark's line.
TEST(PaintingConsole, MailTextCostsAtMostOnePointTwoBytesPerCharacter) {
  const std::string pangram =
      "The quick brown fox jumps over the lazy dog; 0123456789 abcdefghijklmnopqrstuvwxyz "
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t bytes : {91u, 93u}) {
    const std::string line = pangram.substr(0, bytes - 1) + "\r";
    RecordingConsole d(25, 80);
    d.set_cursor_visible(false);
    d.flush();
    size_t before = d.sent.size();
    Writer w(d);
    const int lines = 600;
    // A frame every few lines, as when the text comes a little faster than the frames.
    for (int n = 0; n < lines; ++n) {
      w.text(line);
      if (n % 8 == 7) d.flush();
    }
    d.flush();
    double ratio = static_cast<double>(d.sent.size() - before) / (lines * (bytes - 1.0));
    RecordProperty("bytes_per_char_" + std::to_string(bytes), std::to_string(ratio));
    std::printf("mail text, %zu-byte lines: %.4f bytes per character\n", bytes, ratio);
    EXPECT_LE(ratio, 1.2) << bytes;
    TerminalModel t(25, 80);
    t.feed(d.sent);
    EXPECT_FALSE(t.whole_screen_region());  // the text rows scrolled on their own
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, d)) << bytes;
    // Given back: the whole screen scrolls again, and it still shows the cells.
    d.sent.clear();
    d.finish("");
    t.feed(d.sent);
    EXPECT_TRUE(t.whole_screen_region());
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, d)) << bytes;
  }
}

// A character on the bottom row (after a page prompt answer) makes scrolls whole-screen ones
// until the bottom row is blank again.
TEST(PaintingConsole, TextOnTheBottomRowScrollsTheWholeScreen) {
  RecordingConsole d(6, 12);
  d.set_cursor_visible(false);
  Writer w(d);
  TerminalModel t(6, 12);
  for (int n = 0; n < 30; ++n) {
    w.text("line " + std::to_string(n) + " of text\r");
    if (n % 7 == 3) d.write_char_att('S', 5, 0, 0x0E);
    if (n % 5 != 0) continue;
    d.flush();
    t.feed(d.sent);
    d.sent.clear();
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, d)) << "line " << n;
  }
  d.flush();
  t.feed(d.sent);
  ASSERT_NO_FATAL_FAILURE(expect_shows(t, d));
}

// While output streams a frame goes out once a frame interval, whatever came meanwhile; what
// scrolled away within one is never drawn, and the terminal still ends up showing the cells.
TEST(PaintingConsole, FlushesAFrameOnceAFrameIntervalWhileOutputStreams) {
  RecordingConsole d(25, 80);
  d.flush();
  int sends = d.sends;
  const int first = sends;
  auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < 5000; ++n) {
    write_text(d, 23, line_text(n, 79));
    scroll_screen(d);
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LE(d.sends - sends, 1 + took / PaintingConsole::FRAME_INTERVAL);
  std::this_thread::sleep_for(PaintingConsole::FRAME_INTERVAL + std::chrono::milliseconds(2));
  sends = d.sends;
  scroll_screen(d);
  EXPECT_EQ(d.sends, sends + 1);  // due: the scroll sent it
  std::this_thread::sleep_for(PaintingConsole::FRAME_INTERVAL + std::chrono::milliseconds(2));
  sends = d.sends;
  for (int i = 0; i < 300; ++i) d.write_char_att('x', i / 80, i % 80, 0x07);
  EXPECT_EQ(d.sends, sends + 1);  // and so do cell changes, read with the clock now and then
  d.flush();
  TerminalModel t(25, 80);
  t.feed(d.sent);
  ASSERT_NO_FATAL_FAILURE(expect_shows(t, d));
  // A frame redraws at most the screen: how many there were depends on the machine's speed (a
  // sanitizer build sends several times as many), what one costs does not.
  const size_t frames = static_cast<size_t>(d.sends - first);
  EXPECT_LT(d.sent.size(), std::min<size_t>(frames * 25 * 100, 5000u * 79));
}

TEST(PaintingConsole, BellComesAfterWhatWasDrawnBeforeIt) {
  RecordingConsole d(3, 10);
  d.set_cursor_visible(false);
  d.flush();
  d.sent.clear();
  d.write_char_att('A', 1, 1, 0x07);
  d.beep();
  d.write_char_att('B', 1, 2, 0x07);
  EXPECT_EQ(d.sent, "");  // queued, not yet sent
  d.flush();
  EXPECT_EQ(d.sent, "\x1b[2;2HA\aB");
  EXPECT_EQ(d.sends, 2);
}

TEST(PaintingConsole, FlushOfAnUnchangedScreenSendsNothing) {
  RecordingConsole d(3, 10);
  d.flush();
  int sends = d.sends;
  d.flush();
  d.set_cursor_pos(d.cursor_row(), d.cursor_col());
  d.flush();
  EXPECT_EQ(d.sends, sends);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// After a resize the terminal's content is unknown: every cell of the new size must be painted
// from the cells, which keep their place, clipped or padded with blanks, and no move may leave
// the new screen. The text region set while streaming is taken back first.
TEST(PaintingConsole, AResizeRepaintsEveryCellOfTheNewSize) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  for (Case c : {Case{"grow", 9, 20}, Case{"shrink", 4, 8}, Case{"wider, shorter", 3, 30}}) {
    RecordingConsole d(6, 12);
    d.set_cursor_visible(false);
    Writer w(d);
    for (int n = 0; n < 8; ++n) w.text("line " + std::to_string(n) + "\r");
    d.flush();
    std::vector<uint8_t> before = d.cells();
    d.sent.clear();
    d.resize(c.rows, c.cols);
    d.flush();
    TerminalModel t(c.rows, c.cols);
    t.feed("\x1b[1;" + std::to_string(c.rows - 1) + "r");  // a terminal that kept a region
    t.feed(d.sent);
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, d)) << c.name;
    EXPECT_TRUE(t.whole_screen_region()) << c.name;
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.cols; ++col) {
        bool kept = r < 6 && col < 12;
        size_t old = (static_cast<size_t>(r) * 12 + col) * 2;
        EXPECT_EQ(d.char_at(r, col), kept ? before[old] : ' ') << c.name << " at " << r << "," << col;
        EXPECT_EQ(d.attr_at(r, col), kept ? before[old + 1] : 0x07) << c.name << " at " << r << "," << col;
      }
    }
    // Streaming goes on at the new size, within it.
    for (int n = 0; n < 8; ++n) w.text("more " + std::to_string(n) + "\r");
    d.flush();
    t.feed(d.sent);
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, d)) << c.name;
  }
}

}  // namespace
}  // namespace platform

}  // namespace vornex
