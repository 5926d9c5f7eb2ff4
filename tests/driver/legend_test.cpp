// The start-up legend screen and its capture for the help overlay.
#include <gtest/gtest.h>

#include <string>

#include "console/attributes.h"
#include "console_fixture.h"
#include "report/build_date.h"
#include "driver/command_line.h"
#include "driver/driver.h"
#include "report/legend.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

ConsoleState& cs = console_state;

using LegendTest = ConsoleTest;

// The driver's own run on the screen, in a directory with one packet of one message, so that
// the run ends at a pause where help shows the captured legend.
class LegendCaptureTest : public ConsoleTest {
 protected:
  void run_with_help_at_the_end() {
    dir_.write("A.PKT", PacketBuilder().message(Message{}).end().bytes());
    ScopedCwd inside(dir_.path());
    // The key that starts the run, help at the last pause, and the key that closes it.
    screen->push_keys({'X', '?', ' '});
    ASSERT_EQ(run_report(CommandLine{}), 0);
    ASSERT_EQ(screen->keys_left(), 0u);
    ASSERT_EQ(screen->screens_at_waits().size(), 3u);
  }
  // Row `r` of a screen as text, trailing blanks removed.
  static std::string row(const std::vector<uint8_t>& cells, int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(cells[(r * 80 + c) * 2]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static uint8_t attr(const std::vector<uint8_t>& cells, int r, int c) { return cells[(r * 80 + c) * 2 + 1]; }

  TempDir dir_;
};

TEST_F(LegendTest, ShowsBannerKeysAndEachColourInItsOwnAttribute) {
  show_legend();
  const char* expected[] = {
      nullptr,  // banner, checked below
      "",
      "    At end of page:",
      "  [N]onstop",
      "  [S]kip msg",
      "  [A]bort pkt (next pkt)",
      " E[X]it",
      "  [?] or [F1] = Help",
      "",
      "    Color codes:",
      " Serious Error",
      " Packet header information",
      " Msg header information",
      " Msg text",
      " Hex control code representation",
      " Summary information",
  };
  EXPECT_EQ(screen->row_text(0), std::string("Vornex by Quilbreck  ") + build_date_text());
  for (int r = 1; r < 16; ++r) EXPECT_EQ(screen->row_text(r), expected[r]) << r;
  EXPECT_EQ(screen->attr_at(0, 0), ATTR_LEGEND);
  EXPECT_EQ(screen->attr_at(10, 1), ATTR_SERIOUS);
  EXPECT_EQ(screen->attr_at(10, 8), ATTR_ERROR);
  EXPECT_EQ(screen->attr_at(11, 1), ATTR_PKTINFO);
  EXPECT_EQ(screen->attr_at(12, 1), ATTR_MSGHDR);
  EXPECT_EQ(screen->attr_at(13, 1), ATTR_TEXT);
  EXPECT_EQ(screen->attr_at(14, 0), ATTR_TEXT);  // the blank before the inverse bar
  EXPECT_EQ(screen->attr_at(14, 1), ATTR_HEX);
  EXPECT_EQ(screen->attr_at(15, 1), ATTR_SUMMARY);
  EXPECT_EQ(cs.cur_attr, ATTR_SUMMARY);
}

TEST_F(LegendTest, BannerDateHasAZeroPaddedDayAndTwoBlanksBeforeTheTime) {
  std::string date = build_date_text();
  ASSERT_EQ(date.size(), 21u);
  EXPECT_NE(date[4], ' ');
  EXPECT_EQ(date.substr(11, 2), "  ");
}

// Help shows what was captured: the legend and the driver's lines naming the patterns, without
// the start line that followed them.
TEST_F(LegendCaptureTest, HelpShowsTheScreenAsItStoodBeforeTheStartLine) {
  run_with_help_at_the_end();
  const std::vector<uint8_t>& at_start = screen->screens_at_waits()[0];
  const std::vector<uint8_t>& help = screen->screens_at_waits()[2];
  EXPECT_EQ(row(at_start, 21), "    [Any Key to begin]");
  EXPECT_EQ(row(help, 21), "");
  std::vector<uint8_t> expected = at_start;
  for (int c = 0; c < 80; ++c) expected[(21 * 80 + c) * 2] = ' ';
  for (int c = 0; c < 80; ++c) expected[(21 * 80 + c) * 2 + 1] = help[(21 * 80 + c) * 2 + 1];
  EXPECT_EQ(help, expected);
  EXPECT_EQ(row(help, 17), " Using filespecs *.PKT and *.?U? and P.*.*.*.*.*");
  EXPECT_EQ(row(help, 19), "(You can also pass a filespec on the command line.)");
  EXPECT_EQ(attr(help, 17, 1), ATTR_SUMMARY);
  EXPECT_EQ(attr(help, 19, 0), ATTR_LEGEND);
  // The key that began the run did only that: the report came next, and X did not end it.
  EXPECT_NE(screen->screens_at_waits()[1], at_start);
  EXPECT_EQ(screen->beeps(), 2);
}

TEST_F(LegendTest, ATallerScreenCapturesMore) {
  use_screen(50, 80);
  show_legend();
  screen->push_keys({' '});
  capture_legend();
  EXPECT_EQ(cs.saved_legend[(15 * 80 + 1) * 2], 'S');
  EXPECT_EQ(screen->cells().size(), 8000u);
}

}  // namespace

}  // namespace vornex
