// The rules over texts and headers, and the probable causes of damage, end to end: one small
// packet per rule gives exactly its diagnostic in both views; the real corpus gives only the
// warnings listed here, each with why it is right.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// The text's first byte with the builder's default strings: 58 + 14 + 20 + 6 + 9 + 6.
constexpr uint64_t TEXT = 113;

// From 2:100/1 to 2:200/2, a header that gives no warning.
PacketBuilder sound_header() {
  PacketBuilder b;
  b.two_plus().origZone(2).destZone(2).origNet(100).origNode(1).destNet(200).destNode(2);
  b.year(2026).month(11).header16(8, 20).header16(10, 15).header16(12, 42).header16(14, 7);
  return b;
}

std::string with_text(const std::string& text) {
  Message m;
  m.text = text;
  return sound_header().message(m).end().bytes();
}

// The offset in the file of `what`, which the text holds.
uint64_t at(const std::string& text, const std::string& what) { return TEXT + text.find(what); }

struct Found {
  uint64_t offset;
  std::string code, cause;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.offset << " " << f.code << (f.cause.empty() ? "" : " (" + f.cause + ")");
}

// The diagnostics of --check, without the summary.
std::vector<Found> checked(const std::string& dir, const std::string& path) {
  RunResult r = run_vornex(dir, {"--check", path});
  std::vector<Found> found;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    size_t colon = line.find(':', path.size());
    if (!line.starts_with(path + ":") || colon != path.size()) continue;
    Found f;
    f.offset = std::stoull(line.substr(colon + 1));
    size_t open = line.find(" [");
    size_t close = line.find(']', open);
    f.code = line.substr(open + 2, close - open - 2);
    const std::string cause = " (probable cause: ";
    if (line.compare(close + 1, cause.size(), cause) == 0) f.cause = line.substr(close + 1 + cause.size(), line.size() - close - 2 - cause.size());
    found.push_back(f);
  }
  return found;
}

// The problem objects of --json.
std::vector<Found> json_problems(const std::string& dir, const std::string& path) {
  RunResult r = run_vornex(dir, {"--json", path});
  std::vector<Found> found;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    EXPECT_FALSE(d.HasParseError()) << line;
    if (d.HasParseError() || std::string(d["type"].GetString()) != "problem") continue;
    found.push_back({d["offset"].GetUint64(), d["code"].GetString(), d.HasMember("cause") ? d["cause"].GetString() : ""});
  }
  return found;
}

struct RuleCase {
  const char* what;
  std::string packet;
  std::vector<Found> expected;  // empty: the packet is sound
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

std::vector<RuleCase> rule_cases() {
  const std::string msgid = "\x01MSGID: 2:100/1 12345678\r";
  const std::string repeated = msgid + "\x01REPLY: 2:200/2 00000001\r\x01MSGID: 2:100/1 87654321\rHi\r";
  const std::string area_kludge = "AREA:TEST\r\x01" "AREA:TEST\rHi\r";
  const std::string area_twice = "AREA:TEST\r" + msgid + "AREA:TEST\rHi\r";
  const std::string unsorted = "AREA:T\rHi\r * Origin: x (2:100/1)\rSEEN-BY: 100/1 200/2 150/3\r\x01PATH: 100/1\r";
  const std::string carried = "AREA:T\rHi\rSEEN-BY: 100/1 5\rSEEN-BY: 4\r";
  const std::string twice = "AREA:T\rHi\rSEEN-BY: 100/1 2\rSEEN-BY: 100/2\r";
  const std::string after_path = "AREA:T\rHi\rSEEN-BY: 100/1\r\x01PATH: 100/1\rSEEN-BY: 200/2\r";
  const std::string between = "AREA:T\rHi\rSEEN-BY: 100/1\r\x01PID: x\rSEEN-BY: 200/2\r\x01PATH: 100/1\r";
  const std::string origin = msgid + "Hi\r--- t\r * Origin: Somewhere (2:100/9)\rSEEN-BY: 100/1\r\x01PATH: 100/1\r";
  const std::string undeclared = "Hi\rCaf\x82\r";
  const std::string undeclared_utf8 = "Hi\r\xd0\x9f\xd1\x80\xd0\xb8\r";
  const std::string broken = "\x01" "CHRS: UTF-8 4\rok \xd0\x9f\rbad \xd0x\r";
  const std::string eight_bit_under_ascii = "\x01" "CHRS: ASCII 1\rok\rcaf\xe9\r";
  const std::string level = "\x01" "CHRS: UTF-8 2\rok\r";
  const std::string suspect = "\x01" "CHRS: CP866 2\rHi\r\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r";
  // Texts longer than a chunk (8192 bytes): the last lines and a UTF-8 character across its end.
  std::string filler = "AREA:T\r";
  while (filler.size() < 8192 - 20) filler += "Some text of a line.\r";
  const std::string straddling = filler + "SEEN-BY: 100/1 200/2 150/3\r\nSEEN-BY: 300/1\r\n\x01PATH: 100/1\r\n";
  std::string utf8_filler = "\x01" "CHRS: UTF-8 4\r";
  while (utf8_filler.size() < 8192 - 20) utf8_filler += "\xd0\x9f\xd1\x80\xd0\xb8\r";
  const std::string utf8_across = utf8_filler + std::string(20 - (utf8_filler.size() - (8192 - 20)) - 1, 'x') +
                                  "\xd0\x9f\xd1\x80\xd0\xb8\r";
  return {
      {"seen_by_across_a_chunk_end", with_text(straddling), {{at(straddling, "SEEN-BY: 100"), "seen-by-unsorted", ""}}},
      {"utf8_across_a_chunk_end_is_valid", with_text(utf8_across), {}},
      {"kludge_repeated", with_text(repeated), {{at(repeated, "\x01MSGID: 2:100/1 8"), "kludge-repeated", ""}}},
      {"area_as_a_kludge", with_text(area_kludge), {{at(area_kludge, "\x01" "AREA"), "area-misplaced", ""}}},
      {"area_twice_among_the_leading_lines", with_text(area_twice),
       {{at(area_twice, "AREA:TEST\rHi"), "area-misplaced", ""}}},
      {"area_in_quoted_text_is_fine", with_text("AREA:TEST\rHi\rAREA:OTHER was said\r"), {}},
      {"seen_by_unsorted", with_text(unsorted), {{at(unsorted, "SEEN-BY"), "seen-by-unsorted", ""}}},
      {"seen_by_net_carried_to_the_next_line", with_text(carried),
       {{at(carried, "SEEN-BY: 4"), "seen-by-unsorted", ""}}},
      {"seen_by_twice", with_text(twice), {{at(twice, "SEEN-BY: 100/2"), "seen-by-unsorted", ""}}},
      {"seen_by_sorted_across_lines", with_text("AREA:T\rHi\rSEEN-BY: 100/1 2\rSEEN-BY: 3 200/1\r\x01PATH: 1/1\r"
                                                "\x01PATH: 2/2\r"),
       {}},
      {"seen_by_with_points_is_not_judged", with_text("AREA:T\rHi\rSEEN-BY: 200/1 100/1.5\r"), {}},
      {"seen_by_after_path", with_text(after_path), {{at(after_path, "SEEN-BY: 200/2"), "seen-by-after-path", ""}}},
      {"kludge_between_seen_by_lines", with_text(between), {{at(between, "\x01PID"), "seen-by-after-path", ""}}},
      {"origin_mismatch", with_text(origin), {{at(origin, " * Origin"), "origin-mismatch", ""}}},
      {"origin_domain_and_point_zero_ignored", with_text(msgid + "Hi\r * Origin: x (2:100/1.0@fidonet)\r"), {}},
      {"only_the_last_origin_counts", with_text(msgid + "Hi\r * Origin: x (2:100/9)\r * Origin: y (2:100/1)\r"), {}},
      {"origin_of_an_rfc_host_is_not_compared", with_text(msgid + "Hi\r * Origin: x (mail.example.com)\r"), {}},
      {"charset_undeclared_8_bit", with_text(undeclared), {{at(undeclared, "Caf"), "charset-undeclared", ""}}},
      {"charset_undeclared_utf8", with_text(undeclared_utf8),
       {{at(undeclared_utf8, "\xd0"), "charset-undeclared", ""}}},
      {"codepage_names_a_charset", with_text("\x01" "CODEPAGE: 866\r\x8f\xe0\xa8\xa2\xa5\xe2\r"), {}},
      {"charset_invalid_utf8", with_text(broken), {{at(broken, "bad"), "charset-invalid", ""}}},
      {"charset_invalid_ascii", with_text(eight_bit_under_ascii),
       {{at(eight_bit_under_ascii, "caf"), "charset-invalid", ""}}},
      {"chrs_level", with_text(level), {{TEXT, "chrs-level", ""}}},
      {"chrs_levels_as_given", with_text("\x01" "CHRS: LATIN-1 2\r\x01" "CHARSET: LATIN-1 2\rok\r"), {}},
      {"charset_suspect", with_text(suspect), {{at(suspect, "\xd0"), "charset-suspect", ""}}},
      {"three_utf8_characters_under_cp866_are_chance",
       with_text("\x01" "CHRS: CP866 2\rHi \xd0\x9f\xd1\x80\xd0\xb8\r"), {}},
      {"zone_mismatch", sound_header().qOrigZone(12593).message(Message{}).end().bytes(),
       {{34, "zone-mismatch", ""}}},
      {"destination_zone_mismatch", sound_header().qOrigZone(2).qDestZone(3).message(Message{}).end().bytes(),
       {{36, "zone-mismatch", ""}}},
      {"a_zero_zone_copy_is_no_mismatch", sound_header().qOrigZone(0).qDestZone(0).message(Message{}).end().bytes(),
       {}},
  };
}

// The verdict on one message's SEEN-BY lines is kept for the next with the same lines.
TEST(TextRules, EachMessageWithTheSameFaultHasItsOwnDiagnostic) {
  const std::string unsorted = "AREA:T\rHi\rSEEN-BY: 100/1\rSEEN-BY: 200/2 150/3\r";
  const std::string sorted = "AREA:T\rHi\rSEEN-BY: 100/1\rSEEN-BY: 200/2 250/3\r";
  Message a, b;
  a.text = unsorted;
  b.text = sorted;
  const std::string one = sound_header().message(a).bytes().substr(58);
  TempDir dir;
  dir.write("P.PKT", sound_header().message(a).message(a).message(b).message(a).end().bytes());
  // The sorted text is as long as the unsorted one.
  const uint64_t line = at(unsorted, "SEEN-BY: 200"), step = one.size(), sorted_step = step;
  const std::vector<Found> expected = {{line, "seen-by-unsorted", ""},
                                       {line + step, "seen-by-unsorted", ""},
                                       {line + 2 * step + sorted_step, "seen-by-unsorted", ""}};
  EXPECT_EQ(checked(dir.path(), "P.PKT"), expected);
  EXPECT_EQ(json_problems(dir.path(), "P.PKT"), expected);
}

// The verdict on a text's last lines is kept for the next text that ends with the same bytes;
// the lines before those are still read, and a line there that is no Origin or text line
// makes the whole ending be read again.
TEST(TextRules, ATextThatEndsAsTheOneBeforeIsStillReadToItsOwnLastLines) {
  const std::string ending = "\rSEEN-BY: 100/1\rSEEN-BY: 200/2 150/3\r";
  const std::string first = "AREA:T\rHi\r * Origin: x (2:100/1)" + ending;
  const std::string more_seen_by = "AREA:T\rHi\rSEEN-BY: 300/1" + ending;
  const std::string kludge_between = "AREA:T\rHi\rSEEN-BY: 50/1\r\x01PID: x" + ending;
  const std::vector<std::string> texts = {first, first, more_seen_by, kludge_between, first};
  PacketBuilder b = sound_header();
  std::vector<uint64_t> starts;  // of each text
  uint64_t next = TEXT;
  for (const std::string& text : texts) {
    Message m;
    m.text = text;
    b.message(m);
    starts.push_back(next);
    next += sound_header().message(m).bytes().size() - 58;
  }
  auto where = [&](size_t message, const std::string& what) { return starts[message] + texts[message].find(what); };
  TempDir dir;
  dir.write("P.PKT", b.end().bytes());
  const std::vector<Found> expected = {{where(0, "SEEN-BY: 200"), "seen-by-unsorted", ""},
                                       {where(1, "SEEN-BY: 200"), "seen-by-unsorted", ""},
                                       {where(2, "SEEN-BY: 100"), "seen-by-unsorted", ""},
                                       {where(3, "\x01PID"), "seen-by-after-path", ""},
                                       {where(3, "SEEN-BY: 200"), "seen-by-unsorted", ""},
                                       {where(4, "SEEN-BY: 200"), "seen-by-unsorted", ""}};
  EXPECT_EQ(checked(dir.path(), "P.PKT"), expected);
  EXPECT_EQ(json_problems(dir.path(), "P.PKT"), expected);
}

// The charset decision's scan stops at the CHRS that decides, and the kludge scan passes over
// what it found without a ^A: the kludges after the CHRS, after the text's first line and past
// the first chunk are still found.
TEST(TextRules, KludgesPastWhereTheCharsetDecisionStoppedAreStillChecked) {
  const std::string decided = "\x01" "CHRS: LATIN-1 2\r\x01MSGID: 2:100/1 1234\rHi\r\x01REPLY: 1\r\x01REPLY: 2\r";
  const std::string late = "Hi\r" + std::string(9000, 'x') + "\r\x01MSGID: 2:100/1 1234\r";
  for (const auto& [text, expected] :
       {std::pair{decided, std::vector<Found>{{at(decided, "\x01MSGID"), "msgid-malformed", ""},
                                              {at(decided, "\x01REPLY: 2"), "kludge-repeated", ""}}},
        std::pair{late, std::vector<Found>{{at(late, "\x01MSGID"), "msgid-malformed", ""}}}}) {
    TempDir dir;
    dir.write("P.PKT", with_text(text));
    EXPECT_EQ(checked(dir.path(), "P.PKT"), expected);
  }
}

// The check view is not handed the kludge lines no rule reads, but a problem found before such
// a line still comes out where it did, ahead of those found later in lines before it: here the
// ASCII rule's, in the first chunk's last line, before the last lines' rules run on the next.
TEST(TextRules, AProblemWaitingAtAKludgeNoRuleReadsKeepsItsPlace) {
  const std::string head = "\x01" "CHRS: ASCII 1\r", chunk_end = "Hi\rSEEN-BY: 200/1 100/1\r\x01PID: caf\xe9\r";
  const std::string text = head + std::string(8192 - head.size() - chunk_end.size() - 1, 'x') + "\r" + chunk_end +
                           "SEEN-BY: 300/1\r";
  ASSERT_EQ(text.find("SEEN-BY: 300"), 8192u);
  TempDir dir;
  dir.write("P.PKT", with_text(text));
  const std::vector<Found> expected = {{at(text, "\x01PID"), "charset-invalid", ""},
                                       {at(text, "SEEN-BY: 200"), "seen-by-unsorted", ""},
                                       {at(text, "\x01PID"), "seen-by-after-path", ""}};
  EXPECT_EQ(checked(dir.path(), "P.PKT"), expected);
  EXPECT_EQ(json_problems(dir.path(), "P.PKT"), expected);
}

// The Origin rule compares with the leading MSGID's address at the text's end, which may lie
// chunks after the MSGID: the address is said as the MSGID wrote it.
TEST(TextRules, TheMsgidAddressOfAnOriginMismatchIsSaidChunksLater) {
  const std::string text = "\x01MSGID: 2:100/1@fidonet 12345678\rHi\r" + std::string(9000, 'x') +
                           "\r * Origin: Somewhere (2:100/9)\r";
  TempDir dir;
  dir.write("P.PKT", with_text(text));
  RunResult r = run_vornex(dir.path(), {"--check", "P.PKT"});
  EXPECT_NE(r.out.find("\"2:100/1@fidonet\""), std::string::npos) << r.out;
  EXPECT_EQ(checked(dir.path(), "P.PKT"), (std::vector<Found>{{at(text, " * Origin"), "origin-mismatch", ""}}));
}

// The MSGID rule reads only the serial after an address that the Origin rule has read already:
// the forms around that shortcut are judged as the rule reads them whole.
TEST(TextRules, ALeadingMsgidIsJudgedWholeAroundTheAddressReadForTheOrigin) {
  const struct {
    const char* value;
    bool standard;
  } cases[] = {
      {"2:100/1 12345678", true},   {"2:100/1.0@fidonet 1234abCD", true}, {"2:100/1 1234567g", false},
      {"2:100/1  12345678", false}, {"2:100/1\t12345678", false},          {"2:100/1 12345678 x", false},
      {"2:100/1 123456789", false}, {"2:100/1x 12345678", false},          {"2:100/1 ", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("\x01MSGID: ") + c.value + "\rHi\r * Origin: x (2:100/1)\r";
    TempDir dir;
    dir.write("P.PKT", with_text(text));
    const std::vector<Found> expected =
        c.standard ? std::vector<Found>{} : std::vector<Found>{{TEXT, "msgid-malformed", ""}};
    EXPECT_EQ(checked(dir.path(), "P.PKT"), expected) << c.value;
  }
}

// The check view reads a text's leading kludge lines once, with the AREA and MSGID rules, and
// the line parser goes on where that reading stops: every kludge is judged once, in its place,
// as the JSON view (which parses every line) judges it, wherever the leading block ends.
TEST(TextRules, LeadingKludgesReadWithTheAreaRuleAreJudgedOnceInTheirPlace) {
  const std::string repeats = "\x01MSGID: 2:100/1 12345678\r\x01REPLY: 1\r\x01PID: x\r\x01REPLY: 2\r";
  const std::string long_block = "AREA:T\r\x01MSGID: 2:100/1 12345678\r" + std::string(60, 'A') + "\r";
  std::string across = "AREA:T\r";
  while (across.size() < 8180) across += "\x01PID: " + std::string(40, 'p') + "\r";
  across += "\x01MSGID: 2:100/1 12345678\r\x01MSGID: 2:100/1 12345679\rHi\r";
  // A block whose last line's CR is the first chunk's last byte.
  const std::string head = "AREA:T\r\x01PID: p\r";
  const std::string at_end = head + "\x01REPLY: " + std::string(8192 - head.size() - 9, 'r') + "\r\x01REPLY: 2\rHi\r";
  const std::string texts[] = {
      "AREA:T\r" + repeats + "Hi\r",
      "\x01CHRS: NOSUCH 2\r\x01CHRS: CP866 2\r" + repeats + "Hi\r",
      "AREA:T\r\x01MSGID: 2:100/1 12345678\r\n\n\x01MSGID: 2:100/1 1\rHi\r",
      "\x01MSGID: 2:100/1 12345678\r\x8d\x01MSGID: 2:100/1 1\rHi\r",
      "\x01" "CHRS: LATIN-1 2\r\x01REPLY: 1\r\x8d\x01REPLY: 2\rHi\r",
      "AREA:T\rAREA:U\r\x01REPLY: 1\r\rHi\r\x01REPLY: 2\r",
      "AREA:T\r\x01REPLY: 1\rAREA: x\r\x01REPLY: 2",
      "\n\x01REPLY: 1\r\x01REPLY: 2\r",
      long_block + "\x01MSGID: x\r",
      across,
      at_end,
  };
  for (const std::string& text : texts) {
    TempDir dir;
    dir.write("P.PKT", with_text(text));
    const std::vector<Found> found = checked(dir.path(), "P.PKT");
    EXPECT_FALSE(found.empty()) << testing::PrintToString(text);
    EXPECT_EQ(found, json_problems(dir.path(), "P.PKT")) << testing::PrintToString(text);
  }
  ASSERT_EQ(at_end.find("\x01REPLY: 2"), 8192u);
}

// The check view decides a message's charset from its text's first chunk, the JSON view from the
// look-ahead behind the strings: the same bytes, up to the NUL that ends the text, and so the
// same verdict at the same offset, whatever the strings' lengths and wherever the chunk ends.
TEST(TextRules, TheCharsetIsDecidedFromTheSameBytesInBothViews) {
  const std::string unknown = "\x01" "CHRS: NOSUCH 2";
  const std::string filler = "Hi\r" + std::string(8192 - 3 - 1 - unknown.size(), 'x') + "\r";
  const struct {
    std::string subject, text;
    size_t unknown_said;
  } cases[] = {
      {"Hello", "Hi\r" + unknown, 1},  // ended by the NUL alone
      {std::string(71, 's'), unknown + "\rHi\r", 1},
      {"", "\x01MSGID: 2:100/1 12345678\r" + unknown + "\rHi\r", 1},
      {"Hello", filler + unknown, 0},                 // the first chunk ends inside its line
      {"Hello", filler + unknown + "\rHi\r", 0},    // read by neither: past the first chunk
  };
  for (const auto& c : cases) {
    Message m;
    m.subject = c.subject;
    m.text = c.text;
    TempDir dir;
    dir.write("P.PKT", sound_header().message(m).end().bytes());
    const std::vector<Found> found = checked(dir.path(), "P.PKT");
    EXPECT_EQ(found, json_problems(dir.path(), "P.PKT")) << c.subject.size() << " " << c.text.size();
    EXPECT_EQ(static_cast<size_t>(std::count_if(found.begin(), found.end(), [](const Found& f) { return f.code == "unknown-charset"; })),
              c.unknown_said)
        << c.subject.size() << " " << c.text.size();
  }
}

// The check view reads the charset kludges among the leading lines as it walks them; a CHRS
// the decision reads otherwise (after an LF, past the leading lines, a line the chunk cuts)
// still decides as in the JSON view, which scans the whole chunk.
TEST(TextRules, TheCharsetReadWithTheLeadingLinesIsTheWholeChunksVerdict) {
  const std::string high = "\x8f\xe0\xa8\xa2\xa5\xe2\r";
  const std::string pid = "\x01PID: " + std::string(8192 - 14, 'p') + "\r";
  const struct {
    std::string text, code;
  } cases[] = {
      {"AREA:T\r\x01MSGID: 2:100/1 12345678\r\x01" "CHRS: ASCII 1\r" + high, "charset-invalid"},
      {"\x01PID: x\n\x01" "CHRS: ASCII 1\r\x01" "CHRS: CP866 2\r" + high, "charset-invalid"},
      {"AREA:T\n\x01" "CHRS: ASCII 1\r\x01" "CHRS: CP866 2\r" + high, "charset-invalid"},
      {"\x01" "CHRS: ASCII\n 1\r\x01" "CODEPAGE: 866\r" + high, "charset-invalid"},
      {"\x01PID: x\rHi\r\x01" "CHRS: ASCII 1\r" + high, "charset-invalid"},
      {"\x01" "CHRS: IBMPC 2\r\n\n\x01" "CODEPAGE: ASCII\r" + high, "charset-invalid"},
      {"\x01" "CHRS: IBMPC 2\rHi\r\x01" "CODEPAGE: ASCII\r" + high, "charset-invalid"},
      {"\x01" "CHRS: NOSUCH 2\r\x01" "CODEPAGE: 866\r" + high, "unknown-charset"},
      {"\x01" "CODEPAGE: 437\r\x01" "CHRS: NOSUCH 2\r" + high, "unknown-charset"},
      {"\x01PID: x\r" + high + "\x01" "CHRS: ASCII 1", "charset-invalid"},  // ended by the NUL alone
      {pid + "\x01" "CHRS: ASCII 1\r" + high, "charset-undeclared"},  // the first chunk cuts it
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("P.PKT", with_text(c.text));
    const std::vector<Found> found = checked(dir.path(), "P.PKT");
    EXPECT_EQ(found, json_problems(dir.path(), "P.PKT")) << testing::PrintToString(c.text);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.code == c.code; }))
        << testing::PrintToString(c.text) << " " << testing::PrintToString(found);
  }
}

class TextRules : public testing::TestWithParam<RuleCase> {};

TEST_P(TextRules, GiveExactlyTheirDiagnosticInBothViews) {
  TempDir dir;
  dir.write("P.PKT", GetParam().packet);
  EXPECT_EQ(checked(dir.path(), "P.PKT"), GetParam().expected);
  EXPECT_EQ(json_problems(dir.path(), "P.PKT"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, TextRules, testing::ValuesIn(rule_cases()),
                         [](const testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.what); });

struct CauseCase {
  const char* what;
  std::string packet;
  Found expected;  // the problem that carries the cause; others may come with it
};

void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.what; }

std::vector<CauseCase> cause_cases() {
  Message plain;
  std::string sound = sound_header().message(plain).end().bytes();
  Message nul_inside;
  nul_inside.text = std::string("Hi\0there, more text\r", 20);
  Message long_to;
  long_to.to = std::string(40, 'T');
  Message fmpt;
  fmpt.text = "\x01" "FMPT 5\rHi\r";
  Message long_text;
  long_text.text = std::string(5000, 'x');
  std::string cut = sound_header().message(long_text).end().bytes().substr(0, 4096);
  Message damaged;
  damaged.destNode = 3;
  std::string flipped = sound_header().message(plain).message(damaged).message(plain).message(plain).end().bytes();
  const size_t second = flipped.find(std::string("\x02\x00\x01\x00\x03\x00", 6));
  flipped[second] = '\x03';
  // The resync finds 0 in the destination net's high byte and the attribute's low one.
  const size_t terminator = second + 9;
  const std::string flipped_tail = std::to_string(flipped.size() - (terminator + 2));
  return {
      {"nul_inside_a_text", sound_header().message(nul_inside).message(plain).end().bytes(),
       {TEXT + 3, "resync", "a NUL inside the text ended it 18 bytes early"}},
      {"two_packets_joined", sound + sound,
       {sound.size(), "trailing-bytes",
        "a second packet header follows the terminator: two packets joined into one file, the second with 1 whole "
        "message"}},
      {"string_overran_its_field", sound_header().message(long_to).end().bytes(),
       {92, "unterminated-string",
        "the addressee is 40 characters long, 5 more than its 36-byte field holds with its NUL: what follows is read "
        "shifted"}},
      // The shifted text ends at the subject's NUL: the resync over the real text is no early NUL.
      {"string_overran_its_field_before_another_message", sound_header().message(long_to).message(plain).end().bytes(),
       {92, "unterminated-string",
        "the addressee is 40 characters long, 5 more than its 36-byte field holds with its NUL: what follows is read "
        "shifted"}},
      {"month_12", PacketBuilder(sound_header()).month(12).message(plain).end().bytes(),
       {4, "packet-date", "the month written 1-12, 12 for December, where the header counts 0-11"}},
      {"point_net_without_a_point",
       PacketBuilder(sound_header()).origNet(0xFFFF).auxNet(100).message(fmpt).end().bytes(),
       {TEXT, "fmpt-mismatch", "the header's origNet is 0xFFFF, which marks a point's packet, but its point number is 0"}},
      {"cut_at_a_block_size", cut,
       {4096, "premature-end", "the file ends at 4096 bytes, a multiple of 4096: a copy or a transfer cut at a block's end"}},
      {"terminator_found_inside_a_damaged_message", flipped,
       {terminator + 2, "trailing-bytes",
        "a resync found the terminator inside a damaged message: the " + flipped_tail +
            " bytes after it hold 2 whole messages"}},
  };
}

class DamageCauses : public testing::TestWithParam<CauseCase> {};

TEST_P(DamageCauses, AreSaidWithTheirProblemInBothViews) {
  TempDir dir;
  dir.write("P.PKT", GetParam().packet);
  for (const std::vector<Found>& found : {checked(dir.path(), "P.PKT"), json_problems(dir.path(), "P.PKT")}) {
    bool seen = false;
    for (const Found& f : found) {
      if (f == GetParam().expected) seen = true;
      // Only the problem at fault carries a cause.
      else EXPECT_EQ(f.cause, "") << f;
    }
    EXPECT_TRUE(seen) << testing::PrintToString(found);
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, DamageCauses, testing::ValuesIn(cause_cases()),
                         [](const testing::TestParamInfo<CauseCase>& param) { return std::string(param.param.what); });

TEST(DamageCauses, AreNotSaidWhereTheBytesShowNone) {
  TempDir dir;
  Message plain;
  // A cut at 4096 between two messages, a trailer of junk, a resync over binary bytes.
  std::string two = sound_header().message(plain).message(plain).end().bytes();
  std::string padded = sound_header().message(plain).bytes();
  padded += std::string(4096 - padded.size(), '\0');
  dir.write("JUNK.PKT", two + "junk after it");
  dir.write("BINARY.PKT", sound_header().message(plain).raw(std::string("\x05\x00\xff\x00", 4)).message(plain).end().bytes());
  dir.write("CUT.PKT", sound_header().message(plain).bytes() + std::string("\x02", 1));
  for (const char* name : {"JUNK.PKT", "BINARY.PKT", "CUT.PKT"}) {
    std::vector<Found> found = checked(dir.path(), name);
    EXPECT_FALSE(found.empty()) << name;
    for (const Found& f : found) EXPECT_EQ(f.cause, "") << name << " " << f;
  }
}

// The new rules' warnings on the real corpus, each with why it is right. Every other packet of
// it gives none of them, and no file a cause: they are sound.
TEST(TextRulesCorpus, WarnOnlyWhereRealTrafficIsAtFault) {
  const std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  struct Listed {
    const char* file;
    const char* code;
    std::vector<uint64_t> offsets;
  };
  const Listed listed[] = {
      // Russian echomail in CP866 ("Kompyuterra" in Cyrillic as its first line) with no
      // CHRS or CODEPAGE kludge: a reader cannot know the charset.
      {"f4j_BFD49B48.PKT", "charset-undeclared",
       {273, 6311, 9669, 13417, 17106, 20816, 23159, 27874, 30929, 33215, 35712, 39153, 43899, 46158}},
      {"f4j_C06181A1.PKT", "charset-undeclared", {270, 8813}},
      // CP866 Russian again, undeclared.
      {"ifmail_pkt.pkt", "charset-undeclared", {225}},
      {"ykfg_ftn2rfc-test009-input.pkt", "charset-undeclared", {228, 802, 1756, 2363, 2970, 3518, 4235}},
      // German echomail with CP437 letters ("diff\x82rence", "hei\xe1t", "gel\x94scht", "h\x84ngt"),
      // Latin-1 ones ("T\xfcren", "verf\xfcgbar") and a 0xFF in a tear line, none of them declared.
      {"ofg_01168917.PKT", "charset-undeclared", {2047, 3563, 5447, 32090}},
      {"ofg_01173858.PKT", "charset-undeclared", {21938, 56083, 67155, 74092}},
      {"ofg_t-gw-nomsgid.pkt", "charset-undeclared", {392, 2159}},
      // "CHRS: ASCII 2": ASCII is a 7-bit set, level 1.
      {"ofg_t-gw-nomsgid.pkt", "chrs-level", {3776}},
      // "SEEN-BY: 2499/1 2451/1 ...": net 2451 after net 2499, a circular route's test packet.
      {"ofg_circular.pkt", "seen-by-unsorted", {420}},
  };
  const std::string codes =
      " kludge-repeated area-misplaced seen-by-unsorted seen-by-after-path origin-mismatch charset-undeclared"
      " charset-invalid chrs-level charset-suspect zone-mismatch ";
  std::vector<std::string> expected, found;
  for (const Listed& l : listed) {
    for (uint64_t offset : l.offsets) expected.push_back(std::string(l.file) + ":" + std::to_string(offset) + " " + l.code);
  }
  RunResult r = run_vornex(corpus + "/real", {"--check", "."});
  EXPECT_EQ(r.out.find(": error: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(probable cause: "), std::string::npos) << r.out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    size_t open = line.rfind(" [");
    if (open == std::string::npos) continue;
    std::string code = line.substr(open + 2, line.find(']', open) - open - 2);
    if (codes.find(" " + code + " ") == std::string::npos) continue;
    std::string where = line.substr(2, line.find(": ") - 2);  // without "./"
    found.push_back(where + " " + code);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

}  // namespace

}  // namespace vornex
