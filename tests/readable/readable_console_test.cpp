// The console under --charset, in memory: character cells, wide cells, stand-ins, hex, the recap.
#include <gtest/gtest.h>

#include <string>

#include "console/attributes.h"
#include "console/keys.h"
#include "console_fixture.h"
#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"
#include "packet_builder.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"

namespace vornex {

namespace {

// The tests build one-message packets, decode them through ClassicReport onto an in-memory screen,
// and read back its characters and attributes. The fixture's SetUp must first turn on Unicode
// cells and point the global console state, which the console code shares, at the fixture's own
// charset tables and recap. Rows are found by how they start, so most tests don't depend on where
// the report places a line.
ConsoleState& cs = console_state;

class CharsetConsoleTest : public ConsoleTest {
 protected:
  void SetUp() override {
    // The base setup comes first, so the settings below are made on top of it.
    ConsoleTest::SetUp();
    screen->set_unicode(true);
    cs.charsets = &tables;
    cs.nonstop = 1;
    cs.recap = &report.recap();
  }
  // The message walk of one packet with a one-message packet's text, on the screen.
  void show(const Message& m) {
    bytes = PacketBuilder().message(m).end().bytes();
    vornex::MemorySource source(bytes.data(), bytes.size());
    vornex::ByteReader reader(source);
    vornex::decode_packet(reader, report);
  }
  int row_of(const std::string& start) const {
    for (int r = 0; r < screen->rows(); ++r) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the topmost matching row wins.
      if (screen->row_characters(r).rfind(start, 0) == 0) return r;
    }
    return -1;
  }
  std::string row_starting(const std::string& start) const {
    int r = row_of(start);
    // A miss returns a message instead of reading row -1, so the comparison in the test fails with
    // the reason.
    return r < 0 ? "(no row starts with " + start + ")" : screen->row_characters(r);
  }

  vornex::CharsetTables tables;
  ProductList products;
  ClassicReport report{products};
  std::string bytes;
};

// The subject precedes the kludge that names its charset, yet must be decoded by it. The control
// byte 0x07 takes two cells as hex digits, in columns 6 and 7 after the six letters, and such
// cells hold no character.
TEST_F(CharsetConsoleTest, Cp866TextShowsCyrillicCellsWithControlsInHex) {
  Message m;
  m.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";
  m.text = "\x01" "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2\x07!\r";
  show(m);
  EXPECT_EQ(row_starting("Subj:"), "Subj: \"Привет\"");
  EXPECT_EQ(row_starting("01CHRS"), "01CHRS: CP866 20d");
  EXPECT_EQ(row_starting("При"), "Привет07!0d");
  int r = row_of("При");
  EXPECT_EQ(screen->character_at(r, 0), U'П');
  EXPECT_EQ(screen->attr_at(r, 0), ATTR_TEXT);
  EXPECT_EQ(screen->attr_at(r, 6), ATTR_HEX);
  EXPECT_EQ(screen->character_at(r, 6), platform::ConsoleDevice::NO_CHARACTER);
}

// The opening quote is in column 6, so the wide character fills 7 and 8 and "x" lands in 9. The
// bytes E2 82 lack their third byte, so each shows in hex and the "!" after them survives.
TEST_F(CharsetConsoleTest, WideCharacterTakesTwoCellsAndBrokenUtf8ShowsEachByte) {
  Message m;
  m.subject = "\xe6\x97\xa5x\xe2\x82!";
  m.text = "\x01" "CHRS: UTF-8 4\r";
  show(m);
  int r = row_of("Subj:");
  ASSERT_GE(r, 0);
  EXPECT_EQ(screen->row_characters(r), "Subj: \"日xe282!\"");
  EXPECT_EQ(screen->character_at(r, 7), U'日');
  EXPECT_EQ(screen->character_at(r, 8), platform::ConsoleDevice::RIGHT_HALF);
  EXPECT_EQ(screen->char_at(r, 9), 'x');
}

// The wide character moves down whole: neither half may stay behind the 78 letters.
TEST_F(CharsetConsoleTest, WideCharacterThatWouldCrossTheLastColumnStartsTheNextLine) {
  Message m;
  m.text = "\x01" "CHRS: UTF-8 4\r" + std::string(78, 'a') + "\xe6\x97\xa5\r";
  show(m);
  int r = row_of(std::string(78, 'a'));
  ASSERT_GE(r, 0);
  EXPECT_EQ(screen->row_characters(r), std::string(78, 'a'));
  EXPECT_EQ(screen->row_characters(r + 1), "日0d");
}

// One character may fold to several cells: the four letters become the seven of "Schisha".
TEST_F(CharsetConsoleTest, OutsideAUtf8LocaleCharactersShowAsTheirAsciiFold) {
  screen->set_unicode(false);
  Message m;
  m.subject = "\x99\xa8\xe8\xa0";  // "Щиша" in CP866
  m.text = "\x01" "CHRS: CP866 2\r";
  show(m);
  EXPECT_EQ(row_starting("Subj:"), "Subj: \"Schisha\"");
  EXPECT_EQ(screen->character_at(row_of("Subj:"), 7), platform::ConsoleDevice::NO_CHARACTER);
}

TEST_F(CharsetConsoleTest, Utf8SequenceCutByTheChunkBoundaryComesWhole) {
  Message m;
  // The kludge line takes 15 bytes and the x's 8176, so C3 is byte 8192, the last of the chunk,
  // and A9 opens the next.
  m.text = "\x01" "CHRS: UTF-8 4\r" + std::string(8192 - 16, 'x') + "\xc3\xa9z\r";
  show(m);
  EXPECT_EQ(row_starting("éz"), "éz0d");
}

TEST_F(CharsetConsoleTest, PageRecapShowsTheStringsAsTheirFieldsDo) {
  Message m;
  m.subject = "\x8f\xe0\xa8\xa2\xa5\xe2\x01";
  m.text = "\x01" "CHRS: CP866 2\r";
  show(m);
  // Clears the report's own rows, so what is read below was drawn by the recap.
  clear_screen();
  show_header_recap();
  EXPECT_EQ(screen->row_characters(2), "Subj: \"Привет01\"");
  EXPECT_EQ(screen->attr_at(2, 13), ATTR_HEX);
}

TEST_F(CharsetConsoleTest, HelpOverlayGivesTheCharactersBack) {
  Message m;
  m.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";
  m.text = "\x01" "CHRS: CP866 2\r";
  show(m);
  capture_legend_of('L', 0x07);
  std::string before = row_starting("Subj:");
  // The key is queued beforehand because show_help runs to its end within the call.
  screen->push_keys({' '});
  show_help();
  EXPECT_EQ(row_starting("Subj:"), before);
}

}  // namespace

}  // namespace vornex
