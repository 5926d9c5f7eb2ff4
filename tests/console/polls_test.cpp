// Keys while output streams in nonstop mode, the pause, and the key readers.
#include <gtest/gtest.h>

#include <string>

#include "console/attributes.h"
#include "console/keys.h"
#include "console_fixture.h"
#include "report/renderers.h"

namespace vornex {

namespace {

ConsoleState& cs = console_state;

class PollTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    cs.nonstop = 1;
    cs.cur_attr = ATTR_TEXT;
  }
};

TEST_F(PollTest, TextIsPolledAtEachCarriageReturn) {
  screen->push_keys({'s'});
  EXPECT_EQ(print_text("abcdef\rghi\r"), 6);
  EXPECT_EQ(screen->row_text(0), "abcdef0d");
  EXPECT_EQ(screen->row_text(1), "");
  EXPECT_EQ(screen->beeps(), 0);
}

TEST_F(PollTest, PrintableTextIsNeverPolled) {
  screen->push_keys({'A'});
  EXPECT_EQ(print_text("no line ends here"), 17);
  EXPECT_EQ(screen->keys_left(), 1u);
}

TEST_F(PollTest, AbortAtATextOrFieldPollAbandonsThePacket) {
  screen->push_keys({'a'});
  EXPECT_EQ(print_text("one\rtwo"), -1);
  screen->push_keys({'A'});
  EXPECT_EQ(print_field("name"), -1);
  EXPECT_EQ(cs.paging_armed, 0);
}

TEST_F(PollTest, SkipAtAFieldPollDoesNothing) {
  screen->push_keys({'S'});
  EXPECT_EQ(print_field("name"), 4);
  EXPECT_EQ(screen->row_text(0), "\"name\"");
  EXPECT_EQ(screen->keys_left(), 0u);
}

TEST_F(PollTest, NStepsBackTowardsPaging) {
  screen->push_keys({'n'});
  print_field("x");
  EXPECT_EQ(cs.nonstop, 0);
}

TEST_F(PollTest, XAtAPollEndsTheRunAtOnce) {
  screen->push_keys({'X'});
  EXPECT_EQ(print_text("a\rb"), RENDER_END_RUN);
  EXPECT_EQ(screen->row_text(0), "a0d");
  EXPECT_EQ(screen->row_text(1), "");
  screen->push_keys({'x'});
  cs.exit_taken = 0;
  EXPECT_EQ(print_field("name"), RENDER_END_RUN);
  EXPECT_EQ(cs.exit_taken, 1);
}

TEST_F(PollTest, PauseDropsWaitingKeysKeepsPausingOnPAndResumesOnAnyOtherKey) {
  // P at the poll; x and a were typed while streaming and are dropped; p keeps the pause;
  // X then only resumes.
  screen->push_keys({'P', 'x', 'a'});
  screen->push_later({'p'});
  screen->push_later({'X'});
  EXPECT_EQ(print_field("f"), 1);
  EXPECT_EQ(screen->keys_left(), 0u);
  EXPECT_EQ(screen->screens_at_waits().size(), 5u);
  EXPECT_EQ(cs.nonstop, 1);
  EXPECT_EQ(screen->beeps(), 0);
}

TEST_F(PollTest, SpaceAlsoPausesAndHelpWorksInThePause) {
  capture_legend_of(0, 0);
  screen->push_keys({' '});
  screen->push_later({'?'});
  screen->push_later({'q'});
  EXPECT_EQ(print_text("a\rb"), 3);
  EXPECT_EQ(screen->beeps(), 1);  // the overlay's click
}

struct KeyCase {
  std::vector<int> codes;  // as the key read delivers them
  int16_t expected;
};

class GetKeyTest : public ConsoleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GetKeyTest, ExtendedKeysAreOneKeyAboveEveryCharacter) {
  for (int c : GetParam().codes) screen->push_keys({c});
  EXPECT_EQ(get_key(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, GetKeyTest,
                         ::testing::Values(KeyCase{{'a'}, 'a'}, KeyCase{{0, 0x3B}, KEY_F1},
                                           KeyCase{{0, 0x58}, 0x158}, KeyCase{{0xE0, 0x50}, 0x150},
                                           KeyCase{{0xE9}, 0xE9}),
                         [](const auto& test) {
                           std::string name = "Codes";
                           for (int c : test.param.codes) name += "_" + std::to_string(c);
                           return name;
                         });

TEST_F(ConsoleTest, AnExtendedKeyIsOneAnswerAndNoCommandLetter) {
  // Delete's scan code is S's character, Down's P's, Shift+F5's X's: none of them acts as one,
  // and PgDn is one key, not a key and then its scan code.
  screen->push_keys({0xE0, 0x53, 0, 0x58, 0xE0, 0x50, 0xE0, 0x51, 'k'});
  for (int scan : {0x53, 0x58, 0x50, 0x51}) EXPECT_EQ(key_upper(prompt_key()), KEY_EXTENDED | scan);
  EXPECT_EQ(prompt_key(), 'K');
}

TEST_F(ConsoleTest, HelpWithoutACapturedLegendShowsNothingAndWaitsOn) {
  screen->push_keys({'?', 0, 0x3B, ';', 'k'});
  EXPECT_EQ(prompt_key(), 'K');
  EXPECT_EQ(screen->beeps(), 0);
}

TEST_F(ConsoleTest, RedirectedKeyReadersReadNothing) {
  cs.redirected = 1;
  screen->push_keys({'a'});
  EXPECT_EQ(get_key(), 0);
  EXPECT_EQ(screen->keys_left(), 1u);
  wait_unpause();
  EXPECT_EQ(screen->keys_left(), 1u);
}

}  // namespace

}  // namespace vornex
