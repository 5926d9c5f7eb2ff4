// Flush scheduling, bell ordering and the streaming byte cost of the painting console.
#include "platform/painting_console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/attribute_sgr.h"
#include "terminal_model.h"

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

TEST(PaintingConsole, StreamingLinesCostAtMostOnePointTwoBytesPerCharacter) {
  RecordingConsole d(25, 80);
  d.set_cursor_visible(false);
  d.flush();
  size_t before = d.sent.size();
  const int lines = 2000;
  for (int n = 0; n < lines; ++n) {
    write_text(d, 24, line_text(n, 79));
    scroll_screen(d);
  }
  d.flush();
  double ratio = static_cast<double>(d.sent.size() - before) / (lines * 79.0);
  RecordProperty("bytes_per_char", std::to_string(ratio));
  std::printf("streaming: %.4f bytes per character\n", ratio);
  EXPECT_LE(ratio, 1.2);
  // Flushed while streaming, without a key wait asking for it.
  EXPECT_GT(d.sends, lines / 25);
  // And what the terminal shows is the screen.
  TerminalModel t(25, 80);
  t.feed(d.sent);
  for (int r = 0; r < 24; ++r) {
    std::string expect = line_text(lines - 24 + r, 79) + " ";
    std::string shown;
    for (int c = 0; c < 80; ++c) shown += t.glyph(r, c);
    EXPECT_EQ(shown, expect) << "row " << r;
  }
}

TEST(PaintingConsole, FlushesAfterAScreenOfScrollsOrOfChanges) {
  RecordingConsole d(5, 10);
  d.flush();
  int sends = d.sends;
  for (int i = 0; i < 3; ++i) scroll_screen(d);
  EXPECT_EQ(d.sends, sends);  // rows - 1 = 4 scrolls make a flush
  scroll_screen(d);
  EXPECT_EQ(d.sends, sends + 1);

  d.flush();
  sends = d.sends;
  for (int i = 0; i < 49; ++i) d.write_char_att('x', i / 10, i % 10, 0x07);
  EXPECT_EQ(d.sends, sends);  // rows * cols = 50 changes make one
  d.write_char_att('y', 4, 9, 0x07);
  EXPECT_EQ(d.sends, sends + 1);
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
