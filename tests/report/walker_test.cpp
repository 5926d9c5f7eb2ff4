// The packed-message walker and the redirected renderers: every exit, string limits, chunked text.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console_state.h"
#include "console/message_recap.h"
#include "report/classic_report.h"
#include "report/renderers.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// Feeds built packet bytes through walk_packet and compares the whole text it returns, so a
// misplaced line end fails as surely as a wrong word. The expected text is assembled from the
// constants below, which match a default Message. Message counts and recap strings stay in one
// shared report, so the fixture resets it before a test runs. Tables of cases drive the exits,
// resyncs, string widths and texts cut by the end of the file. SkipTest swaps the console's two
// output functions for recorders, and its report arrives in g_recorded instead.
const std::string HEAD = "\r\n\r\nMsg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0";
const std::string DATE = "\r\nDate: \"02 Jul 92  22:12:02\"";
// Constants in one file are built in the order they are written, so DATE must stand above STRINGS,
// and both above DEFAULT_MESSAGE.
const std::string STRINGS = DATE + "\r\nTo:   \"Sysop\"\r\nFrom: \"Joe User\"\r\nSubj: \"Hello\"";
const std::string TEXT = "\r\nHi there.\r\n";
const std::string DEFAULT_MESSAGE = HEAD + STRINGS + TEXT;
const std::string END0 = "\r\nEnd of packet: 0 msgs";
const std::string END1 = "\r\nEnd of packet: 1 msg";

std::string head_n(int n) {
  return "\r\n\r\nMsg #" + std::to_string(n) + " from 100/1 to 200/2  *  Attrib: 0  Cost: 0";
}

ClassicReport& report() { return harness_report(); }

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_plain_report(); }
};

TEST_F(WalkerTest, TerminatorAloneEndsWithZeroMessages) {
  EXPECT_EQ(walk_packet(PacketBuilder().end().bytes()), END0);
  EXPECT_EQ(report().messages_in_packet(), 0u);
  EXPECT_EQ(report().messages_total(), 0u);
}

TEST_F(WalkerTest, OneMessageWithAttributesNegativeCostAndPointNet) {
  Message m;
  // The same bits are read two ways: the net is unsigned, so 0xFFFF shows as 65535, while the cost
  // is signed and shows as -1.
  m.origNet = 0xFFFF;
  // Bits 0 and 8 are set: 1 + 256 = 257, with the names MSGPRIVATE and MSGLOCAL.
  m.attribute = 0x0101;
  m.cost = 0xFFFF;
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).end().bytes()),
            "\r\n\r\nMsg #1 from 65535/1 to 200/2  *  Attrib: 257  Cost: -1"
            "\r\nMSGPRIVATE MSGLOCAL " +
                STRINGS + TEXT + END1);
  EXPECT_EQ(report().messages_in_packet(), 1u);
  EXPECT_EQ(report().messages_total(), 1u);
}

TEST_F(WalkerTest, TwoMessagesAreNumberedAndCounted) {
  Message m;
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).message(m).end().bytes()),
            DEFAULT_MESSAGE + head_n(2) + STRINGS + TEXT + "\r\nEnd of packet: 2 msgs");
  EXPECT_EQ(report().messages_total(), 2u);
}

TEST_F(WalkerTest, AllSixteenAttributeNamesInBitOrder) {
  Message m;
  m.attribute = 0xFFFF;
  std::string report = walk_packet(PacketBuilder().message(m).end().bytes());
  EXPECT_EQ(report.substr(0, report.find("\r\nDate")),
            "\r\n\r\nMsg #1 from 100/1 to 200/2  *  Attrib: 65535  Cost: 0"
            "\r\nMSGPRIVATE MSGCRASH MSGREAD MSGSENT MSGFILE MSGFWD MSGORPHAN MSGKILL "
            "MSGLOCAL MSGXX1 MSGXX2 MSGFRQ MSGRRQ MSGCPT MSGARQ MSGURQ ");
}

// `counted` is 1 once the fixed part has been read whole, even if the strings after it are cut
// off.
struct ExitCase {
  const char* what;
  std::string message_area;  // the bytes after the header
  std::string expected;
  int counted;
};

class WalkerExitTest : public WalkerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(WalkerExitTest, EndsWithItsMessageAndCount) {
  const ExitCase& c = GetParam();
  // A previous message's strings show whether the error tail empties the recap.
  std::memcpy(report().recap().subject, "old", 4);
  EXPECT_EQ(walk_packet(PacketBuilder().raw(c.message_area).bytes()), c.expected) << c.what;
  EXPECT_EQ(report().messages_in_packet(), static_cast<uint64_t>(c.counted)) << c.what;
  EXPECT_EQ(report().messages_total(), static_cast<uint64_t>(c.counted)) << c.what;
  EXPECT_TRUE(report().recap().strings_empty()) << c.what;
}

// Dropping the 58 bytes of the packet header leaves the type word and the 12 bytes after it, 14 in
// all. The test that uses this puts a header in front again.
std::string head_only() { return PacketBuilder().message_head(Message{}).bytes().substr(58); }
std::string until_subject() {
  // The explicit length keeps the NULs inside the literal, where a plain conversion would stop
  // after the date: 20 + 6 + 9 + 6 = 41 bytes.
  return head_only() + std::string("02 Jul 92  22:12:02\0Sysop\0Joe User\0Hello\0", 41);
}

const std::string UNEXPECTED = "\r\nUnexpected end of packet\r\n";
const std::string INCOMPLETE = "\r\nIncomplete msg header\r\n";

// Where the bytes stop decides the ending. A cut in the date shows no date line, a cut in the
// addressee shows the part read as grunged, and both end as an incomplete header. Once the sender
// is complete, a cut subject ends with "No msg text". The 2 + 11 bytes are one short of the fixed
// part.
INSTANTIATE_TEST_SUITE_P(
    Exits, WalkerExitTest,
    ::testing::Values(
        ExitCase{"nothing after the header", "", UNEXPECTED, 0},
        ExitCase{"one stray byte", std::string("\0", 1), UNEXPECTED, 0},
        ExitCase{"fixed part cut short", head_only().substr(0, 2 + 11), INCOMPLETE, 0},
        ExitCase{"date cut short", head_only() + "02 Jul 92", HEAD + INCOMPLETE, 1},
        ExitCase{"date of 19 without its NUL at the end of the file",
                 head_only() + "02 Jul 92  22:12:02", HEAD + INCOMPLETE, 1},
        ExitCase{"no addressee byte", head_only() + std::string("02 Jul 92  22:12:02\0", 20),
                 HEAD + DATE + INCOMPLETE, 1},
        // Only the bytes read are searched for a NUL, so stale buffer bytes cannot accept it.
        ExitCase{"addressee cut without NUL", head_only() + std::string("02 Jul 92  22:12:02\0Sys", 23),
                 HEAD + DATE + "\r\nGrunged to: \"Sys\"" + INCOMPLETE, 1},
        ExitCase{"subject cut without NUL",
                 head_only() + std::string("02 Jul 92  22:12:02\0Sysop\0Joe User\0Hel", 38),
                 HEAD + DATE + "\r\nTo:   \"Sysop\"\r\nFrom: \"Joe User\"\r\nGrunged subj: \"Hel\"" +
                     "\r\nNo msg text\r\n",
                 1},
        ExitCase{"nothing after the subject", until_subject(), HEAD + STRINGS + "\r\nNo msg text\r\n", 1},
        ExitCase{"terminator cut to one byte after a message",
                 PacketBuilder().message(Message{}).bytes().substr(58) + std::string("\0", 1),
                 DEFAULT_MESSAGE + UNEXPECTED, 1}), CaseName());

TEST_F(WalkerTest, ResyncStartsAMessageOneByteOn) {
  // 01 02 00: the word 0x0201 is rejected, the next byte position reads 0x0002.
  EXPECT_EQ(walk_packet(PacketBuilder().raw("\x01").message(Message{}).end().bytes()),
            "\r\nGrunged packet: attempting resync, expect some garbage" + DEFAULT_MESSAGE + END1);
  EXPECT_EQ(report().messages_total(), 1u);
}

// `resync_lines` is the number of words rejected before the first zero word, moving on one byte
// each time: 09 08 07 00 00 reads as 0x0809, 0x0708, 0x0007 and then 0x0000, so three lines.
struct ResyncCase {
  std::string damage;
  int resync_lines;
};

class ResyncRunTest : public WalkerTest, public ::testing::WithParamInterface<ResyncCase> {};

TEST_P(ResyncRunTest, FirstZeroWordEndsThePacket) {
  const ResyncCase& c = GetParam();
  std::string expected;
  for (int i = 0; i < c.resync_lines; ++i) {
    expected += "\r\nGrunged packet: attempting resync, expect some garbage";
  }
  // A message after the terminator must never be reached.
  std::string packet = PacketBuilder().raw(c.damage).message(Message{}).bytes();
  EXPECT_EQ(walk_packet(packet), expected + END0);
  EXPECT_EQ(report().messages_total(), 0u);
}

// In the last case 0x0003 is rejected and the next position reads 0x0000, which ends the packet
// before the 0x0002 further on is reached.
INSTANTIATE_TEST_SUITE_P(Runs, ResyncRunTest,
                         ::testing::Values(ResyncCase{std::string("\x07\x00\x00", 3), 1},
                                           ResyncCase{std::string("\x09\x08\x07\x00\x00", 5), 3},
                                           ResyncCase{std::string("\x00\x05\x00\x00", 4), 2},
                                           ResyncCase{std::string("\x03\x00\x00\x02\x00", 5), 1}),
                         [](const auto& test) {
                           // Test names must be unique and made of plain name characters, so the
                           // bytes are spelled in hex: 07 00 00 becomes Damage070000.
                           std::string name = "Damage";
                           for (unsigned char c : test.param.damage) {
                             char hex[3];
                             std::snprintf(hex, sizeof hex, "%02X", c);
                             name += hex;
                           }
                           return name;
                         });

TEST_F(WalkerTest, ResyncRunsToTheEndOfTheFile) {
  // 0x0605 and 0x0706 are rejected; the single byte then left is too short for a word, which ends
  // the packet as unexpected.
  EXPECT_EQ(walk_packet(PacketBuilder().raw("\x05\x06\x07").bytes()),
            "\r\nGrunged packet: attempting resync, expect some garbage"
            "\r\nGrunged packet: attempting resync, expect some garbage" +
                UNEXPECTED);
}

// A message whose strings are given as raw bytes, so a fixture can leave a NUL out.
std::string raw_strings(const std::string& strings) {
  return PacketBuilder().message_head(Message{}).raw(strings).end().bytes();
}

// The date is right at exactly 19 characters and its NUL; otherwise it is grunged, read to its
// NUL when shorter and cut after 20 bytes when longer, and the addressee is read after that.
TEST_F(WalkerTest, DatesByTheirLength) {
  struct DateCase {
    const char* what;
    std::string strings;
    std::string date_line;
  };
  const DateCase cases[] = {
      {"19 characters", std::string("1234567890123456789\0A\0B\0C\0T\0", 29),
       "\r\nDate: \"1234567890123456789\""},
      {"18 characters", std::string("123456789012345678\0A\0B\0C\0T\0", 28),
       "\r\nGrunged date: \"123456789012345678\""},
      {"20 characters", std::string("12345678901234567890A\0B\0C\0T\0", 29),
       "\r\nGrunged date: \"1234567890123456789\""},
  };
  for (const DateCase& c : cases) {
    reset_plain_report();
    EXPECT_EQ(walk_packet(raw_strings(c.strings)),
              HEAD + c.date_line + "\r\nTo:   \"A\"\r\nFrom: \"B\"\r\nSubj: \"C\"\r\nT" + END1)
        << c.what;
  }
}

// `width` includes the NUL, so the longest accepted string has width - 1 characters: 35 for the
// addressee and sender, 71 for the subject.
struct WidthCase {
  int field;  // 0 addressee, 1 sender, 2 subject
  size_t width;
  const char* label;
  const char* grunged_label;
};

class StringWidthTest : public WalkerTest, public ::testing::WithParamInterface<WidthCase> {
 protected:
  // The date, then the three other strings with `value` (raw, maybe without NUL) in place of
  // the field under test and "X" with its NUL in the others, then text "T".
  std::string packet_with(const std::string& value) {
    std::string s = std::string("02 Jul 92  22:12:02\0", 20);
    // The neighbours stay short and known, so reading on from a wrong byte shows up in the string
    // or text that follows.
    for (int f = 0; f < 3; ++f) s += f == GetParam().field ? value : std::string("X\0", 2);
    return raw_strings(s + std::string("T\0", 2));
  }
  std::string expected_with(const std::string& line) {
    const char* labels[] = {"\r\nTo:   ", "\r\nFrom: ", "\r\nSubj: "};
    std::string s = HEAD + DATE;
    for (int f = 0; f < 3; ++f) s += f == GetParam().field ? line : std::string(labels[f]) + "\"X\"";
    return s + "\r\nT" + END1;
  }
};

TEST_P(StringWidthTest, LongestAcceptedString) {
  const WidthCase& c = GetParam();
  std::string value(c.width - 1, 'a');
  // The inner parentheses make a std::string first; without them two character pointers would be
  // added, which does not compile.
  EXPECT_EQ(walk_packet(packet_with(value + '\0')), expected_with(c.label + ("\"" + value + "\"")));
}

TEST_P(StringWidthTest, NoNulWithinTheWidthIsCutAndReadingGoesOnAfterTheWidth) {
  const WidthCase& c = GetParam();
  // The byte at width - 1 is lost; the next string starts right after the width.
  std::string value = std::string(c.width - 1, 'a') + 'Z';
  // At width 36, 35 'a' and the 'Z' fill the field. The 'Z' is not shown, and the next string is
  // still right because reading goes on at the 37th byte.
  EXPECT_EQ(walk_packet(packet_with(value)),
            expected_with(std::string("\r\nGrunged") + c.grunged_label + "\"" + std::string(c.width - 1, 'a') + "\""));
}

TEST_P(StringWidthTest, EmptyStringIsAccepted) {
  const WidthCase& c = GetParam();
  EXPECT_EQ(walk_packet(packet_with(std::string("\0", 1))), expected_with(std::string(c.label) + "\"\""));
}

INSTANTIATE_TEST_SUITE_P(Fields, StringWidthTest,
                         ::testing::Values(WidthCase{0, 36, "\r\nTo:   ", " to: "},
                                           WidthCase{1, 36, "\r\nFrom: ", " from: "},
                                           WidthCase{2, 72, "\r\nSubj: ", " subj: "}),
                         [](const auto& test) { return test_name_of(test.param.label); });

TEST_F(WalkerTest, EmptyTextPrintsNothingAndTheNextMessageFollows) {
  Message m;
  m.text = "";
  // The line end ahead of a text belongs to its chunk, so with no text the next header follows the
  // subject directly.
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).message(Message{}).end().bytes()),
            HEAD + STRINGS + head_n(2) + STRINGS + TEXT + "\r\nEnd of packet: 2 msgs");
}

TEST_F(WalkerTest, TextOfExactlyOneChunkHasNoExtraLineEnd) {
  Message m;
  // The NUL is the 8193rd byte and falls outside the full chunk; what is left to show is empty and
  // must not add a line end.
  m.text = std::string(8192, 'a');
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).message(Message{}).end().bytes()),
            HEAD + STRINGS + "\r\n" + m.text + head_n(2) + STRINGS + TEXT + "\r\nEnd of packet: 2 msgs");
}

TEST_F(WalkerTest, LongTextIsShownInChunksEachAfterItsLineEnd) {
  Message m;
  m.text = std::string(8192, 'a') + std::string(8192, 'b') + "c";
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).message(Message{}).end().bytes()),
            HEAD + STRINGS + "\r\n" + std::string(8192, 'a') + "\r\n" + std::string(8192, 'b') +
                "\r\nc" + head_n(2) + STRINGS + TEXT + "\r\nEnd of packet: 2 msgs");
}

struct EofTextCase {
  size_t length;
  std::string ending;
  bool recap_kept;
};

class TextToEofTest : public WalkerTest, public ::testing::WithParamInterface<EofTextCase> {};

TEST_P(TextToEofTest, EndsByWhetherTheLastChunkWasFull) {
  const EofTextCase& c = GetParam();
  std::string text;
  for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  std::string packet = PacketBuilder().message_head(Message{}).bytes() +
                       std::string("02 Jul 92  22:12:02\0Sysop\0Joe User\0Hello\0", 41) + text;
  std::string shown;
  // Cuts the expected text as the walker does: 8292 bytes give a piece of 8192 and one of 100,
  // each after its own line end.
  for (size_t at = 0; at < text.size(); at += 8192) shown += "\r\n" + text.substr(at, 8192);
  EXPECT_EQ(walk_packet(packet), HEAD + STRINGS + shown + c.ending);
  EXPECT_EQ(report().messages_total(), 1u);
  EXPECT_EQ(!report().recap().strings_empty(), c.recap_kept);
}

// No case has a NUL after its text. A last chunk that is not full gives the error ending, which
// empties the recap. A last chunk of exactly 8192 bytes gives the premature ending, which keeps
// it. That is why 8191 and 8192 differ.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TextToEofTest,
    ::testing::Values(EofTextCase{100, UNEXPECTED, false}, EofTextCase{8191, UNEXPECTED, false},
                      EofTextCase{8192, "\r\nPremature end of message", true},
                      EofTextCase{8192 + 100, UNEXPECTED, false},
                      EofTextCase{2 * 8192, "\r\nPremature end of message", true}),
    [](const auto& test) { return "Text" + std::to_string(test.param.length) + "Bytes"; });

TEST_F(WalkerTest, CarriageReturnsBecomeLineEndsAndLineFeedsAreDropped) {
  Message m;
  // Line ends come from the CRs alone: "ef\ngh" joins into "efgh", and the closing "\n\n\r" leaves
  // a single line end.
  m.text = "ab\r\ncd\ref\ngh\n\n\r";
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).end().bytes()),
            HEAD + STRINGS + "\r\nab\r\ncd\r\nefgh\r\n" + END1);
}

TEST_F(WalkerTest, ControlAndHighBytesPassThroughUnchanged) {
  Message m;
  m.to = "A\x01\x1b\xff";
  m.from = "tab\there";
  // CR and LF inside a field come out as they are, unlike in the text, where CR becomes a line end
  // and LF is dropped.
  m.subject = "x\ry\nz\x7f";
  // The literal is split because a hex escape takes every hex digit that follows it and would
  // swallow the 'b'.
  m.text = "a\x01" "b\x7f\xe9\t\x8d";
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).end().bytes()),
            HEAD + DATE + "\r\nTo:   \"A\x01\x1b\xff\"\r\nFrom: \"tab\there\"\r\nSubj: \"x\ry\nz\x7f\"" +
                "\r\na\x01" "b\x7f\xe9\t\x8d" + END1);
}

TEST_F(WalkerTest, ControlBytesAtMultiplesOf79AreKept) {
  // Position 0 of each chunk, 79 and 158 are where the text is also polled.
  Message m;
  // 0x01 is at 0, the 'a' run fills 1 to 78, 0x02 is at 79, the 'b' run fills 80 to 157, the LF is
  // at 158 and 'c' at 159. Filling these 160 bytes up to 8192 makes 0x03 the first byte of the
  // second chunk.
  std::string first = "\x01" + std::string(78, 'a') + "\x02" + std::string(78, 'b') + "\n" + "c";
  first += std::string(8192 - first.size(), 'd');
  m.text = first + "\x03z";
  std::string shown_first = "\x01" + std::string(78, 'a') + "\x02" + std::string(78, 'b') + "c" +
                            std::string(8192 - 159 - 1, 'd');
  EXPECT_EQ(walk_packet(PacketBuilder().message(m).end().bytes()),
            HEAD + STRINGS + "\r\n" + shown_first + "\r\n\x03z" + END1);
}

// An output pair that records what it was given and fails the character `fail_on`, as a write
// error on redirected output would.
std::string g_recorded;
int g_fail_on = -1;

// Does not look at g_fail_on, so the '#' in "Msg #1" is recorded even while single characters
// equal to '#' fail.
int16_t recording_print(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  g_recorded.append(buffer, static_cast<size_t>(n));
  return static_cast<int16_t>(n);
}

int16_t recording_putch(int c) {
  if (c == g_fail_on) return -1;
  g_recorded.push_back(static_cast<char>(c));
  // The mask keeps success apart from the failure value: a byte 0xFF passed as a negative number
  // returns 255, not -1.
  return static_cast<int16_t>(c & 0xFF);
}

class SkipTest : public WalkerTest {
 protected:
  void SetUp() override {
    WalkerTest::SetUp();
    g_recorded.clear();
    g_fail_on = '#';
    console_state.print = recording_print;
    console_state.putch = recording_putch;
  }
  std::string walk(const std::string& packet) {
    std::string unused = walk_packet(packet);
    // walk_packet returns what reached the ordinary output, so an empty string shows that the
    // whole report went through the recorders.
    EXPECT_EQ(unused, "");
    return g_recorded;
  }
};

TEST_F(SkipTest, FailedWriteInTextSkipsTheRestButReadsEveryChunk) {
  Message m;
  // 10 + 1 + 8181 bytes fill the first chunk and the 'c' run makes a second. Nothing after the '#'
  // is shown from either, yet the second message can be found only if both are read to their end.
  m.text = std::string(10, 'a') + "#" + std::string(8192 - 11, 'b') + std::string(100, 'c');
  EXPECT_EQ(walk(PacketBuilder().message(m).message(Message{}).end().bytes()),
            HEAD + STRINGS + "\r\n" + std::string(10, 'a') + "\r\n" + head_n(2) + STRINGS + TEXT +
                "\r\nEnd of packet: 2 msgs");
}

TEST_F(SkipTest, FailedWriteInAFieldDropsTheRestAndKeepsTheClosingQuote) {
  Message m;
  // The '#' fails and "sop" is skipped with it, but the failure ends with this field: the lines
  // after it are whole.
  m.to = "Sy#sop";
  EXPECT_EQ(walk(PacketBuilder().message(m).end().bytes()),
            HEAD + DATE + "\r\nTo:   \"Sy\"\r\nFrom: \"Joe User\"\r\nSubj: \"Hello\"" + TEXT + END1);
}

TEST_F(WalkerTest, RendererResultsArePositions) {
  // Redirected, a chunk of 8192 printable characters renders whole.
  std::string chunk(8192, 'x');
  int16_t r = 0;
  std::string out = capture_report([&] { r = print_text(chunk.c_str()); });
  EXPECT_EQ(r, 8192);
  EXPECT_EQ(out, chunk);
  out = capture_report([&] { r = print_field(""); });
  // The result counts characters of the string, not characters written: the two quotes are printed
  // and the result is still 0.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out, "\"\"");
  EXPECT_EQ(console_state.paging_armed, 0);
}

}  // namespace

}  // namespace vornex
