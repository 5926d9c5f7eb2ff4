// The text of a message as lines: kinds, kludge names and values, offsets, across any chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "packet/message_body.h"

namespace vornex {

namespace {

using vornex::BodyLine;
using vornex::BodyLineKind;
using vornex::MessageBodyParser;

// Runs texts through MessageBodyParser whole, cut in two or in small pieces, and compares the
// lines that come out. parse() drives a parser through reset, feed and finish, with Collect as the
// sink that copies the lines into Seen records. ECHOMAIL and ECHOMAIL_LINES are the shared sample
// and its expected lines; several tests instead take a plain parse as the measure for a filtered
// or chopped one. parse() starts its offsets at 1000, so the expected offsets do too.
struct Seen {
  BodyLineKind kind;
  uint64_t offset;
  uint64_t number;
  std::string bytes, name, value;
  uint32_t part;
  bool more;
  // Equality takes in all the fields, so comparing two lists of Seen also checks offsets, numbers
  // and part flags, and a field added here joins the tests by itself.
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{kind " << static_cast<int>(s.kind) << " @" << s.offset << " #" << s.number << " part " << s.part
            << (s.more ? "+" : "") << " name '" << s.name << "' value '" << s.value << "' bytes " << s.bytes.size()
            << "}";
}

class Collect final : public vornex::BodyLineSink {
 public:
  // The strings are copied because the list is read after the parser that gave them is gone.
  void on_line(const BodyLine& l) override {
    lines.push_back({l.kind, l.offset, l.number, std::string(l.bytes), std::string(l.name), std::string(l.value),
                     l.part, l.more});
  }
  std::vector<Seen> lines;
};

// The text fed in pieces of the given sizes (the rest in one), from file offset 1000.
std::vector<Seen> parse(const std::string& text, const std::vector<size_t>& pieces = {}, bool only_kludges = false,
                        vornex::Charset charset = vornex::Charset::cp437, const vornex::KludgeFilter* filter = nullptr) {
  MessageBodyParser parser(only_kludges, filter);
  Collect sink;
  // The charset goes in before the first feed, because the handling of 0x8D and the places where
  // long lines are cut depend on it.
  parser.reset(charset);
  size_t at = 0;
  for (size_t piece : pieces) {
    // Clamped to what is left, so the sizes may add up to more than the text; surplus pieces feed
    // empty views, which must make no line.
    size_t n = std::min(piece, text.size() - at);
    parser.feed(1000 + at, std::string_view(text).substr(at, n), sink);
    at += n;
  }
  parser.feed(1000 + at, std::string_view(text).substr(at), sink);
  parser.finish(sink);
  return sink.lines;
}

// The literals are split after \x01 where the name starts with a letter that is also a hex digit:
// in "\x01CHRS" the C would be read as part of the escape. The two lines after X-ODD hold AREA:
// inside a line and on a later line, and both must stay plain text.
const std::string ECHOMAIL =
    "AREA:FIDO.TEST\r"
    "\x01MSGID: 2:5020/1.2@fidonet 1234abcd\r"
    "\x01REPLY: 2:5020/9 0badf00d\r"
    "\x01PID: Editor 1.0\r"
    "\x01TID: Tosser 2.1\r"
    "\x01""CHRS: CP866 2\r"
    "\x01""CODEPAGE: 866\r"
    "\x01TZUTC: -0300\r"
    "\x01INTL 1:2/3 4:5/6\r"
    "\x01""FMPT 7\r"
    "\x01TOPT 8\r"
    "\x01""FLAGS DIR IMM\r"
    "\x01Via 2:5020/1 @20260102.030405.UTC Tosser 2.1\r"
    "\x01X-ODD\r"
    "Hello, AREA:NOT\r"
    "AREA:LATER\r"
    "\r"
    "--- Editor\r"
    "SEEN-BY: 5020/1 2 3\r"
    "\x01PATH: 5020/1\r"
    "tail without CR";

// Offsets and numbers are worked out from ECHOMAIL itself, one row to a line in the same order.
// Objects at namespace scope are initialised from top to bottom within a file, so this must stay
// below ECHOMAIL.
const std::vector<Seen> ECHOMAIL_LINES = [] {
  struct Row {
    BodyLineKind kind;
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {BodyLineKind::area, "", "FIDO.TEST"},
      {BodyLineKind::kludge, "MSGID", "2:5020/1.2@fidonet 1234abcd"},
      {BodyLineKind::kludge, "REPLY", "2:5020/9 0badf00d"},
      {BodyLineKind::kludge, "PID", "Editor 1.0"},
      {BodyLineKind::kludge, "TID", "Tosser 2.1"},
      {BodyLineKind::kludge, "CHRS", "CP866 2"},
      {BodyLineKind::kludge, "CODEPAGE", "866"},
      {BodyLineKind::kludge, "TZUTC", "-0300"},
      {BodyLineKind::kludge, "INTL", "1:2/3 4:5/6"},
      {BodyLineKind::kludge, "FMPT", "7"},
      {BodyLineKind::kludge, "TOPT", "8"},
      {BodyLineKind::kludge, "FLAGS", "DIR IMM"},
      {BodyLineKind::kludge, "Via", "2:5020/1 @20260102.030405.UTC Tosser 2.1"},
      {BodyLineKind::kludge, "X-ODD", ""},
      {BodyLineKind::text, "", ""},
      {BodyLineKind::text, "", ""},
      {BodyLineKind::text, "", ""},
      {BodyLineKind::text, "", ""},
      {BodyLineKind::seen_by, "", "5020/1 2 3"},
      {BodyLineKind::path, "PATH", "5020/1"},
      {BodyLineKind::text, "", ""},
  };
  std::vector<Seen> lines;
  size_t at = 0;
  uint64_t number = 0;
  for (const Row& row : rows) {
    size_t end = ECHOMAIL.find('\r', at);
    if (end == std::string::npos) end = ECHOMAIL.size();
    // The first line has 14 bytes, so its CR is at 14 and the second line starts at 15, with
    // offset 1015 and number 1. The CR belongs to neither line's bytes.
    lines.push_back({row.kind, 1000 + at, number++, ECHOMAIL.substr(at, end - at), row.name, row.value, 0, false});
    at = end + 1;
  }
  return lines;
}();

TEST(MessageBody, NamesEveryKindOfLine) { EXPECT_EQ(parse(ECHOMAIL), ECHOMAIL_LINES); }

TEST(MessageBody, AnyTwoChunksGiveTheSameLines) {
  for (size_t cut = 0; cut <= ECHOMAIL.size(); ++cut) {
    ASSERT_EQ(parse(ECHOMAIL, {cut}), ECHOMAIL_LINES) << "cut at " << cut;
  }
}

TEST(MessageBody, ByteByByteGivesTheSameLines) {
  EXPECT_EQ(parse(ECHOMAIL, std::vector<size_t>(ECHOMAIL.size(), 1)), ECHOMAIL_LINES);
}

// Only the lines that begin with ^A: a ^A inside a line, or after a LF that is not a CR's,
// begins none.
TEST(MessageBody, OnlyKludgesGivesTheMarkedLinesAtAnyChunking) {
  const std::string text =
      ECHOMAIL + "\r\x01\x01TWO\rmid \x01not\rmid\n\x01not either\r\n\n\x01YES\r\n\x01LAST\r\n";
  std::vector<Seen> expected;
  for (Seen line : parse(text)) {
    if (line.kind != BodyLineKind::kludge && line.kind != BodyLineKind::path) continue;
    // The kludge view gives number 0 for its lines, while the full parse counts the text lines
    // between them too.
    line.number = 0;
    expected.push_back(line);
  }
  // ECHOMAIL gives 13 kludges and its PATH, the added text TWO, YES and LAST. The fixed count
  // keeps the loops from comparing against a list that has gone short.
  ASSERT_EQ(expected.size(), 17u);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(parse(text, {cut}, true), expected) << "cut at " << cut;
  }
  EXPECT_EQ(parse(text, std::vector<size_t>(text.size(), 1), true), expected);
}

// Passes over the kludges of the names given and every later part of a long line.
class PassOver final : public vornex::KludgeFilter {
 public:
  explicit PassOver(std::vector<std::string_view> names) : names_(std::move(names)) {}
  bool passes_over(std::string_view name, uint32_t part) const override {
    return part != 0 || std::find(names_.begin(), names_.end(), name) != names_.end();
  }

 private:
  std::vector<std::string_view> names_;
};

TEST(MessageBody, AFilterKeepsBackTheKludgesItPassesOverAtAnyChunking) {
  // With its marker and name the long Via line is MAX_LINE + 15 bytes, so it comes in two parts
  // and the filter drops the second.
  const std::string text = ECHOMAIL + "\r\x01Via " + std::string(MessageBodyParser::MAX_LINE + 10, 'v') +
                           "\r\x01PID: again\r\x01MSGID: 1:2/3 00000001";
  const PassOver filter({"PID", "TID", "PATH"});
  std::vector<Seen> expected;
  for (const Seen& line : parse(text, {}, true)) {
    if (!filter.passes_over(line.name, line.part)) expected.push_back(line);
  }
  // Of the 14 marked lines in ECHOMAIL, PID, TID and PATH go, which leaves 11; the first part of
  // the long Via and the last MSGID make 13.
  ASSERT_EQ(expected.size(), 13u);
  EXPECT_EQ(expected.back().name, "MSGID");
  for (size_t cut = 0; cut <= text.size(); cut += 7) {
    ASSERT_EQ(parse(text, {cut}, true, vornex::Charset::cp437, &filter), expected) << "cut at " << cut;
  }
  // Only the kludge view is filtered: every line of the text comes as ever.
  EXPECT_EQ(parse(text, {}, false, vornex::Charset::cp437, &filter), parse(text));
}

// What a text with CR LF line ends gives, its offsets taken back to those of the same text with
// CR alone: the LFs a CR is followed by belong to no line.
std::vector<Seen> without_linefeeds(const std::string& text, std::vector<Seen> lines) {
  for (Seen& line : lines) {
    uint64_t feeds = 0;
    // With one LF after each CR the second line of ECHOMAIL starts at 1016; one LF lies before it,
    // so it goes back to 1015. This works as long as the text had no LF of its own before they
    // were added.
    for (size_t at = 0; at < line.offset - 1000; ++at) feeds += text[at] == '\n';
    line.offset -= feeds;
  }
  return lines;
}

std::string with_line_feeds(const std::string& text, const std::string& after_cr) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\r') out += after_cr;
  }
  return out;
}

TEST(MessageBody, LinefeedsAfterACrBelongToNoLine) {
  for (const char* feeds : {"\n", "\n\n"}) {
    for (bool only_kludges : {false, true}) {
      std::string text = with_line_feeds(ECHOMAIL, feeds);
      std::vector<Seen> expected = parse(ECHOMAIL, {}, only_kludges);
      for (size_t cut = 0; cut <= text.size(); cut += 7) {
        ASSERT_EQ(without_linefeeds(text, parse(text, {cut}, only_kludges)), expected) << "cut at " << cut;
      }
      std::vector<size_t> bytes(text.size(), 1);
      EXPECT_EQ(without_linefeeds(text, parse(text, bytes, only_kludges)), expected);
    }
  }
  // At the start of the text too, and a last LF makes no line; one within a line is its text.
  std::vector<Seen> lines = parse("\nSEEN-BY: 1/2\r\n\rone\ntwo\r\n");
  // The LF at 1000 is skipped, so SEEN-BY starts at 1001. The CR that follows the first CR LF ends
  // an empty line, and the LF at the very end makes no fourth line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].kind, BodyLineKind::seen_by);
  EXPECT_EQ(lines[0].offset, 1001u);
  EXPECT_EQ(lines[1].bytes, "");
  EXPECT_EQ(lines[2].bytes, "one\ntwo");
}

// A soft CR (0x8D) is ignored as a LF is where the charset has no character there; in CP866
// it is "Н" and in UTF-8 part of a character, so the line is text that begins with it.
TEST(MessageBody, ASoftCrIsIgnoredOnlyWhereItIsNoCharacter) {
  using vornex::Charset;
  const std::string text = "one\r\x8D\x01MSGID: 1:2/3 0badf00d\r";
  const struct {
    Charset charset;
    bool ignored;
  } cases[] = {{Charset::latin1, true},  {Charset::latin9, true},  {Charset::cp1252, true}, {Charset::ascii, true},
               {Charset::cp866, false},  {Charset::cp437, false},  {Charset::koi8r, false}, {Charset::utf8, false}};
  for (const auto& c : cases) {
    for (bool only_kludges : {false, true}) {
      // The cut at 5 falls just after 0x8D, so the parser has to carry over into the next chunk
      // that it is still at the start of a line.
      std::vector<Seen> lines = parse(text, {5}, only_kludges, c.charset);
      // Where 0x8D is skipped there are two lines, or one in the kludge view. Where it is a
      // character the ^A does not begin its line, so the kludge view is empty.
      ASSERT_EQ(lines.size(), c.ignored ? 2u - only_kludges : only_kludges ? 0u : 2u)
          << vornex::charset_name(c.charset);
      if (lines.empty()) continue;
      const Seen& second = lines.back();
      EXPECT_EQ(second.kind, c.ignored ? BodyLineKind::kludge : BodyLineKind::text) << vornex::charset_name(c.charset);
      // The first line and its CR fill 1000 to 1003, 0x8D is at 1004 and the ^A at 1005.
      EXPECT_EQ(second.offset, c.ignored ? 1005u : 1004u);
    }
  }
}

TEST(MessageBody, AKludgeValueStartsAfterBlanksAndTabs) {
  std::vector<Seen> lines = parse("\x01MSGID:\t 1:2/3 0badf00d\r\x01INTL\t1:2/3 1:2/4\r");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].value, "1:2/3 0badf00d");
  EXPECT_EQ(lines[1].name, "INTL");
  EXPECT_EQ(lines[1].value, "1:2/3 1:2/4");
}

TEST(MessageBody, EmptyTextHasNoLinesAndALoneCrOneEmptyLine) {
  EXPECT_TRUE(parse("").empty());
  std::vector<Seen> one = parse("\r");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].bytes, "");
  EXPECT_EQ(one[0].kind, BodyLineKind::text);
}

// A line longer than the parser holds comes in parts that put it back together exactly.
TEST(MessageBody, ALongLineComesInPartsAtAnyChunking) {
  const size_t max = MessageBodyParser::MAX_LINE;
  // These lengths make one, two, two and four parts: a line of exactly max or 2 * max bytes must
  // not leave an empty part behind.
  for (size_t length : {max, max + 1, 2 * max, 3 * max + 17}) {
    std::string line = "\x01Via " + std::string(length - 5, 'v');
    std::string text = line + "\rnext\r";
    for (const std::vector<size_t>& pieces : {std::vector<size_t>{}, {8192, 8192, 8192}, {100, 8000, 3}}) {
      std::vector<Seen> lines = parse(text, pieces);
      ASSERT_GE(lines.size(), 2u);
      std::string joined;
      uint64_t offset = 1000;
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].bytes.size(), max);
        EXPECT_EQ(lines[i].part, i);
        // The last entry of the list is the line "next", so the last part stands just before it;
        // there i + 2 equals the size and more must be false.
        EXPECT_EQ(lines[i].more, i + 2 < lines.size());
        // The later parts hold nothing but v's, yet must carry the kind and name found in the
        // first.
        EXPECT_EQ(lines[i].kind, BodyLineKind::kludge);
        EXPECT_EQ(lines[i].name, "Via");
        EXPECT_EQ(lines[i].offset, offset);
        EXPECT_EQ(lines[i].number, 0u);
        offset += lines[i].bytes.size();
        joined += lines[i].bytes;
      }
      EXPECT_EQ(joined, line) << "length " << length;
      // The division rounds up: max + 1 bytes give 2 * max / max = 2 parts, and "next" makes 3
      // lines.
      EXPECT_EQ(lines.size(), 1 + (length + max - 1) / max) << "length " << length;
      EXPECT_EQ(lines.back().bytes, "next");
      EXPECT_EQ(lines.back().number, 1u);
      EXPECT_EQ(lines.back().offset, 1000 + line.size() + 1);
    }
  }
}

// In UTF-8 the parts of a long line break between characters, whatever the chunking.
TEST(MessageBody, ALongUtf8LineBreaksBetweenCharacters) {
  const size_t max = MessageBodyParser::MAX_LINE;
  for (const std::string& character : {std::string("\xD0\x9D"), std::string("\xE2\x82\xAC"), std::string("\xF0\x9F\x98\x80")}) {
    // The leads shift the characters against max, so that for some of them a cut after exactly max
    // bytes would fall inside a character, whatever MAX_LINE is.
    for (size_t lead : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
      std::string line(lead, 'a');
      while (line.size() < 3 * max) line += character;
      for (const std::vector<size_t>& pieces : {std::vector<size_t>{}, {8191, 1, 8193}, {100, 8000, 3}}) {
        std::vector<Seen> lines = parse(line + "\r", pieces, false, vornex::Charset::utf8);
        std::string joined;
        for (const Seen& part : lines) {
          EXPECT_LE(part.bytes.size(), max);
          // A UTF-8 continuation byte has 10 as its top bits: 0x9D & 0xC0 is 0x80, while 0xD0 &
          // 0xC0 is 0xC0. A part that began with such a byte would have cut a character.
          EXPECT_NE(static_cast<uint8_t>(part.bytes[0]) & 0xC0, 0x80) << "part " << part.part << " lead " << lead;
          joined += part.bytes;
        }
        EXPECT_EQ(joined, line);
      }
    }
  }
  // Other charsets' parts are full.
  EXPECT_EQ(parse(std::string(max + 1, '\xD0') + "\r", {}, false, vornex::Charset::cp866)[0].bytes.size(), max);
}

TEST(MessageBody, AResetStartsAFreshText) {
  MessageBodyParser parser;
  Collect sink;
  parser.feed(0, "AREA:A\rhalf a li", sink);
  // A reset without finish drops the unfinished line, so two lines come out and not three. AREA:
  // counts again because the next line is once more the first of a text, and its offset is that of
  // the new feed.
  parser.reset();
  parser.feed(50, "AREA:B\r", sink);
  parser.finish(sink);
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[1].kind, BodyLineKind::area);
  EXPECT_EQ(sink.lines[1].value, "B");
  EXPECT_EQ(sink.lines[1].offset, 50u);
}

}  // namespace

}  // namespace vornex
