// Message charsets: the decision order, the iconv tables against Python's codecs, the decoder.
#include "packet/charset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

using vornex::Charset;
using vornex::CharsetSource;
using vornex::UnitKind;

// --- the decision ---

struct DecisionCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string text;
  Charset expected;
  CharsetSource source;
  // The identifier that the decision should report as not known, or empty if there is none to
  // report.
  std::string unknown;
  // Has a default so that only the row that tests another fallback needs to give one.
  Charset fallback = Charset::cp437;
};

// GoogleTest finds this by the argument's type and prints the name in its messages in place of the
// struct's raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, FollowsChrsThenCodepageThenFallback) {
  const DecisionCase& c = GetParam();
  vornex::CharsetDecision d = vornex::decide_charset(c.text, c.fallback);
  // The charsets are compared by name so that a failure shows "CP866" and not a number.
  EXPECT_EQ(vornex::charset_name(d.charset), vornex::charset_name(c.expected));
  EXPECT_EQ(d.source, c.source);
  EXPECT_EQ(d.unknown, c.unknown);
}

// A kludge line: ^A, the line, CR.
std::string k(const std::string& line) { return "\x01" + line + "\r"; }

// The rows fix the order of precedence. The first CHRS or CHARSET wins wherever a CODEPAGE stands,
// except that IBMPC gives way to a known CODEPAGE. An unknown CHRS passes to the CODEPAGE and then
// to the fallback, and its name is reported even if the CODEPAGE decides. A CODEPAGE that was not
// needed is not reported. The strings built with a length, 4 and 15, count the NUL at their end,
// which a plain literal would drop.
const DecisionCase DECISIONS[] = {
    {"NoKludgeFallsBackToCp437", "Hello\r", Charset::cp437, CharsetSource::fallback, ""},
    {"NoKludgeTakesTheGivenFallback", "Hello\r", Charset::cp866, CharsetSource::fallback, "",
     Charset::cp866},
    {"Chrs", k("CHRS: CP866 2") + "Hi\r", Charset::cp866, CharsetSource::chrs, ""},
    {"ChrsWithoutLevel", k("CHRS: LATIN-1"), Charset::latin1, CharsetSource::chrs, ""},
    {"ChrsIdentifierInAnyCase", k("CHRS: koi8-r 2"), Charset::koi8r, CharsetSource::chrs, ""},
    {"CharsetCountsAsChrs", k("CHARSET: LATIN-1 2"), Charset::latin1, CharsetSource::chrs, ""},
    {"ChrsAfterAreaLine", "AREA:RU.FIDO\r" + k("MSGID: 2:5020/1 12345678") + k("CHRS: CP866 2"),
     Charset::cp866, CharsetSource::chrs, ""},
    {"ChrsBeatsAnEarlierCodepage", k("CODEPAGE: 850") + k("CHRS: KOI8-U 2"), Charset::koi8u,
     CharsetSource::chrs, ""},
    {"FirstChrsWins", k("CHRS: CP850 2") + k("CHRS: CP866 2"), Charset::cp850,
     CharsetSource::chrs, ""},
    {"CodepageAlone", k("CODEPAGE: 866"), Charset::cp866, CharsetSource::codepage, ""},
    {"CodepageNamingAnIdentifier", k("CODEPAGE: CP1251"), Charset::cp1251,
     CharsetSource::codepage, ""},
    {"IbmpcAloneIsCp437", k("CHRS: IBMPC 2"), Charset::cp437, CharsetSource::chrs, ""},
    {"IbmpcRefinedByCodepage", k("CHRS: IBMPC 2") + k("CODEPAGE: 866"), Charset::cp866,
     CharsetSource::codepage, ""},
    {"IbmpcWithUnknownCodepage", k("CHRS: IBMPC 2") + k("CODEPAGE: 1257"), Charset::cp437,
     CharsetSource::chrs, "1257"},
    {"UnknownChrsFallsBackAndIsNamed", k("CHRS: FIDO7 2"), Charset::cp437,
     CharsetSource::fallback, "FIDO7"},
    {"UnknownChrsPassesToCodepage", k("CHRS: FIDO7 2") + k("CODEPAGE: 866"), Charset::cp866,
     CharsetSource::codepage, "FIDO7"},
    {"UnknownCodepageIsNamed", k("CODEPAGE: 737"), Charset::cp437, CharsetSource::fallback, "737"},
    {"UnusedCodepageIsNotNamed", k("CHRS: CP866 2") + k("CODEPAGE: 737"), Charset::cp866,
     CharsetSource::chrs, ""},
    {"ObsoleteFidoName", k("CHRS: +7_FIDO 2"), Charset::cp866, CharsetSource::chrs, ""},
    {"ObsoleteAlt", k("CHRS: ALT 2"), Charset::cp866, CharsetSource::chrs, ""},
    {"ObsoleteMac", k("CHRS: MAC 2"), Charset::cp10000, CharsetSource::chrs, ""},
    {"NationalSevenBitSetIsAscii", k("CHRS: GERMAN 1"), Charset::ascii, CharsetSource::chrs, ""},
    {"Utf8", k("CHRS: UTF-8 4"), Charset::utf8, CharsetSource::chrs, ""},
    {"LinesEndingCrLf", "AREA:X\r\n\x01" "CHRS: CP1252 2\r\n", Charset::cp1252,
     CharsetSource::chrs, ""},
    {"KludgeInsideALineIsNotOne", "see " + k("CHRS: CP866 2"), Charset::cp437,
     CharsetSource::fallback, ""},
    {"KludgeAfterTheTextsNulIsNotRead", std::string("Hi\r", 4) + k("CHRS: CP866 2"),
     Charset::cp437, CharsetSource::fallback, ""},
    {"LastLineEndedByTheTextsNul", std::string("\x01" "CHRS: CP866 2", 15), Charset::cp866,
     CharsetSource::chrs, ""},
    {"LineCutByTheLookAheadsEndIsNotRead", "\x01" "CHRS: CP8", Charset::cp437,
     CharsetSource::fallback, ""},
    {"EmptyChrsValueIsNoKludge", k("CHRS: ") + k("CODEPAGE: 850"), Charset::cp850,
     CharsetSource::codepage, ""},
};

// The third argument takes each test's name from its row, as in
// "Charset/Decision.FollowsChrsThenCodepageThenFallback/Utf8", in place of a running number.
INSTANTIATE_TEST_SUITE_P(Charset, Decision, ::testing::ValuesIn(DECISIONS),
                         [](const auto& p) { return std::string(p.param.name); });

// The bytes after the first message's fixed part, to the packet's end, as the decoder's
// look-ahead would hold them.
std::string lookahead_of(const PacketBuilder& packet) { return packet.bytes().substr(58 + 14); }

// The kludge is 16 bytes long with its ^A and CR, a length that ReadsTheFirstTextChunkAndNoMore
// counts on.
std::string with_chrs(const std::string& text) { return k("CHRS: KOI8-R 2") + text; }

TEST(MessageDecision, PassesOverTheStringsAsTheDecoderReadsThem) {
  Message m;
  m.text = with_chrs("Hi\r");
  EXPECT_EQ(vornex::decide_message_charset(lookahead_of(PacketBuilder().message(m).end())).charset,
            Charset::koi8r);

  // With its NUL this fills the subject's width of 72 exactly.
  m.subject = std::string(71, 'S');  // the longest string that ends in its NUL
  EXPECT_EQ(vornex::decide_message_charset(lookahead_of(PacketBuilder().message(m).end())).charset,
            Charset::koi8r);

  // Without a NUL in its width a string is cut: the byte at its width's end is passed over and
  // the next field starts after it.
  PacketBuilder grunged;
  // The 36 bytes of T fill the width of the to field with no NUL. A scan that looked for the NUL
  // regardless of the width would swallow the from field too, and every field after it would be
  // taken for the wrong one.
  grunged.message_head(m).cstring(m.date).raw(std::string(36, 'T')).cstring(m.from);
  // The same for the subject: the text starts right after its 72 bytes, and its CHRS is found only
  // if the subject stopped at its width.
  grunged.raw(std::string(72, 'S')).cstring(with_chrs("Hi\r")).end();
  EXPECT_EQ(vornex::decide_message_charset(lookahead_of(grunged)).charset, Charset::koi8r);

  // A short date still ends at its NUL.
  m.date = "1 Jan 92";
  m.subject = "Hello";
  EXPECT_EQ(vornex::decide_message_charset(lookahead_of(PacketBuilder().message(m).end())).charset,
            Charset::koi8r);
}

TEST(MessageDecision, ReadsOnlyTheTextOfItsOwnMessage) {
  Message plain;
  Message named;
  named.text = with_chrs("Hi\r");
  // The look-ahead holds both messages, and the CHRS in it belongs to the second. The first must
  // not take it over.
  vornex::CharsetDecision first = vornex::decide_message_charset(
      lookahead_of(PacketBuilder().message(plain).message(named).end()));
  EXPECT_EQ(first.source, CharsetSource::fallback);

  Message in_subject;
  // The subject looks just like a kludge, but kludges count only in the text.
  in_subject.subject = "\x01" "CHRS: KOI8-R 2";
  EXPECT_EQ(vornex::decide_message_charset(lookahead_of(PacketBuilder().message(in_subject).end()))
                .source,
            CharsetSource::fallback);

  // A look-ahead that ends in the strings or in the kludge line decides nothing.
  std::string cut = lookahead_of(PacketBuilder().message(named).end());
  // The strings before the text hold no CR, so the first one found is the one that ends the kludge
  // line.
  size_t kludge_end = cut.find('\r') + 1;
  // Tries every length from nothing up to the whole kludge line. Until the CR is there the
  // fallback stands, because a cut identifier could be taken for another one.
  for (size_t size = 0; size <= kludge_end; ++size) {
    vornex::CharsetDecision d = vornex::decide_message_charset(cut.substr(0, size), Charset::cp850);
    EXPECT_EQ(d.charset, size < kludge_end ? Charset::cp850 : Charset::koi8r) << size;
    // A half-read identifier must not be reported as unknown either.
    EXPECT_EQ(d.unknown, "") << size;
  }
}

// The kludges are read from the text's first 8192 bytes however short the strings are.
TEST(MessageDecision, ReadsTheFirstTextChunkAndNoMore) {
  // The kludge starts this many bytes into the text. With its 16 bytes, a start at 8176 ends
  // exactly at 8192 and is read, while one at 8177 ends a byte too late and is not.
  for (size_t before : {size_t{8192} - 16, size_t{8192} - 15, size_t{8192}, size_t{8192} + 100}) {
    Message m;
    // Empty strings bring the text as far forward in the look-ahead as they can. A limit counted
    // with room for full-width strings would then let in more than 8192 bytes of text.
    m.to = m.from = m.subject = "";
    m.text = std::string(before - 1, 'x') + "\r" + with_chrs("Hi\r");
    bool whole = before + 16 <= 8192;  // the kludge and its CR within the chunk
    EXPECT_EQ(vornex::decide_message_charset(lookahead_of(PacketBuilder().message(m).end())).charset,
              whole ? Charset::koi8r : Charset::cp437)
        << before;
  }
}

TEST(CharsetNames, EveryCharsetIsFoundByItsOwnNameAndUnknownNamesAreNot) {
  // Counts through the enum's values, which must run from 0 without gaps for the cast to be valid.
  for (size_t c = 0; c < vornex::CHARSET_COUNT; ++c) {
    auto charset = static_cast<Charset>(c);
    EXPECT_EQ(vornex::find_charset(vornex::charset_name(charset)), charset) << c;
  }
  EXPECT_EQ(vornex::find_charset("latin-9"), Charset::latin9);
  EXPECT_EQ(vornex::find_charset("IbmPc"), Charset::cp437);
  // Near misses. The name has to match as a whole apart from case: a missing hyphen or a trailing
  // space makes it unknown.
  for (const char* name : {"", "CP1257", "LATIN1", "UTF8", "CP866 ", "FIDO7"})
    EXPECT_EQ(vornex::find_charset(name), std::nullopt) << name;
}

// --- the tables ---

// Python's codec for each 8-bit charset; CP848 has none.
const std::map<Charset, std::string> PYTHON_CODECS = {
    {Charset::cp437, "cp437"},      {Charset::cp850, "cp850"},
    {Charset::cp852, "cp852"},      {Charset::cp866, "cp866"},
    {Charset::cp1250, "cp1250"},    {Charset::cp1251, "cp1251"},
    {Charset::cp1252, "cp1252"},    {Charset::cp10000, "mac_roman"},
    {Charset::latin1, "latin_1"},   {Charset::latin2, "iso8859_2"},
    {Charset::latin5, "iso8859_9"}, {Charset::latin9, "iso8859_15"},
    {Charset::koi8r, "koi8_r"},     {Charset::koi8u, "koi8_u"},
};

// Where glibc and Python disagree, and what glibc says: MACINTOSH keeps Greek delta U+0394 where
// mac_roman has the increment sign U+2206, and puts the Apple logo at private-use U+E01E, not
// U+F8FF.
struct KnownDifference {
  Charset charset;
  // The byte in the charset for which the two tables differ.
  uint8_t byte;
  // The code point that takes the place of Python's in the comparison.
  char32_t glibc;
};
const KnownDifference KNOWN_DIFFERENCES[] = {
    {Charset::cp10000, 0xC6, 0x0394},
    {Charset::cp10000, 0xF0, 0xE01E},
};

// The shell's own lookup exits with 0 if the command exists. Its output is discarded to keep the
// test log clean.
bool python_available() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

// What a python3 script prints; the script holds no single quote.
std::string python_output(const std::string& script, const std::string& arguments = "") {
  std::string command = "python3 -c '" + script + "' " + arguments;
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // A script that fails is reported here, but what it printed before is still returned.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

// Each codec's 256 code points from python3, -1 where it decodes none.
std::map<std::string, std::vector<long>> python_tables() {
  std::string codecs;
  // The space in front separates the names on the command line.
  for (const auto& [charset, codec] : PYTHON_CODECS) codecs += " " + codec;
  std::istringstream lines(
      python_output("import sys\n"
                    "for name in sys.argv[1:]:\n"
                    "  row = []\n"
                    "  for b in range(256):\n"
                    "    try: row.append(str(ord(bytes([b]).decode(name))))\n"
                    "    except UnicodeDecodeError: row.append(\"-1\")\n"
                    "  print(name, \" \".join(row))\n",
                    codecs));
  std::map<std::string, std::vector<long>> tables;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::vector<long>& row = tables[name];
    // Stops at the end of the line or at the first word that is no number, so a damaged row comes
    // out short and fails the caller's check for 256 entries.
    for (long v; words >> v;) row.push_back(v);
  }
  return tables;
}

TEST(CharsetTables, EveryEightBitTableAgreesWithPythonsCodecs) {
  if (!python_available()) GTEST_SKIP() << "python3 is not available to give the reference tables";
  std::map<std::string, std::vector<long>> python = python_tables();
  vornex::CharsetTables tables;
  for (size_t c = 0; c < vornex::CHARSET_COUNT; ++c) {
    auto charset = static_cast<Charset>(c);
    // Checked for all charsets, including those Python is not asked about, before any table is
    // compared.
    ASSERT_TRUE(tables.available(charset)) << "iconv lacks " << vornex::charset_name(charset);
  }
  for (const auto& [charset, codec] : PYTHON_CODECS) {
    const std::vector<long>& expected = python[codec];
    // A codec missing from the output gives an empty row here, and the assertion stops the test
    // before the row is indexed.
    ASSERT_EQ(expected.size(), 256u) << codec;
    const vornex::CharsetTables::Table& table = tables.table(charset);
    for (int b = 0; b < 256; ++b) {
      long want = expected[b];
      // Replaces Python's value where glibc is known to differ. For CP10000 byte 0xC6 the wanted
      // value becomes U+0394.
      for (const KnownDifference& k : KNOWN_DIFFERENCES)
        if (k.charset == charset && k.byte == b) want = k.glibc;
      SCOPED_TRACE(codec + " byte " + std::to_string(b));
      if (want < 0) {
        EXPECT_EQ(table[b].kind, UnitKind::invalid);
        // An invalid byte keeps its own value as the code point, so nothing of the text is lost.
        // CP1252 byte 0x81 is such a case.
        EXPECT_EQ(table[b].code_point, static_cast<char32_t>(b));
        continue;
      }
      EXPECT_EQ(table[b].code_point, static_cast<char32_t>(want));
      // Controls are judged by the code point and not by the byte: U+0000 to U+001F and U+007F to
      // U+009F. So 0x85 is a control in LATIN-1, but a character in CP1252, where it gives U+2026.
      bool control = want < 0x20 || (want >= 0x7F && want <= 0x9F);
      EXPECT_EQ(table[b].kind, control ? UnitKind::control : UnitKind::code_point);
    }
  }
}

// Python has no CP848: it is CP866 with the Ukrainian letters at 0xF2-0xF9.
TEST(CharsetTables, Cp848IsCp866WithUkrainianLetters) {
  vornex::CharsetTables tables;
  const auto& cp848 = tables.table(Charset::cp848);
  const auto& cp866 = tables.table(Charset::cp866);
  const char32_t ukrainian[] = {0x0490, 0x0491, 0x0404, 0x0454, 0x0406, 0x0456, 0x0407, 0x0457};
  for (int b = 0; b < 256; ++b) {
    // The list is indexed from 0xF2, so byte 0xF4 takes its third entry, U+0404. Bytes outside the
    // range must equal those of CP866.
    char32_t want = b >= 0xF2 && b <= 0xF9 ? ukrainian[b - 0xF2] : cp866[b].code_point;
    EXPECT_EQ(cp848[b].code_point, want) << b;
    // The kinds are the same for all 256 bytes, as the replaced ones are characters in both
    // charsets.
    EXPECT_EQ(cp848[b].kind, cp866[b].kind) << b;
  }
}

TEST(CharsetTables, AsciiAndUtf8TablesHoldOnlySevenBitBytes) {
  vornex::CharsetTables tables;
  // For UTF-8 a table of single bytes can settle only the ASCII half. Bytes from 0x80 up are
  // invalid on their own here, and the decoder has to join them into sequences.
  for (Charset c : {Charset::ascii, Charset::utf8}) {
    const auto& t = tables.table(c);
    EXPECT_EQ(t['A'].kind, UnitKind::code_point);
    EXPECT_EQ(t['A'].code_point, U'A');
    EXPECT_EQ(t[0x0D].kind, UnitKind::control);
    EXPECT_EQ(t[0x7F].kind, UnitKind::control);
    EXPECT_EQ(t[0x80].kind, UnitKind::invalid);
    EXPECT_EQ(t[0xFF].kind, UnitKind::invalid);
  }
}

// --- the decoder ---

std::vector<vornex::TextUnit> decode(Charset charset, const std::vector<std::string>& chunks) {
  // Static, so that the tables are built once and outlive each decoder. The comparisons with every
  // cut call this function many thousands of times.
  static const vornex::CharsetTables tables;
  vornex::TextDecoder decoder(tables, charset);
  std::vector<vornex::TextUnit> units;
  vornex::TextUnit unit;
  for (const std::string& chunk : chunks) {
    decoder.feed(chunk);
    while (decoder.next(unit)) units.push_back(unit);
  }
  decoder.end_of_text();
  while (decoder.next(unit)) units.push_back(unit);
  return units;
}

// Units as text: "U+0041" for a character, "C+000D" for a control, "!C3" for an invalid byte.
std::string describe(const std::vector<vornex::TextUnit>& units) {
  std::string out;
  char buffer[16];
  for (const vornex::TextUnit& u : units) {
    if (!out.empty()) out += ' ';
    if (u.kind == UnitKind::invalid) {
      // An invalid unit is shown by its raw byte, whatever its code point says.
      std::snprintf(buffer, sizeof buffer, "!%02X", u.bytes[0]);
    } else {
      // At least four digits are printed and more if needed, so U+1F600 has five and the longest
      // unit, "U+10FFFF", fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%c+%04X", u.kind == UnitKind::control ? 'C' : 'U',
                    static_cast<unsigned>(u.code_point));
    }
    out += buffer;
  }
  return out;
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  // What describe() should give for the bytes.
  std::string units;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesEachByteOfABrokenSequenceAsInvalid) {
  EXPECT_EQ(describe(decode(Charset::utf8, {GetParam().bytes})), GetParam().units);
}

// The rows cover the ways a sequence can break. In E2 E2 82 AC the first E2 is invalid alone, and
// the second starts a whole sequence, U+20AC. C0 AF and E0 80 AF are longer than their character
// needs, ED A0 80 would be a surrogate, and F4 90 lies above U+10FFFF. All their bytes come out as
// invalid one by one, and none is dropped or merged.
const Utf8Case UTF8_CASES[] = {
    {"EveryLength", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "U+0041 U+00E9 U+20AC U+1F600"},
    {"ControlBytes", "\x01\r\x7F", "C+0001 C+000D C+007F"},
    {"C1CodePointIsAControl", "\xC2\x85\xC2\x9F\xC2\xA0", "C+0085 C+009F U+00A0"},
    {"StrayContinuationBytes",
     "\x80\xBF"
     "A",
     "!80 !BF U+0041"},
    {"SequenceCutByAnAsciiByte",
     "\xE2\x82"
     "A",
     "!E2 !82 U+0041"},
    {"SequenceCutByANewLead", "\xE2\xE2\x82\xAC", "!E2 U+20AC"},
    {"SequenceCutByTheTextsEnd", "A\xF0\x9F\x98", "U+0041 !F0 !9F !98"},
    {"OverlongForms", "\xC0\xAF\xE0\x80\xAF", "!C0 !AF !E0 !80 !AF"},
    {"Surrogate", "\xED\xA0\x80", "!ED !A0 !80"},
    {"AboveU10FFFF", "\xF4\x90\x80\x80\xF5\x80", "!F4 !90 !80 !80 !F5 !80"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", "U+10FFFF"},
    {"LatinOneBytesAreNotUtf8", "Caf\xE9!", "U+0043 U+0061 U+0066 !E9 U+0021"},
};

INSTANTIATE_TEST_SUITE_P(Charset, Utf8Decoding, ::testing::ValuesIn(UTF8_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TextDecoder, Utf8SplitAtEveryPositionDecodesAsWhole) {
  // Sequences of two, three and four bytes, then one broken by the x, a C1 control, and one cut
  // off by the text's end. A cut can fall inside any of them.
  const std::string text = k("CHRS: UTF-8 4") + "\xD0\x9F\xD1\x80\xE2\x82\xAC\xF0\x9F\x98\x80"
                           "\xE2\x82" "x\xC2\x85\xF0\x9F\x98";
  const std::string whole = describe(decode(Charset::utf8, {text}));
  // The cuts at 0 and at the text's size leave one chunk empty.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(describe(decode(Charset::utf8, {text.substr(0, cut), text.substr(cut)})), whole)
        << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  // One byte per chunk makes the decoder carry a four-byte sequence over three chunk ends.
  for (char c : text) bytes.emplace_back(1, c);
  EXPECT_EQ(describe(decode(Charset::utf8, bytes)), whole);
  // The kludge line takes 15 bytes, so a cut at 16 falls between D0 and 9F. The empty chunk there
  // must not make the decoder give up the byte it carries.
  EXPECT_EQ(describe(decode(Charset::utf8, {"", text.substr(0, 16), "", text.substr(16)})), whole);
}

// Python's "surrogateescape" turns each byte of a broken sequence into U+DC80-U+DCFF on its own,
// as the decoder gives each one as invalid: every string of two bytes, and longer ones built
// around the edges of the valid ranges, cut at every position.
TEST(TextDecoder, Utf8AgreesWithPythonOnEveryShortSequence) {
  if (!python_available()) GTEST_SKIP() << "python3 is not available to give the reference";
  std::istringstream lines(python_output(
      "edges = [0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF]\n"
      "texts = [bytes([a, b]) for a in range(256) for b in range(256)]\n"
      "texts += [bytes([a, b, c]) for a in range(0xC0, 256) for b in edges for c in edges]\n"
      "texts += [bytes([a, b, c, d]) for a in range(0xF0, 0xF8) for b in edges for c in edges\n"
      "          for d in edges]\n"
      "for t in texts:\n"
      "  print(t.hex(), \" \".join(\"%X\" % ord(c) for c in t.decode(\"utf-8\", "
      "\"surrogateescape\")))\n"));
  size_t checked = 0;
  for (std::string line; std::getline(lines, line); ++checked) {
    // Each line holds the bytes in hex, a space, then the code points Python decoded.
    size_t space = line.find(' ');
    std::string text;
    // Turns each pair of hex digits before the space back into one byte.
    for (size_t i = 0; i + 1 < space; i += 2)
      text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      std::string got;
      for (const vornex::TextUnit& u :
           decode(Charset::utf8, {text.substr(0, cut), text.substr(cut)})) {
        char buffer[16];
        // Puts an invalid byte in Python's form, so that 0xE9 becomes U+DCE9. This cannot be mixed
        // up with a decoded character, as UTF-8 allows no surrogates.
        unsigned cp = u.kind == UnitKind::invalid ? 0xDC00 + u.bytes[0] : u.code_point;
        std::snprintf(buffer, sizeof buffer, got.empty() ? "%X" : " %X", cp);
        got += buffer;
      }
      ASSERT_EQ(got, line.substr(space + 1)) << line << " cut at " << cut;
    }
  }
  // All pairs of bytes, 64 leads with 13 × 13 edges, and 8 leads with 13 × 13 × 13 edges: 93928
  // lines. Without the count, output that is empty or cut short would pass.
  EXPECT_EQ(checked, 65536u + 64 * 169 + 8 * 2197);
}

TEST(TextDecoder, ACarriedSequenceKeepsAllItsBytes) {
  std::vector<vornex::TextUnit> units = decode(Charset::utf8, {"\xF0\x9F", "\x98\x80"});
  ASSERT_EQ(units.size(), 1u);
  // The first two bytes came in a chunk already used up, so the unit has to hold all four itself
  // and not just those of the last chunk.
  EXPECT_EQ(units[0].raw(), "\xF0\x9F\x98\x80");
}

TEST(TextDecoder, EightBitCharsetsGiveOneUnitPerByte) {
  EXPECT_EQ(describe(decode(Charset::cp866, {"\x8F\xE0\xA8\xA2\xA5\xE2\r"})),
            "U+041F U+0440 U+0438 U+0432 U+0435 U+0442 C+000D");
  EXPECT_EQ(describe(decode(Charset::cp437, {"Caf\x82\x85\x7F"})),
            "U+0043 U+0061 U+0066 U+00E9 U+00E0 C+007F");
  // LATIN-1 0x85 decodes to C1 NEL, a control; CP1252 holds an ellipsis there and nothing at 0x81.
  EXPECT_EQ(describe(decode(Charset::latin1, {"\x85\xE9"})), "C+0085 U+00E9");
  EXPECT_EQ(describe(decode(Charset::cp1252, {"\x85\x81"})), "U+2026 !81");
  EXPECT_EQ(describe(decode(Charset::ascii, {"a\xE9"})), "U+0061 !E9");
}

// --- widths, folds, encoding ---

TEST(CellWidth, WideTakeTwoCombiningNone) {
  // The rows include neighbours that differ. The leading Hangul consonant U+1100 is wide while the
  // vowel U+1160, which joins it, takes no cell. U+303F is narrow amid wide CJK signs, and U+FF61
  // is a halfwidth form while U+FF21 is a fullwidth one.
  const std::pair<char32_t, int> cases[] = {
      {U'A', 1},   {0x00E9, 1},  {0x0416, 1},  {0x2550, 1},  {0x0301, 0}, {0x0483, 0}, {0x200B, 0},
      {0x00AD, 1}, {0xFE0F, 0},  {0x1160, 0},  {0x1100, 2},  {0x4E2D, 2}, {0xAC00, 2}, {0xFF21, 2},
      {0x3000, 2}, {0x1F600, 2}, {0x20000, 2}, {0xE0100, 0}, {0x303F, 1}, {0xFF61, 1},
  };
  for (auto [cp, width] : cases)
    EXPECT_EQ(vornex::cell_width(cp), width) << std::hex << static_cast<unsigned>(cp);
}

TEST(AsciiFold, GivesStandInsNothingForZeroWidthAndAQuestionMarkElse) {
  const std::pair<char32_t, const char*> cases[] = {
      {U'A', "A"},    {U'~', "~"},     {0x00E9, "e"},  {0x00C5, "A"},   {0x00DF, "ss"},
      {0x0141, "L"},  {0x0159, "r"},   {0x0416, "Zh"}, {0x0436, "zh"},  {0x0429, "Sch"},
      {0x0401, "Yo"}, {0x0457, "yi"},  {0x0490, "G"},  {0x03A9, "O"},   {0x2014, "-"},
      {0x201E, "\""}, {0x2026, "..."}, {0x2116, "No"}, {0x20AC, "EUR"}, {0x2550, "="},
      {0x2551, "|"},  {0x2554, "+"},   {0x2500, "-"},  {0x2588, "#"},   {0x2591, "#"},
      {0x4E2D, "?"},  {0x1F600, "?"},  {0x0301, ""},   {0xFEFF, ""},
  };
  for (auto [cp, ascii] : cases)
    EXPECT_EQ(vornex::ascii_fold(cp), ascii) << std::hex << static_cast<unsigned>(cp);
}

// Outside a UTF-8 locale no character of a known charset should turn into a bare "?", but for
// the inverted question mark and the Apple logo, which nothing in ASCII resembles.
TEST(AsciiFold, CoversEveryCharacterOfTheEightBitCharsets) {
  vornex::CharsetTables tables;
  for (size_t c = 0; c < vornex::CHARSET_COUNT; ++c) {
    const auto& table = tables.table(static_cast<Charset>(c));
    for (int b = 0x80; b < 256; ++b) {
      char32_t cp = table[b].code_point;
      if (table[b].kind != UnitKind::code_point || cp == 0x00BF || cp == 0xE01E) continue;
      EXPECT_NE(vornex::ascii_fold(table[b].code_point), "?")
          << vornex::charset_name(static_cast<Charset>(c)) << " byte " << b << " U+" << std::hex
          << static_cast<unsigned>(table[b].code_point);
    }
  }
}

// All code points go into the same string, which shows that the function appends and does not
// overwrite. The surrogate and the value past U+10FFFF each give the three bytes of U+FFFD.
TEST(AppendUtf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  std::string out;
  for (char32_t cp : {char32_t{0x41}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600},
                      char32_t{0xD800}, char32_t{0x110000}})
    vornex::append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

// --- the real packets ---

struct RealMessage {
  size_t strings_at;  // the first byte after the fixed part
  std::string subject;
  std::string text;
};

// The packed messages of a sound packet: the fixed part, four strings, the text to its NUL.
std::vector<RealMessage> real_messages(const std::string& packet) {
  std::vector<RealMessage> messages;
  size_t at = 58;
  // Returns the string at the position and moves the position past its NUL.
  auto string_at = [&](size_t& pos) {
    size_t nul = packet.find('\0', pos);
    if (nul == std::string::npos) nul = packet.size();
    std::string s = packet.substr(pos, nul - pos);
    pos = nul + 1;
    return s;
  };
  // A message begins with the 16-bit value 2, low byte first. The packet's terminator, two zero
  // bytes, does not match and ends the loop.
  while (at + 2 <= packet.size() && packet[at] == 2 && packet[at + 1] == 0) {
    at += 14;
    RealMessage m;
    m.strings_at = at;
    // The date, the to and the from are read only to get past them.
    string_at(at);
    string_at(at);
    string_at(at);
    m.subject = string_at(at);
    m.text = string_at(at);
    messages.push_back(m);
  }
  return messages;
}

// The decisions of all messages in one line, so that a packet is compared as a whole: "CP437,
// CP866, CP866". The source is named if it is not CHRS, and an identifier that was not known
// follows it.
std::string decisions_of(const std::string& packet) {
  std::string out;
  for (const RealMessage& m : real_messages(packet)) {
    // The look-ahead runs on into the following messages, as the reader's buffer would.
    vornex::CharsetDecision d = vornex::decide_message_charset(packet.substr(m.strings_at));
    if (!out.empty()) out += ", ";
    out += vornex::charset_name(d.charset);
    if (d.source == CharsetSource::fallback) out += " (fallback)";
    if (d.source == CharsetSource::codepage) out += " (codepage)";
    if (!d.unknown.empty()) out += " unknown " + d.unknown;
  }
  return out;
}

TEST(RealPackets, EachMessageGetsTheCharsetItsKludgesName) {
  std::string corpus = corpus_dir();
  // The corpus lies outside this tree, so its absence skips the test and does not fail it.
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  const std::pair<const char*, const char*> cases[] = {
      {"f4j_BFE3702F.PKT", "CP866"},
      {"f4j_C08E0041.PKT", "CP866, CP866"},
      {"f4j_C0E6FD7C.PKT", "CP437, CP866, CP866"},
      {"f4j_C06181A1.PKT", "CP437 (fallback), CP437 (fallback)"},
      {"ofg_8bit-1a.pkt", "LATIN-1"},
      {"ykfg_ftn2rfc-test005-input.pkt", "CP437 (fallback) unknown FIDO7"},
      {"ykfg_ftn2rfc-test007-input.pkt", "CP437"},
      {"ykfg_rfc2ftn-test004-expected.pkt", "UTF-8"},
      {"ofg_t-gw-nomsgid.pkt",
       "CP437 (fallback), CP437 (fallback), ASCII, CP437, CP437 (fallback), CP437 (fallback), "
       "CP437, CP437"},
  };
  for (auto [file, expected] : cases) {
    std::string path = corpus + "/real/" + file;
    EXPECT_EQ(decisions_of(read_file(path)), expected) << file;
  }
}

// Many editors wrote these 1996 packets; three messages say CHARSET where CHRS is meant.
TEST(RealPackets, CharsetKludgesCountAsChrs) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  for (const char* file : {"ofg_01168917.PKT", "ofg_01173858.PKT"}) {
    std::string packet = read_file(corpus + "/real/" + file);
    std::map<std::string, int> counts;
    for (const RealMessage& m : real_messages(packet)) {
      vornex::CharsetDecision d = vornex::decide_message_charset(packet.substr(m.strings_at));
      // The search includes the ^A and the CR, so the words quoted inside a line are not counted
      // as the kludge.
      bool charset_kludge = m.text.find(k("CHARSET: IBMPC 2")) != std::string::npos;
      if (charset_kludge) {
        EXPECT_EQ(d.source, CharsetSource::chrs) << file;
      }
      // Decisions by fallback are counted apart from those where a kludge named the same charset.
      ++counts[std::string(vornex::charset_name(d.charset)) +
               (d.source == CharsetSource::fallback ? " (fallback)" : "")];
    }
    std::string summary;
    // The map is ordered by name, which gives the summary a fixed order to compare with.
    for (const auto& [name, count] : counts) summary += name + " x" + std::to_string(count) + "; ";
    EXPECT_EQ(summary, std::string(file) == "ofg_01168917.PKT"
                           ? "CP437 x17; CP437 (fallback) x13; LATIN-1 x4; "
                           : "CP437 x9; CP437 (fallback) x19; LATIN-1 x13; ")
        << file;
  }
}

TEST(RealPackets, ACp866SubjectDecodesToCyrillic) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  std::vector<RealMessage> messages = real_messages(read_file(corpus + "/real/f4j_BFE3702F.PKT"));
  ASSERT_EQ(messages.size(), 1u);
  // The charset is decided from the text, then used for the subject, which carries no kludge of
  // its own.
  vornex::CharsetDecision d = vornex::decide_charset(messages[0].text);
  vornex::CharsetTables tables;
  vornex::TextDecoder decoder(tables, d.charset);
  decoder.feed(messages[0].subject);
  decoder.end_of_text();
  std::string subject;
  // Every unit's code point is appended whatever its kind, so a byte decoded wrongly shows up in
  // the comparison.
  for (vornex::TextUnit u; decoder.next(u);) vornex::append_utf8(subject, u.code_point);
  EXPECT_EQ(subject, "\u0421\u043E\u043B\u044C");
}

}  // namespace

}  // namespace vornex
