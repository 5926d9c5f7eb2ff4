// The readable report (--charset) redirected: each charset family, escapes, the option, real packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// The tests write packets into temporary directories, run vornex on them with --charset or --json,
// and compare its exit status, output and error text. The first part checks the readable report:
// decoding by charset, escapes for what has no printable form, and the words the option accepts.
// The second part checks the JSON output, partly through a Python script that prints one line per
// message. Tests that need grep, Python or the shared corpus skip themselves when it is absent.
struct FamilyCase {
  const char* what;
  std::vector<std::string> options;
  std::string subject;
  std::string text;
  std::string shown;  // the report from the subject's line to the end of the text
};

// Cuts the report down to what the charset affects. The blank line before "End of packet" supplies
// the newline the search matches, so the part returned still ends with the line feed of the last
// text line.
std::string message_part(const std::string& report) {
  size_t from = report.find("Subj: ");
  size_t to = report.find("\nEnd of packet");
  // Without both markers the whole report is returned, so the failed comparison shows what was
  // printed.
  if (from == std::string::npos || to == std::string::npos) return "(no message in) " + report;
  return report.substr(from, to - from);
}

// The cases fix where escapes apply. A 0x01 that opens a line shows as "@", but inside a line as
// "\x01"; a tab stays in the text but is "\x09" in the subject. In broken UTF-8 only the bytes
// that don't decode are escaped: C3 before "(" gives "\xc3(".
class CharsetFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

// The subject comes before the text in the packet, yet its charset may be named only by a kludge
// in the text.
TEST_P(CharsetFamilyTest, SubjectAndTextReadAsUtf8) {
  const FamilyCase& c = GetParam();
  TempDir dir;
  Message m;
  m.subject = c.subject;
  m.text = c.text;
  dir.write("T.PKT", PacketBuilder().message(m).end().bytes());
  std::vector<std::string> args = c.options;
  args.push_back("T.PKT");
  RunResult r = run_vornex(dir.path(), args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(message_part(r.out), c.shown);
}

// "Привет" in each Cyrillic charset, "Café" in each Latin one.
INSTANTIATE_TEST_SUITE_P(
    Families, CharsetFamilyTest,
    ::testing::Values(
        FamilyCase{"CP866 from CHRS", {"--charset"}, "\x8f\xe0\xa8\xa2\xa5\xe2",
                   "\x01" "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2\r",
                   "Subj: \"Привет\"\n@CHRS: CP866 2\nПривет\n"},
        FamilyCase{"KOI8-R from CHRS", {"--charset"}, "\xf0\xd2\xc9\xd7\xc5\xd4",
                   "\x01" "CHRS: KOI8-R 2\r", "Subj: \"Привет\"\n@CHRS: KOI8-R 2\n"},
        FamilyCase{"CP1251 from the option's name", {"--charset=cp1251"}, "\xcf\xf0\xe8\xe2\xe5\xf2",
                   "\xcf\xf0\xe8\xe2\xe5\xf2\r", "Subj: \"Привет\"\nПривет\n"},
        FamilyCase{"IBMPC refined by CODEPAGE 866", {"--charset"}, "\x8f\xe0\xa8\xa2\xa5\xe2",
                   "\x01" "CHRS: IBMPC 2\r\x01" "CODEPAGE: 866\r",
                   "Subj: \"Привет\"\n@CHRS: IBMPC 2\n@CODEPAGE: 866\n"},
        FamilyCase{"CP437 without a kludge", {"--charset"}, "Caf\x82", "\xb0\r",
                   "Subj: \"Café\"\n░\n"},
        FamilyCase{"CP850 from CODEPAGE", {"--charset"}, "Caf\x82", "\x01" "CODEPAGE: 850\r\xd5\r",
                   "Subj: \"Café\"\n@CODEPAGE: 850\nı\n"},
        FamilyCase{"LATIN-1 and its C1 controls", {"--charset"}, "Caf\xe9",
                   "\x01" "CHRS: LATIN-1 2\r\x85\r", "Subj: \"Café\"\n@CHRS: LATIN-1 2\n\\x85\n"},
        FamilyCase{"CP1252 euro sign", {"--charset"}, "5 \x80", "\x01" "CHRS: CP1252 2\r",
                   "Subj: \"5 €\"\n@CHRS: CP1252 2\n"},
        FamilyCase{"UTF-8 level 4", {"--charset"}, "Caf\xc3\xa9 \xe6\x97\xa5", "\x01" "CHRS: UTF-8 4\r",
                   "Subj: \"Café 日\"\n@CHRS: UTF-8 4\n"},
        FamilyCase{"UTF-8 broken sequence and C1 byte by byte", {"--charset"}, "a\xc3(b",
                   "\x01" "CHRS: UTF-8 4\r\xe2\x82\r\xc2\x85\r",
                   "Subj: \"a\\xc3(b\"\n@CHRS: UTF-8 4\n\\xe2\\x82\n\\xc2\\x85\n"},
        FamilyCase{"a national 7-bit set as ASCII", {"--charset"}, "Gr\xfc\xdf",
                   "\x01" "CHRS: GERMAN 1\r", "Subj: \"Gr\\xfc\\xdf\"\n@CHRS: GERMAN 1\n"},
        FamilyCase{"an unknown name falls back", {"--charset=CP866"}, "\x8f\xe0\xa8\xa2\xa5\xe2",
                   "\x01" "CHRS: FIDO7 2\r", "Subj: \"Привет\"\n@CHRS: FIDO7 2\n"},
        FamilyCase{"controls escaped but a tab in text, CR LF one line end, lone LF a line end",
                   {"--charset"}, "tab\there", "a\x01" "b\x07\tc\r\nd\ne\x7f\r",
                   "Subj: \"tab\\x09here\"\na\\x01b\\x07\tc\nd\ne\\x7f\n"}),
    CaseName{});

TEST(ReadableReport, WholeReportIsUtf8TextWithLineFeedsAndEscapedNames) {
  TempDir dir;
  Message m;
  m.from = "Ivan";
  m.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";
  m.text = "\x01" "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2\r";
  std::string name = "\xd0\x96\x01\n.PKT";  // "Ж", then a control byte and a line feed
  // The password bytes 01 and FF must come out as escapes, although FF is a character in CP866,
  // the charset the message names.
  dir.write(name, PacketBuilder().password("pw\x01\xff").message(m).end().bytes());
  // The first pattern matches the one packet and the second matches nothing. The notice for the
  // first goes to the error stream, and the one for the second to the output, after the packet.
  RunResult r = run_vornex(dir.path(), {"--charset", "*.PKT", "NONE.PKT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n Using command line filespec *.PKT\n");
  EXPECT_EQ(r.out,
            "\nStoneage (AKA version 2) packet:  \"Ж\\x01\\x0a.PKT\"\n"
            "From 0:0/0.0@???????? to 0:0/0.0@\n"
            "Produced by #0.0  Password: \"pw\\x01\\xff\"\n"
            "Fido <tm> or an unregistered product rev 0\n"
            "\n"
            "Msg #1 from 100/1 to 200/2  *  Attrib: 0  Cost: 0\n"
            "Date: \"02 Jul 92  22:12:02\"\n"
            "To:   \"Sysop\"\n"
            "From: \"Ivan\"\n"
            "Subj: \"Привет\"\n"
            "@CHRS: CP866 2\n"
            "Привет\n"
            "\n"
            "End of packet: 1 msg\n"
            " Using command line filespec NONE.PKT\n"
            "Found 1 packet w/ 1 msg\n");
}

// The directory is empty and no pattern is given. Comparing the exact text also proves that no
// carriage return is left at the line ends.
TEST(ReadableReport, DefaultFilespecLinesEndInLineFeeds) {
  TempDir dir;
  RunResult r = run_vornex(dir.path(), {"--charset"});
  EXPECT_EQ(r.err,
            "\n Using filespecs *.PKT and *.?U? and P.*.*.*.*.*\n"
            "(You can also pass a filespec on the command line.)\n");
  EXPECT_EQ(r.out, "\nNo packets were found.\n");
}

// The 15 bytes of the kludge line and 8176 x's put C3 at offset 8191 and A9 at 8192, on either
// side of the boundary.
TEST(ReadableReport, Utf8SequenceCutByTheChunkBoundaryIsCarriedOver) {
  TempDir dir;
  Message m;
  // "é" in UTF-8 straddles the end of the first 8192-byte chunk.
  m.text = "\x01" "CHRS: UTF-8 4\r" + std::string(8192 - 16, 'x') + "\xc3\xa9" + "z\r";
  dir.write("T.PKT", PacketBuilder().message(m).end().bytes());
  RunResult r = run_vornex(dir.path(), {"--charset", "T.PKT"});
  // The classic chunk break stays; the character comes whole after it.
  EXPECT_NE(r.out.find(std::string(8192 - 16, 'x') + "\n" + "éz\n"), std::string::npos);
  // Either half decoded on its own would have shown up as an escape.
  EXPECT_EQ(r.out.find("\\x"), std::string::npos);
}

// An accepted option gives status 0 and the usual notice, even though X.PKT doesn't exist; a
// refused one gives status 2 and a single error line.
struct OptionCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string err;
};

class CharsetOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CharsetOptionTest, StatusAndMessage) {
  const OptionCase& c = GetParam();
  TempDir dir;
  RunResult r = run_vornex(dir.path(), c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

// Refused cases expect their error alone, so this notice must not be printed before the options
// have been checked.
const std::string STARTUP_X = "\n Using command line filespec X.PKT\n";

// "--charset=" is an error and not the same as "--charset" without a name, and "--charsets" is
// reported as an unknown option, not as an unknown charset.
INSTANTIATE_TEST_SUITE_P(
    Words, CharsetOptionTest,
    ::testing::Values(
        OptionCase{"a name in any case", {"--charset=koi8-r", "X.PKT"}, 0, STARTUP_X},
        OptionCase{"after the pattern and -N", {"-N", "X.PKT", "--charset"}, 0, STARTUP_X},
        OptionCase{"unknown name", {"--charset=FIDO7", "X.PKT"}, 2,
                   "vornex: unknown charset 'FIDO7' (try 'vornex --help')\n"},
        OptionCase{"empty name", {"--charset="}, 2, "vornex: unknown charset '' (try 'vornex --help')\n"},
        OptionCase{"a longer word is no charset option", {"--charsets"}, 2,
                   "vornex: unknown option '--charsets' (try 'vornex --help')\n"}),
    CaseName{});

TEST(ReadableReport, GrepTakesItAsTextInAnyLocale) {
  // The shell returns non-zero when it can't find the command, so the test is skipped rather than
  // failed.
  if (std::system("command -v grep >/dev/null 2>&1") != 0) GTEST_SKIP() << "no grep";
  TempDir dir;
  Message m;
  m.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";
  m.text = "\x01" "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2 \x01\x02\xff\r";
  // Raw control and FF bytes are what could make grep take the file as binary, so they are put
  // into both the password and the text.
  dir.write("T.PKT", PacketBuilder().password("\xff\x01").message(m).end().bytes());
  dir.write("report.txt", "");
  run_vornex(dir.path(), {"--charset", "T.PKT"}, {"PATH=/nonexistent-vornex-dir"}, dir / "report.txt");
  for (const char* locale : {"C", "C.UTF-8"}) {
    // With -c grep prints the number of matching lines: the subject and the text line make 2.
    std::string command = "cd '" + dir.path() + "' && LC_ALL=" + locale + " grep -I -c Привет report.txt";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr) << locale;
    pclose(p);
    // -I counts nothing in a file it takes as binary.
    EXPECT_STREQ(line, "2\n") << locale;
  }
}

TEST(ReadableReport, RealCp866PacketsShowCyrillicSubjects) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  RunResult r = run_vornex(corpus + "/real", {"--charset=CP866", "f4j_*.PKT"});
  EXPECT_EQ(r.status, 0);
  for (const char* subject : {"Соль", "Голубятня: parallels desktop 7.0",
                              "Учёные вплотную подошли к созданию вирусной вакцины от рака"}) {
    // The line feeds and quotes on both sides make this match a whole subject line, not part of a
    // longer one.
    EXPECT_NE(r.out.find("\nSubj: \"" + std::string(subject) + "\"\n"), std::string::npos) << subject;
  }
  // No subject is left in escapes: every byte decoded to a character.
  for (size_t at = r.out.find("\nSubj: \""); at != std::string::npos; at = r.out.find("\nSubj: \"", at + 1)) {
    // The match begins at the line feed before "Subj", so the line starts one further on. With
    // that line feed at 10 and the next at 30, it is the 19 characters from 11.
    std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.find("\\x"), std::string::npos) << line;
  }
}

}  // namespace

namespace {

// Each message object of `vornex --json` in `dir` as "CHARSET SOURCE SUBJECT" lines, read with
// Python's json, or "" when Python is not there.
std::string json_subjects(const std::string& dir, const std::vector<std::string>& args) {
  // Both callers check for Python themselves and skip, so they don't compare this empty result.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return "";
  TempDir out;
  out.write("out.json", "");
  run_vornex(dir, args, {"PATH=/nonexistent-vornex-dir"}, out / "out.json");
  // The output holds one JSON object per line. Objects of other types are passed over, and for a
  // message the script prints the charset, what decided it, and the decoded subject.
  std::string command = "python3 -c 'import json,sys\n"
                        "for o in map(json.loads, sys.stdin):\n"
                        "  if o[\"type\"] == \"message\": print(o[\"charset\"], o[\"charset_source\"], o[\"subject\"][\"text\"])'"
                        " < '" + out.path() + "/out.json'";
  std::string lines;
  FILE* p = popen(command.c_str(), "r");
  // A line longer than the buffer arrives in several pieces, and appending them joins it again.
  char buffer[4096];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) lines += buffer;
  // If the pipe could not be opened, the loop reads nothing and there is nothing to close.
  if (p != nullptr) pclose(p);
  return lines;
}

TEST(ReadableJson, EachMessageNamesItsCharsetAndCarriesItsDecodedStrings) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  TempDir dir;
  Message cp866, koi8, plain;
  // All three start with the same bytes; only koi8 gets its own below. The plain message has no
  // kludge, so its result depends on the fallback alone.
  cp866.subject = koi8.subject = plain.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";
  cp866.text = "\x01" "CHRS: CP866 2\r";
  koi8.subject = "\xf0\xd2\xc9\xd7\xc5\xd4";
  koi8.text = "\x01" "CODEPAGE: KOI8-R\r";
  dir.write("T.PKT", PacketBuilder().message(cp866).message(koi8).message(plain).end().bytes());
  EXPECT_EQ(json_subjects(dir.path(), {"--json", "T.PKT"}),
            "CP866 chrs Привет\nKOI8-R codepage Привет\nCP437 fallback Åα¿óÑΓ\n");
  // The option changes only the message without a kludge: its bytes read as CP866 now and as CP437
  // above. A charset named in the message wins over the option.
  EXPECT_EQ(json_subjects(dir.path(), {"--json", "--charset=CP866", "T.PKT"}),
            "CP866 chrs Привет\nKOI8-R codepage Привет\nCP866 fallback Привет\n");
}

TEST(ReadableJson, C1ControlsAreEscapedLikeTheOthers) {
  TempDir dir;
  Message latin1, utf8;
  // The literals are split because B is a hex digit and would otherwise be read as part of the \x
  // escape before it.
  latin1.text = "\x01" "CHRS: LATIN-1 2\rA\x85" "B\x01\r";
  utf8.text = "\x01" "CHRS: UTF-8 4\rC\xc2\x9f" "D \xc2\xa0\r";
  dir.write("T.PKT", PacketBuilder().message(latin1).message(utf8).end().bytes());
  RunResult r = run_vornex(dir.path(), {"--json", "T.PKT"});
  EXPECT_NE(r.out.find("\"text\":\"A\\u0085B\\u0001\""), std::string::npos) << r.out;
  // U+009F is the last C1 control and is escaped; U+00A0, the next code point but one range
  // further, is an ordinary character and stays as its two UTF-8 bytes.
  EXPECT_NE(r.out.find("\"text\":\"C\\u009fD \xc2\xa0\""), std::string::npos) << r.out;
}

// The writer escapes the C0 controls alone: DEL and the C1 controls are escaped here, in the text,
// the header's strings and the path.
TEST(ReadableJson, DelAndC1ControlsAreEscapedInEveryString) {
  TempDir dir;
  Message m;
  m.subject = "S\x7f";
  m.text = "\x01" "CHRS: UTF-8 4\rT\x7f\xc2\x85\r";
  // C2 9B is U+009B in UTF-8, so the file name holds a C1 control as well as DEL. Passing "."
  // below makes the program list the directory, hence the "./" in the path.
  dir.write("\xc2\x9b" "A\x7f.PKT", PacketBuilder().message(m).end().bytes());
  RunResult r = run_vornex(dir.path(), {"--json", "."});
  EXPECT_NE(r.out.find("\"path\":\"./\\u009bA\\u007f.PKT\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"text\":\"S\\u007f\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"text\":\"T\\u007f\\u0085\""), std::string::npos) << r.out;
  // The checks above look at three known strings; these go through the whole output, so a raw
  // control left in some other field fails too.
  for (char c : r.out) EXPECT_NE(c, '\x7f');
  EXPECT_EQ(r.out.find("\xc2\x85"), std::string::npos);
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
}

TEST(ReadableJson, RealCp866PacketsGiveCyrillicSubjects) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The first names its charset; the second's messages name none, and --charset gives it.
  std::string subjects =
      json_subjects(corpus + "/real", {"--json", "--charset=CP866", "f4j_BFE3702F.PKT", "f4j_BFD49B48.PKT"});
  // The middle word tells the two apart: "chrs" means the packet's kludge decided, "fallback" that
  // the option did.
  EXPECT_NE(subjects.find("CP866 chrs Соль\n"), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("CP866 fallback Голубятня: parallels desktop 7.0\n"), std::string::npos) << subjects;
}

}  // namespace

}  // namespace vornex
