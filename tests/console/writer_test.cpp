// The console writer: cells, wrapping, scrolling and the page-full prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/attributes.h"
#include "console_fixture.h"
#include "report/renderers.h"

namespace {

ConsoleState& cs = console_state;

class WriterTest : public ConsoleTest {
 protected:
  void fill_recap() {
    std::strcpy(message_recap.sender, "Joe");
    std::strcpy(message_recap.addressee, "Sysop");
    std::strcpy(message_recap.subject, "Hello");
    std::strcpy(message_recap.date, "02 Jul 92  22:12:02");
    const uint8_t fixed[12] = {1, 0, 2, 0, 100, 0, 200, 0, 0x01, 0x01, 0xFF, 0xFF};
    std::memcpy(message_recap.fixed, fixed, sizeof fixed);
  }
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
                      PromptCase{'a', -1, 0}, PromptCase{'N', 150, 1}, PromptCase{'n', 150, 1}));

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

TEST_F(WriterTest, XAtTheFullPageEndsTheProgramWithStatus3) {
  EXPECT_EXIT(
      {
        screen->push_keys({'x'});
        std::string text = lines(40);
        print_text(text.c_str());
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(WriterTest, InFormattedOutputHelpShowsTheLegendAndGivesTheScreenBack) {
  size_t n = 25 * 80 * 2;
  cs.saved_legend = new uint8_t[n];
  for (size_t i = 0; i < n; i += 2) {
    cs.saved_legend[i] = 'L';
    cs.saved_legend[i + 1] = ATTR_LEGEND;
  }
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
  size_t n = 25 * 80 * 2;
  cs.saved_legend = new uint8_t[n]();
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
