// The start-up legend screen and its capture for the help overlay.
#include <gtest/gtest.h>

#include <string>

#include "console/attributes.h"
#include "console_fixture.h"
#include "driver/build_date.h"
#include "driver/legend.h"

namespace {

ConsoleState& cs = console_state;

class LegendTest : public ConsoleTest {
 protected:
  // What the driver prints between the two legend calls when no pattern is given.
  void default_filespec_lines() {
    cs.print("\r\n Using filespecs *.PKT and *.?U?");
    cs.print(" and P.*.*.*.*.*");
    cs.cur_attr = ATTR_LEGEND;
    cs.print("\r\n\r\n(You can also pass a filespec on the command line.)\r\n");
  }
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

TEST_F(LegendTest, CaptureTakesTheScreenBeforeTheStartLineThenWaitsAndClears) {
  show_legend();
  default_filespec_lines();
  std::vector<uint8_t> before = screen->cells();
  screen->push_keys({'X'});  // the key that starts the run has no other effect
  capture_legend();
  ASSERT_NE(cs.saved_legend, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(cs.saved_legend, cs.saved_legend + 4000), before);
  ASSERT_EQ(screen->screens_at_waits().size(), 1u);
  std::vector<uint8_t> waiting = screen->screens_at_waits()[0];
  std::string start_row;
  for (int c = 0; c < 80; ++c) start_row.push_back(static_cast<char>(waiting[(21 * 80 + c) * 2]));
  EXPECT_EQ(start_row.substr(0, 22), "    [Any Key to begin]");
  EXPECT_EQ(screen->row_text(16), "");
  EXPECT_EQ(screen->screen_text(), "");
  EXPECT_EQ(screen->attr_at(0, 0), ATTR_LEGEND);
  EXPECT_FALSE(screen->cursor_visible());
  EXPECT_EQ(screen->beeps(), 0);
}

TEST_F(LegendTest, TheCaptureHoldsTheFilespecLines) {
  show_legend();
  default_filespec_lines();
  screen->push_keys({'?'});
  capture_legend();
  EXPECT_EQ(screen->keys_left(), 0u);
  auto row = [&](int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(cs.saved_legend[(r * 80 + c) * 2]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  EXPECT_EQ(row(17), " Using filespecs *.PKT and *.?U? and P.*.*.*.*.*");
  EXPECT_EQ(row(19), "(You can also pass a filespec on the command line.)");
  EXPECT_EQ(cs.saved_legend[(17 * 80 + 1) * 2 + 1], ATTR_SUMMARY);
  EXPECT_EQ(cs.saved_legend[(19 * 80) * 2 + 1], ATTR_LEGEND);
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
