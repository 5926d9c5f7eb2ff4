// The program end to end with standard output redirected: start-up lines, filespecs,
// rejections, summary, exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "packet_builder.h"
#include "inputs/name_pattern.h"
#include "report_harness.h"

namespace vornex {

namespace {

// Writes small packets into a temporary directory, runs the program there and compares its
// standard output, standard error and exit status with expected text. The helpers at the top build
// that text: the first filespec is announced on standard error, later ones within the report on
// standard output, which is why runs with different first arguments can still have equal reports.
// Fixtures derived from DriverTest share one directory between the files they write and the run
// that reads them. The wildcard suite is the exception: it calls name_matches directly and starts
// no program.
const std::string DEFAULT_STARTUP =
    "\n Using filespecs *.PKT and *.?U? and P.*.*.*.*.*"
    "\r\n(You can also pass a filespec on the command line.)\n";

// Fits the first filespec alone. A later one is announced on standard output, with "\r\n" and a
// space in front and no newline after it, so those lines are spelled out in the tests.
std::string startup_for(const std::string& filespec) { return "\n Using command line filespec " + filespec + "\n"; }

// What an accepted packet without messages (an all-zero Stoneage header) shows.
std::string empty_packet_report(const std::string& name) {
  return "\r\nStoneage (AKA version 2) packet:  \"" + name +
         "\"\r\nFrom 0:0/0.0@???????? to 0:0/0.0@\r\nProduced by #0.0  Password: \"\""
         "\r\nFido <tm> or an unregistered product rev 0\r\nEnd of packet: 0 msgs";
}

// A header and the end mark with no message between them. The rejection cases cut this string at
// 58 bytes to keep just the header, and at 57 to fall one byte short of it.
std::string empty_packet() { return PacketBuilder().end().bytes(); }

// One command line with the full text expected on each stream; `what` labels the case in failure
// messages.
struct StartupCase {
  const char* what;
  std::vector<std::string> args;
  std::string err;
  std::string out;
};

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

// The directory stays empty, so no filespec can match and the outputs differ just in how the
// arguments were understood.
TEST_P(StartupTest, LinesOnStandardErrorAndReport) {
  const StartupCase& c = GetParam();
  TempDir dir;
  RunResult r = run_vornex(dir.path(), c.args);
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(r.out, c.out) << c.what;
  EXPECT_EQ(r.status, 0) << c.what;
}

const std::string NOTHING = "\r\nNo packets were found.\n";

// -N or /N, in either case, is a switch when it comes first and leaves the default filespecs in
// force if nothing follows. In second place it is taken as a filespec, and -NN is one even in
// first place.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartupTest,
    ::testing::Values(
        StartupCase{"no arguments", {}, DEFAULT_STARTUP, NOTHING},
        StartupCase{"a filespec", {"X.PKT"}, startup_for("X.PKT"), NOTHING},
        StartupCase{"-N alone", {"-N"}, DEFAULT_STARTUP, NOTHING},
        StartupCase{"/n alone", {"/n"}, DEFAULT_STARTUP, NOTHING},
        StartupCase{"-n then a filespec", {"-n", "X.PKT"}, startup_for("X.PKT"), NOTHING},
        StartupCase{"/N then a filespec", {"/N", "x.pkt"}, startup_for("x.pkt"), NOTHING},
        StartupCase{"-N later is a filespec", {"X.PKT", "-N"}, startup_for("X.PKT"),
                    "\r\n Using command line filespec -N" + NOTHING},
        StartupCase{"-NN is no switch", {"-NN"}, startup_for("-NN"), NOTHING},
        StartupCase{"three filespecs", {"A", "B", "C"}, startup_for("A"),
                    "\r\n Using command line filespec B\r\n Using command line filespec C" + NOTHING}), CaseName());

// Googletest builds a new fixture object for each test, so the directory starts empty every time
// and goes away with the object.
class DriverTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) { return run_vornex(dir_.path(), args); }
  TempDir dir_;
};

// Of the names written, A.PKT, b.pkt, link.pkt and the accented one answer *.PKT, C.OUT answers
// *.?U?, and the two P names with five dots answer the last default: 7 packets. P.1.2.3.4 has four
// dots and fails. The report follows the order of the filespecs first, then the order of names
// within each.
TEST_F(DriverTest, DefaultFilespecsAndWhatTheSearchMatches) {
  for (const char* name : {"b.pkt", "A.PKT", ".hidden.pkt", "C.OUT", "c.txt", "P.1.2.3.4.5", "P.....",
                           "P.1.2.3.4", "Q.1.2.3.4.5", "AB.PK", "\xc3\xa9.pkt"}) {
    dir_.write(name, empty_packet());
  }
  // The link's target is relative, so it resolves inside the directory that holds the link. A link
  // to a packet is read under its own name, while one that leads nowhere is passed over without a
  // message.
  ASSERT_EQ(::symlink("A.PKT", (dir_ / "link.pkt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling.pkt").c_str()), 0);
  dir_.mkdir("folder.pkt");
  RunResult r = run({});
  EXPECT_EQ(r.err, DEFAULT_STARTUP);
  EXPECT_EQ(r.out, empty_packet_report("A.PKT") + empty_packet_report("b.pkt") +
                       empty_packet_report("link.pkt") + empty_packet_report("\xc3\xa9.pkt") +
                       empty_packet_report("C.OUT") + empty_packet_report("P.....") +
                       empty_packet_report("P.1.2.3.4.5") + "\r\nFound 7 packets w/ 0 msgs\n");
  EXPECT_EQ(r.status, 0);
}

// The argument equals the first default except for case, so the other defaults are searched as
// well before the next argument is taken up. Y.PKT is then found a second time and counted again:
// 4 + 1 = 5 packets. Capitals sort first, which puts Y.PKT ahead of a.pkt.
TEST_F(DriverTest, LowerCaseDefaultIsFollowedByTheOtherDefaultsThenTheNextArgument) {
  for (const char* name : {"a.pkt", "Y.PKT", "B.OUT", "P.1.2.3.4.5"}) dir_.write(name, empty_packet());
  RunResult r = run({"*.pkt", "Y.PKT"});
  EXPECT_EQ(r.err, startup_for("*.pkt"));
  EXPECT_EQ(r.out, empty_packet_report("Y.PKT") + empty_packet_report("a.pkt") +
                       empty_packet_report("B.OUT") + empty_packet_report("P.1.2.3.4.5") +
                       "\r\n Using command line filespec Y.PKT" + empty_packet_report("Y.PKT") +
                       "\r\nFound 5 packets w/ 0 msgs\n");
}

// The chain of defaults runs forward from the one given: *.?u? brings in the P pattern after it
// but not *.PKT before it, so a.pkt stays unread.
TEST_F(DriverTest, OutboundDefaultIsFollowedOnlyByTheNamedDefault) {
  for (const char* name : {"a.pkt", "B.OUT", "P.1.2.3.4.5"}) dir_.write(name, empty_packet());
  RunResult r = run({"*.?u?"});
  EXPECT_EQ(r.out, empty_packet_report("B.OUT") + empty_packet_report("P.1.2.3.4.5") +
                       "\r\nFound 2 packets w/ 0 msgs\n");
}

struct DirCase {
  const char* filespec;
  const char* file;  // where the packet lies, relative to the run's directory
};

class DirectoryPartTest : public DriverTest, public ::testing::WithParamInterface<DirCase> {};

// The report must show A.PKT without its directory, and in the case stored on disk, even where the
// filespec says a.pkt.
TEST_P(DirectoryPartTest, MatchIsOpenedThereAndNamedAlone) {
  const DirCase& c = GetParam();
  dir_.write(c.file, empty_packet());
  RunResult r = run({c.filespec});
  EXPECT_EQ(r.err, startup_for(c.filespec));
  EXPECT_EQ(r.out, empty_packet_report("A.PKT") + "\r\nFound 1 packet w/ 0 msgs\n") << c.filespec;
}

INSTANTIATE_TEST_SUITE_P(Patterns, DirectoryPartTest,
                         ::testing::Values(DirCase{"sub/*.PKT", "sub/A.PKT"},
                                           DirCase{"sub\\*.PKT", "sub/A.PKT"},
                                           DirCase{"sub\\deeper\\a.pkt", "sub/deeper/A.PKT"},
                                           DirCase{"x:y/*.PKT", "x:y/A.PKT"},
                                           DirCase{"./A.PKT", "A.PKT"}),
                         [](const auto& test) { return test_name_of(test.param.filespec); });

TEST_F(DriverTest, APartEndingInAColonIsTheDirectoryThatIsListedAndOpened) {
  // "B:" has no drive meaning here: it is a directory, and a match is read from inside it, not
  // from a file "B:A.PKT" beside it.
  dir_.write("B:/A.PKT", empty_packet());
  // A decoy of type 1: if it were opened instead of the file inside "B:", the report would hold a
  // rejection line and the comparison would fail.
  dir_.write("B:A.PKT", PacketBuilder().packetType(1).end().bytes());
  RunResult r = run({"B:*.PKT"});
  EXPECT_EQ(r.out, empty_packet_report("A.PKT") + "\r\nFound 1 packet w/ 0 msgs\n");
}

// The slash in ./ already ends the directory part, so the colon after it belongs to the file name
// and is shown in the report.
TEST_F(DriverTest, ADirectoryPartNamesAFileWhoseNameHoldsAColon) {
  dir_.write("B:A.PKT", empty_packet());
  RunResult r = run({"./B:A.PKT"});
  EXPECT_EQ(r.out, empty_packet_report("B:A.PKT") + "\r\nFound 1 packet w/ 0 msgs\n");
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Tests the matcher by itself. It accepts ".PKT" for *.PKT, so the omission of .hidden.pkt from a
// search is not decided here.
class NameMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NameMatchTest, Wildcards) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(vornex::name_matches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// A "?" takes exactly one character: X.UT fails *.?U? because nothing is left for the last one. A
// "*" may take nothing, so "P....." satisfies five of them, and it must be able to give characters
// back, as "*a" on "bbba" shows. Brackets are literal. Case is ignored for ASCII letters but not
// for the accented pair, whose second bytes differ.
INSTANTIATE_TEST_SUITE_P(
    Patterns, NameMatchTest,
    ::testing::Values(MatchCase{"*.PKT", "a.pkt", true}, MatchCase{"*.PKT", "A.B.PKT", true},
                      MatchCase{"*.PKT", "a.pkt.bak", false}, MatchCase{"*.PKT", ".PKT", true},
                      MatchCase{"*.?U?", "X.OUT", true}, MatchCase{"*.?U?", "X.UT", false},
                      MatchCase{"*.?U?", "X.OUTT", false}, MatchCase{"P.*.*.*.*.*", "P.....", true},
                      MatchCase{"P.*.*.*.*.*", "p.a.b.c.d.e.f", true},
                      MatchCase{"P.*.*.*.*.*", "P.1.2.3.4", false}, MatchCase{"?", "", false},
                      MatchCase{"?", "a", true}, MatchCase{"?", "ab", false}, MatchCase{"*", "", true},
                      MatchCase{"**", "x", true}, MatchCase{"a*b*c", "aXbYbZc", true},
                      MatchCase{"a*b*c", "aXbYbZ", false}, MatchCase{"*a", "bbba", true},
                      MatchCase{"[a]", "[A]", true}, MatchCase{"[a]", "a", false},
                      MatchCase{"\xc3\xa9", "\xc3\x89", false}),
    [](const auto& test) {
      return test_name_of(test.param.pattern) + (test.param.matches ? "_Matches_" : "_Rejects_") +
             test_name_of(test.param.name);
    });

TEST_F(DriverTest, ADirectoryThatIsNotThereIsNoMatchAndNoError) {
  RunResult r = run({"missing/*.PKT"});
  EXPECT_EQ(r.out, NOTHING);
  EXPECT_EQ(r.err, startup_for("missing/*.PKT"));
  EXPECT_EQ(r.status, 0);
}

// Joined to its directory, a match may be longer than any path the system opens in one go.
TEST_F(DriverTest, AMatchIsOpenedWhateverTheLengthOfItsPath) {
  // Sixteen parts of 241 bytes make 3856, and the 254-byte name brings the sum to 4110, past 4096
  // even before the temporary directory is added. Each single name stays within the usual limit of
  // 255 bytes.
  std::string deep;
  for (int i = 0; i < 16; ++i) deep += std::string(240, 'd') + "/";
  dir_.mkdir(deep);
  const std::string name = std::string(250, 'n') + ".PKT";
  ASSERT_GT(dir_.path().size() + deep.size() + name.size(), 4096u);
  {
    // The file is created by its bare name from inside the directory, since its full path would be
    // too long to open.
    ScopedCwd inside(dir_ / deep);
    std::ofstream(name, std::ios::binary) << empty_packet();
  }
  RunResult r = run({deep + "*.PKT"});
  EXPECT_EQ(r.out, empty_packet_report(name) + "\r\nFound 1 packet w/ 0 msgs\n");
  // Removal by full path would meet the same limit, so the file is unlinked from inside. The local
  // object is destroyed before the fixture's dir_, so its scope has ended by the time the
  // directory goes.
  ScopedCwd inside(dir_ / deep);
  ::unlink(name.c_str());
}

TEST_F(DriverTest, FifoAndDirectoryMatchingThePatternAreSkipped) {
  // Opening a FIFO without a writer would block the run for ever.
  ASSERT_EQ(::mkfifo((dir_ / "F.PKT").c_str(), 0644), 0);
  dir_.mkdir("D.PKT");
  dir_.write("E.PKT", empty_packet());
  RunResult r = run({"?.PKT"});
  EXPECT_EQ(r.out, empty_packet_report("E.PKT") + "\r\nFound 1 packet w/ 0 msgs\n");
  EXPECT_EQ(r.status, 0);
  // Named exactly, they are still no match.
  r = run({"F.PKT", "D.PKT"});
  // F.PKT is missing from this text because the first filespec is announced on standard error.
  EXPECT_EQ(r.out, "\r\n Using command line filespec D.PKT" + NOTHING);
  EXPECT_EQ(r.status, 0);
}

struct RejectCase {
  const char* what;
  std::string bytes;
  std::string out;
};

class RejectionTest : public DriverTest, public ::testing::WithParamInterface<RejectCase> {};

// The file is named exactly, so the report starts with whatever the program says about its bytes.
TEST_P(RejectionTest, MessageAndCount) {
  const RejectCase& c = GetParam();
  dir_.write("A.PKT", c.bytes);
  RunResult r = run({"A.PKT"});
  EXPECT_EQ(r.out, c.out) << c.what;
  EXPECT_EQ(r.status, 0) << c.what;
}

// A short file keeps its place in the count, while a wrong type is taken off it and leaves no
// packets found. Type 0x0200 is 2 with its bytes swapped, so it fails unless both bytes are read
// in the right order. A header alone is accepted and reported, then ends as an unexpected end.
INSTANTIATE_TEST_SUITE_P(
    Files, RejectionTest,
    ::testing::Values(
        RejectCase{"empty", "", "\r\nPacket A.PKT short:  0 bytes\r\nFound 1 packet w/ 0 msgs\n"},
        RejectCase{"one byte", "\x02", "\r\nPacket A.PKT short:  1 byte\r\nFound 1 packet w/ 0 msgs\n"},
        RejectCase{"one byte short of a header", empty_packet().substr(0, 57),
                   "\r\nPacket A.PKT short:  57 bytes\r\nFound 1 packet w/ 0 msgs\n"},
        RejectCase{"type 1", PacketBuilder().packetType(1).end().bytes(),
                   "\r\n\"A.PKT\" not version 2.x; may not be a packet\r\nNo packets were found.\n"},
        RejectCase{"type 0x0200", PacketBuilder().packetType(0x0200).end().bytes(),
                   "\r\n\"A.PKT\" not version 2.x; may not be a packet\r\nNo packets were found.\n"},
        RejectCase{"header only", empty_packet().substr(0, 58),
                   "\r\nStoneage (AKA version 2) packet:  \"A.PKT\"\r\nFrom 0:0/0.0@???????? to 0:0/0.0@"
                   "\r\nProduced by #0.0  Password: \"\"\r\nFido <tm> or an unregistered product rev 0"
                   "\r\nUnexpected end of packet\r\n\r\nFound 1 packet w/ 0 msgs\n"}), CaseName());

// Three files, one of each kind: the empty A.PKT and the good C.PKT count, B.PKT of type 1 does
// not, which gives 2 packets.
TEST_F(DriverTest, OnlyTheWrongTypeIsTakenOffTheCount) {
  dir_.write("A.PKT", "");
  dir_.write("B.PKT", PacketBuilder().packetType(1).end().bytes());
  dir_.write("C.PKT", PacketBuilder().message(Message{}).end().bytes());
  RunResult r = run({"*.PKT"});
  std::string out = r.out;
  EXPECT_TRUE(out.starts_with("\r\nPacket A.PKT short:  0 bytes"
                              "\r\n\"B.PKT\" not version 2.x; may not be a packet"
                              "\r\nStoneage (AKA version 2) packet:  \"C.PKT\""))
      << out;
  EXPECT_TRUE(out.ends_with("\r\nEnd of packet: 1 msg\r\nFound 2 packets w/ 1 msg\n")) << out;
}

struct SummaryCase {
  std::vector<int> messages_per_packet;
  std::string summary;
};

class SummaryTest : public DriverTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryTest, Plurals) {
  const SummaryCase& c = GetParam();
  char name = 'A';
  for (int n : c.messages_per_packet) {
    PacketBuilder b;
    for (int i = 0; i < n; ++i) b.message(Message{});
    dir_.write(std::string(1, name++) + ".PKT", b.end().bytes());
  }
  RunResult r = run({"*.PKT"});
  EXPECT_TRUE(r.out.ends_with("\r\n" + c.summary + "\n")) << r.out;
}

// The two nouns take their plurals independently, and zero counts as plural: {0, 1} gives "2
// packets w/ 1 msg", {1, 2} adds up to 3 msgs.
INSTANTIATE_TEST_SUITE_P(Counts, SummaryTest,
                         ::testing::Values(SummaryCase{{1}, "Found 1 packet w/ 1 msg"},
                                           SummaryCase{{0, 0}, "Found 2 packets w/ 0 msgs"},
                                           SummaryCase{{2}, "Found 1 packet w/ 2 msgs"},
                                           SummaryCase{{0, 1}, "Found 2 packets w/ 1 msg"},
                                           SummaryCase{{1, 2}, "Found 2 packets w/ 3 msgs"}),
                         [](const auto& test) { return test_name_of(test.param.summary); });

// Redirected, the lines of a message are made in the output buffer without the formatted calls
// that the walk in memory makes: the same bytes, at the widest numbers and on damaged strings.
TEST_F(DriverTest, RedirectedMessageLinesAreTheBytesOfTheCallsOneByOne) {
  // Sets the node and net numbers to five digits. As a signed 16-bit number 0x8000 is -32768, the
  // longest text such a value can have, and the 0xFFFF used further down is -1.
  Message widest;
  widest.origNode = widest.destNode = widest.origNet = widest.destNet = 65535;
  widest.attribute = 0xFFFF;
  widest.cost = 0x8000;
  Message zero = widest;
  zero.origNode = zero.destNode = zero.origNet = zero.destNet = zero.attribute = zero.cost = 0;
  Message negative;
  negative.cost = 0xFFFF;
  negative.attribute = 0x0101;
  Message grunged;
  grunged.date = "1 Jan 99";
  grunged.subject = std::string(80, 's');
  const std::string bytes =
      PacketBuilder().message(widest).message(zero).message(negative).message(grunged).end().bytes();
  reset_plain_report();
  const std::string walk = walk_packet(bytes);
  dir_.write("T.PKT", bytes);
  RunResult r = run_vornex(dir_.path(), {"T.PKT"});
  // The walk covers the packet itself, while the program adds its closing count, so the text is
  // searched for within the output instead of compared whole.
  EXPECT_NE(r.out.find(walk), std::string::npos) << r.out << "\n---\n" << walk;
}

TEST_F(DriverTest, MessageCountsAreKeptPerPacket) {
  PacketBuilder two;
  two.message(Message{}).message(Message{});
  dir_.write("A.PKT", two.end().bytes());
  dir_.write("B.PKT", PacketBuilder().message(Message{}).end().bytes());
  RunResult r = run({"*.PKT"});
  // The second packet numbers its message from 1 again.
  EXPECT_NE(r.out.find("\r\nEnd of packet: 2 msgs\r\nStoneage"), std::string::npos) << r.out;
  // The header of B.PKT must be followed directly by message 1; a number carried over from A.PKT
  // would make it 3.
  EXPECT_NE(r.out.find("\"B.PKT\"\r\nFrom 0:0/0.0@???????? to 0:0/0.0@\r\nProduced by #0.0  Password: \"\""
                       "\r\nFido <tm> or an unregistered product rev 0\r\n\r\nMsg #1 "),
            std::string::npos)
      << r.out;
}

// 65537 is 65536 + 1, so a 16-bit counter would show 1 in both closing lines and number message
// 65536 as 0. The strings are left empty to keep the packet small.
TEST_F(DriverTest, MoreThan65535MessagesInOnePacketAreCountedWithoutWrapping) {
  Message tiny;
  tiny.to = tiny.from = tiny.subject = tiny.text = "";
  PacketBuilder b;
  for (int i = 0; i < 65537; ++i) b.message(tiny);
  dir_.write("BIG.PKT", b.end().bytes());
  RunResult r = run({"BIG.PKT"});
  EXPECT_TRUE(r.out.ends_with("\r\nEnd of packet: 65537 msgs\r\nFound 1 packet w/ 65537 msgs\n"))
      << r.out.substr(r.out.size() - 200);
  EXPECT_NE(r.out.find("\r\n\r\nMsg #65536 from 100/1 to 200/2"), std::string::npos);
  EXPECT_NE(r.out.find("\r\n\r\nMsg #65537 from 100/1 to 200/2"), std::string::npos);
}

TEST_F(DriverTest, MoreThan65535PacketsAreCountedWithoutWrapping) {
  // One file named by 65,537 specifications is taken up 65,537 times.
  dir_.write("A.PKT", PacketBuilder().message(Message{}).end().bytes());
  // Parentheses pick the constructor that takes a count and a value, giving 65,537 copies of the
  // same name. Wrapped to 16 bits, the packet and message totals would both read 1.
  std::vector<std::string> args(65537, "A.PKT");
  RunResult r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("\r\nEnd of packet: 1 msg\r\nFound 65537 packets w/ 65537 msgs\n"))
      << r.out.substr(r.out.size() - 200);
}

// A name without "*" or "?" is looked up, not compared with every name listed: it must find
// what the same name as a pattern finds, every case of it, in the same order.
TEST_F(DriverTest, ANamedFileIsFoundAsThePatternOfItsNameFindsIt) {
  for (const char* name : {"a.pkt", "A.PKT", "A.pkt", "AB.PKT", "A.PK", "0.PKT", "z.pkt"}) dir_.write(name, empty_packet());
  // Each pattern is the literal with "?" for its last letter: a.PK? finds A.PKT, A.pkt and a.pkt
  // but neither A.PK, which is too short, nor AB.PKT. The Q pair matches nothing. Because the
  // differing first filespec is announced on standard error, the two standard outputs can be
  // compared directly, and 0.PKT after it shows that the run goes on alike.
  for (auto [literal, pattern] : {std::pair{"a.PKT", "a.PK?"}, {"z.PKT", "z.PK?"}, {"ab.pkt", "ab.pk?"}, {"Q.PKT", "Q.PK?"}}) {
    RunResult named = run({literal, "0.PKT"});
    RunResult matched = run({pattern, "0.PKT"});
    std::string expected = matched.out;
    EXPECT_EQ(named.out, expected) << literal;
    EXPECT_EQ(named.status, matched.status);
  }
}

// Both streams go into one text, so this checks their order as well as their content: the line
// from standard error must already be out when the report begins.
TEST_F(DriverTest, StartupLinesComeBeforeTheReportInOneFile) {
  dir_.write("A.PKT", empty_packet());
  EXPECT_EQ(run_vornex_merged(dir_.path(), {"A.PKT", "B.PKT"}),
            startup_for("A.PKT") + empty_packet_report("A.PKT") +
                "\r\n Using command line filespec B.PKT\r\nFound 1 packet w/ 0 msgs\n");
}

// The first directory in PATH does not exist and must be stepped over to reach the second. The
// list gives the product code in hexadecimal and the report in decimal: 1A becomes #26, followed
// by the revision as .2.
TEST_F(DriverTest, ProductListIsFoundAlongPath) {
  TempDir lists;
  lists.write("FTSCPROD.LST", "; comment\n1A Lister\n");
  dir_.write("A.PKT", PacketBuilder().productCodeLo(0x1A).revisionMajor(2).end().bytes());
  RunResult r = run_vornex(dir_.path(), {"A.PKT"}, {"PATH=/nonexistent-vornex-dir:" + lists.path()});
  EXPECT_EQ(r.out,
            "\r\nStoneage (AKA version 2) packet:  \"A.PKT\"\r\nFrom 0:0/0.0@???????? to 0:0/0.0@"
            "\r\nProduced by #26.2  Password: \"\"\r\nLister rev 2\r\nEnd of packet: 0 msgs"
            "\r\nFound 1 packet w/ 0 msgs\n");
}

// The environment list has no PATH and the current directory holds no list. The failure to open it
// takes the place of the product line, and the packet is still read to its end and counted.
TEST_F(DriverTest, WithoutPathTheListIsOpenedInTheCurrentDirectory) {
  dir_.write("A.PKT", PacketBuilder().productCodeLo(0x1A).end().bytes());
  RunResult r = run_vornex(dir_.path(), {"A.PKT"}, {});
  EXPECT_EQ(r.out,
            "\r\nStoneage (AKA version 2) packet:  \"A.PKT\"\r\nFrom 0:0/0.0@???????? to 0:0/0.0@"
            "\r\nProduced by #26.0  Password: \"\"\r\nCouldn't open FTSCPROD.LST\r\nEnd of packet: 0 msgs"
            "\r\nFound 1 packet w/ 0 msgs\n");
}

}  // namespace

}  // namespace vornex
