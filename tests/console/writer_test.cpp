// The console writer: cells, wrapping, scrolling and the page-full prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/attributes.h"
#include "console/keys.h"
#include "console/message_recap.h"
#include "console_fixture.h"
#include "report/renderers.h"

namespace vornex {

namespace {

ConsoleState& cs = console_state;

class WriterTest : public ConsoleTest {
 protected:
  void fill_recap() {
    cs.recap = &message_recap;
    std::strcpy(message_recap.sender, "Joe");
    std::strcpy(message_recap.addressee, "Sysop");
    std::strcpy(message_recap.subject, "Hello");
    std::strcpy(message_recap.date, "02 Jul 92  22:12:02");
    const uint8_t fixed[12] = {1, 0, 2, 0, 100, 0, 200, 0, 0x01, 0x01, 0xFF, 0xFF};
    std::memcpy(message_recap.fixed, fixed, sizeof fixed);
  }
  MessageRecap message_recap;
  // `n` lines of text "L0", "L1", ... each ended by CR.
  static std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      s += 'L';
      s += std::to_string(i);
      s += '\r';
    }
    return s;
  }
};

TEST_F(WriterTest, WritesCellsInTheCurrentAttributeAndWrapsBeforeTheLastColumn) {
  cs.cur_attr = ATTR_PKTINFO;
  std::string long_line(100, 'x');
  EXPECT_EQ(cs.print("%s", long_line.c_str()), 100);
  EXPECT_EQ(screen->row_text(0), std::string(79, 'x'));
  EXPECT_EQ(screen->row_text(1), std::string(21, 'x'));
  EXPECT_EQ(screen->attr_at(0, 0), ATTR_PKTINFO);
  EXPECT_EQ(screen->char_at(0, 79), ' ');
  EXPECT_EQ(cs.cur_row, 1);
  EXPECT_EQ(cs.cur_col, 21);
}

TEST_F(WriterTest, LineFeedKeepsTheColumnAndCarriageReturnKeepsTheRow) {
  cs.print("ab\ncd\rZ");
  EXPECT_EQ(screen->row_text(0), "ab");
  EXPECT_EQ(screen->row_text(1), "Z cd");
  EXPECT_EQ(cs.print("%s", ""), 0);
  EXPECT_EQ(cs.cur_row, 1);
  EXPECT_EQ(cs.cur_col, 1);
}

TEST_F(WriterTest, ControlBytesAreCellsLikeAnyOther) {
  EXPECT_EQ(cs.putch(0x1B), 1);
  EXPECT_EQ(cs.putch(0x07), 1);
  EXPECT_EQ(screen->char_at(0, 0), 0x1B);
  EXPECT_EQ(screen->char_at(0, 1), 0x07);
}

TEST_F(WriterTest, OutsideRenderingAFullPageScrollsAndTheLastRowStaysBlank) {
  for (int i = 0; i < 30; ++i) cs.print("line %d\r\n", i);
  EXPECT_EQ(screen->beeps(), 0);
  EXPECT_EQ(cs.cur_row, 23);
  EXPECT_EQ(screen->row_text(0), "line 7");
  EXPECT_EQ(screen->row_text(22), "line 29");
  EXPECT_EQ(screen->row_text(23), "");
  EXPECT_EQ(screen->row_text(24), "");
}

TEST_F(WriterTest, AFullPageWhileRenderingClicksWaitsAndStartsAFreshPageWithTheRecap) {
  fill_recap();
  screen->push_keys({' '});
  cs.cur_attr = ATTR_TEXT;
  std::string text = lines(30);
  EXPECT_EQ(print_text(text.c_str()), static_cast<int16_t>(text.size()));
  EXPECT_EQ(screen->beeps(), 1);
  ASSERT_EQ(screen->screens_at_waits().size(), 1u);
  EXPECT_EQ(screen->row_text(0), "From: \"Joe\" @ 100/1");
  EXPECT_EQ(screen->row_text(1), "To:   \"Sysop\" @ 200/2");
  EXPECT_EQ(screen->row_text(2), "Subj: \"Hello\"");
  EXPECT_EQ(screen->row_text(3), "Date: \"02 Jul 92  22:12:02\"  --  Attr: 257  --  Cost: -1");
  EXPECT_EQ(screen->row_text(4), "");
  EXPECT_EQ(screen->attr_at(0, 0), ATTR_MSGHDR);
  EXPECT_EQ(screen->row_text(5), "L240d");  // a CR shows as 0d, then a new line
  EXPECT_EQ(screen->attr_at(5, 0), ATTR_TEXT);
  EXPECT_EQ(cs.cur_attr, ATTR_TEXT);
  EXPECT_EQ(cs.paging_armed, 0);
}

// A page that fills on the second digit of a hex pair, and a nonstop line that scrolls there,
// leave blanks in the report's own colour, not black on grey.
TEST_F(WriterTest, ClearsAndScrollsAfterAHexPairAreInTheReportsBackground) {
  std::string line = std::string(77, 'x') + "\r";
  std::string text;
  for (int i = 0; i < 24; ++i) text += line;
  for (int16_t nonstop : {0, 1}) {
    use_screen(25, 80);
    cs.nonstop = nonstop;
    if (nonstop == 0) screen->push_keys({' ', ' ', ' ', ' '});
    cs.cur_attr = ATTR_TEXT;
    print_text(text.c_str());
    ASSERT_EQ(cs.cur_attr, ATTR_TEXT);
    for (int r = 0; r < screen->rows(); ++r) {
      for (int c = 0; c < screen->cols(); ++c) {
        if (screen->char_at(r, c) == ' ') {
          ASSERT_EQ(screen->attr_at(r, c), ATTR_TEXT) << nonstop << " " << r << "," << c;
        }
      }
    }
  }
}

// Narrowed and shortened while a page waits: the page is laid out again, its long line wrapped
// rather than cut, and the next page goes on from the first line the small page could not show
// whole, so every line is seen once at least and none is skipped.
TEST_F(WriterTest, APausedPageShrunkIsLaidOutAgainAndTheNextPageSkipsNothing) {
  std::string text = std::string(100, 'w') + "\r" + lines(40);
  screen->resize_at_next_wait(8, 41);
  screen->push_keys({' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  cs.cur_attr = ATTR_TEXT;
  print_text(text.c_str());
  const auto& waits = screen->screens_at_waits();
  ASSERT_GE(waits.size(), 2u);
  // The first page as its key wait shows it once resized to 8 x 41: the line wrapped, L0 to L3.
  MemoryConsole relaid(8, 41);
  relaid.write_cell_str(waits[0].data(), waits[0].size(), 0, 0);
  EXPECT_EQ(relaid.row_text(0), std::string(40, 'w'));
  EXPECT_EQ(relaid.row_text(2), std::string(20, 'w') + "0d");
  EXPECT_EQ(relaid.row_text(3), "L00d");
  EXPECT_EQ(relaid.row_text(6), "L30d");
  // Every line of the text comes, in order, across the pages.
  std::string seen;
  for (size_t w = 0; w < waits.size(); ++w) {
    MemoryConsole page(8, 41);
    page.write_cell_str(waits[w].data(), waits[w].size(), 0, 0);
    for (int r = 0; r < 7; ++r) seen += page.row_text(r) + "\n";
  }
  for (int r = 0; r < 7; ++r) seen += screen->row_text(r) + "\n";
  size_t at = 0;
  for (int i = 0; i < 40; ++i) {
    at = seen.find("L" + std::to_string(i) + "0d\n", at);
    ASSERT_NE(at, std::string::npos) << "L" << i << "\n" << seen;
  }
}

TEST_F(WriterTest, AFreshPageWithoutRecapStringsStartsAtTheTop) {
  screen->push_keys({'z'});
  std::string text = lines(30);
  print_text(text.c_str());
  EXPECT_EQ(screen->row_text(0), "L240d");
}

struct PromptCase {
  int key;
  int16_t text_result;  // what print_text answers
  int16_t nonstop_after;
};

class PagePromptTest : public WriterTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PagePromptTest, AnswersAtTheFullPage) {
  const PromptCase& c = GetParam();
  screen->push_keys({c.key});
  std::string text = lines(40);
  EXPECT_EQ(print_text(text.c_str()), c.text_result);
  EXPECT_EQ(cs.nonstop, c.nonstop_after);
  EXPECT_EQ(screen->beeps(), 1);
  EXPECT_EQ(screen->keys_left(), 0u);
}

// The page fills on the line end of the 24th CR, "L23\r", at position 85; lines(40) is 150 long.
INSTANTIATE_TEST_SUITE_P(
    Keys, PagePromptTest,
    ::testing::Values(PromptCase{'S', 85, 0}, PromptCase{'s', 85, 0}, PromptCase{'A', -1, 0},
                      PromptCase{'a', -1, 0}, PromptCase{'N', 150, 1}, PromptCase{'n', 150, 1}),
    [](const auto& test) { return std::string("Key_") + static_cast<char>(test.param.key); });

TEST_F(WriterTest, SkipInAFieldStillClosesTheQuote) {
  cs.cur_attr = ATTR_MSGHDR;
  // The second S answers the prompt that the closing quote raises on the last row.
  screen->push_keys({'S', 'S'});
  cs.print("%s", std::string(23, '\n').c_str());
  std::string field(100, 'f');
  EXPECT_EQ(print_field(field.c_str()), 77);
  EXPECT_EQ(screen->row_text(23), std::string(1, '"').append(78, 'f'));
  EXPECT_EQ(screen->row_text(24), "\"");
  EXPECT_EQ(screen->beeps(), 2);
}

TEST_F(WriterTest, AbortInAFieldAbandonsWithoutTheClosingQuote) {
  screen->push_keys({'A'});
  cs.print("%s", std::string(23, '\n').c_str());
  std::string field(100, 'f');
  EXPECT_EQ(print_field(field.c_str()), -1);
  EXPECT_EQ(screen->row_text(23), std::string(1, '"').append(78, 'f'));
  EXPECT_EQ(screen->row_text(24), "");
}

TEST_F(WriterTest, XAtTheFullPageEndsTheRunAndThePairWritesNothingMore) {
  screen->push_keys({'x'});
  std::string text = lines(40);
  EXPECT_EQ(print_text(text), RENDER_END_RUN);
  EXPECT_EQ(cs.exit_taken, 1);
  std::vector<uint8_t> cells = screen->cells();
  int16_t row = cs.cur_row;
  EXPECT_EQ(cs.print("more"), OUTPUT_END_RUN);
  EXPECT_EQ(cs.putch('m'), OUTPUT_END_RUN);
  EXPECT_EQ(screen->cells(), cells);
  EXPECT_EQ(cs.cur_row, row);
  EXPECT_EQ(screen->row_text(23), "L230d");
}

TEST_F(WriterTest, InFormattedOutputHelpShowsTheLegendAndGivesTheScreenBack) {
  capture_legend_of('L', ATTR_LEGEND);
  // ? opens the overlay, ? again closes it and the prompt keeps waiting; F1 opens it again,
  // and the S that closes it is the answer.
  screen->push_keys({'?', '?', 0, 0x3B, 'S'});
  std::string text = lines(40);
  int16_t r = print_text(text.c_str());
  const auto& waits = screen->screens_at_waits();
  ASSERT_EQ(waits.size(), 5u);
  std::vector<uint8_t> page = waits[0];
  EXPECT_EQ(waits[1][0], 'L');
  EXPECT_EQ(waits[1][1], ATTR_LEGEND);
  EXPECT_EQ(waits[2], page);
  EXPECT_EQ(waits[4][0], 'L');
  EXPECT_EQ(screen->cells(), page);
  EXPECT_EQ(r, 85);
  EXPECT_EQ(screen->beeps(), 3);  // the page, and each showing of the overlay
}

TEST_F(WriterTest, InSingleCharacterOutputHelpKeysJustStartTheNextPage) {
  capture_legend_of(0, 0);
  screen->push_keys({'?'});
  cs.paging_armed = 1;
  for (int i = 0; i < 24; ++i) {
    cs.putch('a');
    cs.putch('\r');
    cs.putch('\n');
  }
  EXPECT_EQ(screen->screens_at_waits().size(), 1u);
  EXPECT_EQ(screen->beeps(), 1);
  EXPECT_EQ(cs.cur_row, 0);
}

TEST_F(WriterTest, ALongFormattedTextIsWrittenWhole) {
  std::string pattern(1500, 'p');
  EXPECT_EQ(cs.print("%s", pattern.c_str()), 1500);
  EXPECT_EQ(cs.cur_row, 1500 / 79);
  EXPECT_EQ(cs.cur_col, 1500 % 79);
}

TEST_F(WriterTest, ClearScreenBlanksInTheCurrentAttribute) {
  cs.print("junk");
  cs.cur_attr = ATTR_SUMMARY;
  clear_screen();
  EXPECT_EQ(screen->screen_text(), "");
  EXPECT_EQ(screen->attr_at(24, 79), ATTR_SUMMARY);
  EXPECT_EQ(cs.cur_row, 0);
  EXPECT_EQ(cs.cur_col, 0);
}

TEST_F(WriterTest, ATinyScreenNeverPromptsInsideTheRecapAndStillAdvances) {
  for (int rows : {2, 3, 4, 6, 8}) {
    use_screen(rows, 20);
    fill_recap();
    for (int i = 0; i < 200; ++i) screen->push_keys({' '});
    std::string text = lines(30);
    EXPECT_EQ(print_text(text.c_str()), static_cast<int16_t>(text.size())) << rows;
    EXPECT_LT(screen->beeps(), 200) << rows;
  }
}

}  // namespace

namespace {

class ResizeTest : public ConsoleTest {
 protected:
  // "L0\r\n", "L1\r\n", ... from `first`, each line through its own print.
  static void print_lines(int first, int count) {
    for (int i = first; i < first + count; ++i) cs.print("L%d\r\n", i);
  }
  void expect_rows_hold_lines(int first_row, int rows, int first_line) {
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(screen->row_text(first_row + r), "L" + std::to_string(first_line + r)) << "row " << first_row + r;
    }
  }
};

TEST_F(ResizeTest, AfterGrowingAtAPromptPagesAndLinesFollowTheNewSize) {
  cs.paging_armed = 1;
  screen->push_keys({' ', 'S'});
  screen->resize_at_next_wait(43, 132);
  print_lines(0, 66);  // 24 lines fill the first page; after the resize 42 fill the next
  ASSERT_EQ(screen->screens_at_waits().size(), 2u);
  EXPECT_EQ(cs.screen_rows, 43);
  EXPECT_EQ(cs.screen_cols, 132);
  expect_rows_hold_lines(0, 42, 24);
  EXPECT_EQ(screen->row_text(42), "");  // the last row stays free
  cs.paging_armed = 0;
  clear_screen();
  std::string long_line(200, 'w');
  cs.print("%s", long_line.c_str());
  EXPECT_EQ(screen->row_text(0), std::string(131, 'w'));
  EXPECT_EQ(screen->row_text(1), std::string(69, 'w'));
}

TEST_F(ResizeTest, AfterShrinkingBelowTheWriterAFullPageAsksOrScrolls) {
  struct Case {
    const char* name;
    int16_t armed;
    int waits;
    int text_row;
  };
  for (Case c : {Case{"paged: the page is full", 1, 1, 0}, Case{"not paged: one line scrolls", 0, 0, 10}}) {
    use_screen(43, 132);
    print_lines(0, 30);
    screen->resize(12, 40);
    screen->push_keys({' '});
    cs.paging_armed = c.armed;
    cs.print("next");
    EXPECT_EQ(screen->screens_at_waits().size(), static_cast<size_t>(c.waits)) << c.name;
    EXPECT_EQ(screen->row_text(c.text_row), "next") << c.name;
    EXPECT_EQ(screen->row_text(11), "") << c.name;
    EXPECT_EQ(cs.cur_row, c.text_row) << c.name;
    if (c.armed == 0) expect_rows_hold_lines(0, 10, 1);
  }
}

TEST_F(ResizeTest, AColumnTheScreenLostWrapsToTheNextLine) {
  use_screen(43, 132);
  cs.print("%s", std::string(100, 'x').c_str());
  screen->resize(12, 40);
  cs.print("y");
  EXPECT_EQ(screen->row_text(0), std::string(40, 'x'));  // clipped, not rewritten
  EXPECT_EQ(screen->row_text(1), "y");
}

TEST_F(ResizeTest, HelpShowsTheLegendAsCapturedClippedOrPadded) {
  capture_legend_of('L', ATTR_LEGEND);  // at 25 x 80
  for (auto [rows, cols] : {std::pair{12, 40}, std::pair{43, 132}}) {
    screen->resize(rows, cols);
    clear_screen();
    cs.print("page");
    std::vector<uint8_t> page = screen->cells();
    size_t waits = screen->screens_at_waits().size();
    screen->push_keys({'?', 'q'});
    EXPECT_EQ(prompt_key(), 'q');
    const std::vector<uint8_t>& shown = screen->screens_at_waits()[waits + 1];
    ASSERT_EQ(shown.size(), page.size());
    for (int r = 0; r < rows; ++r) {
      for (int col = 0; col < cols; ++col) {
        bool legend = r < 25 && col < 80;
        size_t i = (static_cast<size_t>(r) * cols + col) * 2;
        ASSERT_EQ(shown[i], legend ? 'L' : ' ') << rows << "x" << cols << " at " << r << "," << col;
        ASSERT_EQ(shown[i + 1], legend ? ATTR_LEGEND : ATTR_TEXT) << rows << "x" << cols << " at " << r << "," << col;
      }
    }
    EXPECT_EQ(screen->cells(), page);
  }
}

}  // namespace

}  // namespace vornex
