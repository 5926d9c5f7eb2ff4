// --json and --check end to end: the schema checked by a real JSON parser, golden diagnostics,
// exit statuses, the paths of the two modes, examples, the corpus and hostile inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include "../archive/archive_fixture.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// VORNEX_SOURCE_DIR has to expand to a string literal, because the script's path is joined to it
// by literal concatenation at compile time.
const std::string VALIDATOR = VORNEX_SOURCE_DIR "/tests/views/json_lines_check.py";

// The validator's verdict on JSON Lines: one "PATH\tENDING\tMESSAGES\tCODES" line per file and
// the summary object, or the fault it found.
struct Validated {
  // True when the script exits with 0. Only then does validate() fill files and summary; otherwise
  // both stay empty and fault is the thing to print.
  bool valid;
  std::string files;  // the per-file lines
  // The script's last line with its line end, in the script's own JSON spacing: it has a blank
  // after each colon, which the program's lines do not.
  std::string summary;
  std::string fault;
};

// Hands the JSON to the script as a file on standard input, then splits the script's output into
// the per-file lines and the final summary line. A refusal is returned, not asserted, so each
// caller checks valid and prints fault.
Validated validate(const std::string& json) {
  TempDir dir;
  dir.write("out.jsonl", json);
  ChildRun run;
  run.argv = {"/usr/bin/python3", VALIDATOR};
  run.stdin_path = dir / "out.jsonl";
  ChildResult r = run_child(run);
  Validated v{r.exit_status == 0, "", "", r.err};
  // The search starts one byte before the final line end, so it finds the line end in front of the
  // summary. For "a\n{}\n" it starts at index 3 and finds index 1: files becomes "a\n" and summary
  // "{}\n". With a single line nothing is found, and the whole output is the summary.
  size_t last = r.out.rfind('\n', r.out.size() >= 2 ? r.out.size() - 2 : 0);
  if (v.valid) {
    v.files = last == std::string::npos ? "" : r.out.substr(0, last + 1);
    v.summary = r.out.substr(last == std::string::npos ? 0 : last + 1);
  }
  return v;
}

// A header whose every field is as the standards want it, from 2:100/1 to 2:200/2.
PacketBuilder sound_header() {
  PacketBuilder b;
  b.two_plus().origZone(2).destZone(2).origNet(100).origNode(1).destNet(200).destNode(2);
  // The header16 calls set the day, hour, minute and second at offsets 8 to 14. FTS-0001 counts
  // months from 0, so 11 is December and the whole reads 20 December 2026, 15:42:07; the
  // packet_date case breaks it with month 13 and day 0.
  b.year(2026).month(11).header16(8, 20).header16(10, 15).header16(12, 42).header16(14, 7);
  return b;
}

// Raises no diagnostic by itself: the MSGID has an address and eight hexadecimal digits, and FMPT
// 0 agrees with a packet header that names no point. Cases start from this and spoil one thing, so
// what is reported comes from that change.
Message sound_message() {
  Message m;
  // The literal is split after \x01 because a hexadecimal escape takes every hex digit that
  // follows: "\x01FMPT" would begin with the single byte 0x1F. "\x01MSGID" needs no split, as M is
  // not a hex digit.
  m.text =
      "\x01MSGID: 2:100/1 12345678\r\x01"
      "FMPT 0\rHello.\r";
  return m;
}

// 156 bytes: 58 of packet header, 96 of message and 2 of terminating type word. Bytes appended by
// a test therefore start at offset 156.
std::string sound_packet() { return sound_header().message(sound_message()).end().bytes(); }

// --- check mode: one packet per case, the whole standard output and the status ---

struct CheckCase {
  // Also the test's name in the suite, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* what;
  std::string packet;
  // Compared whole, summary line included. Empty means that nothing is printed at all: a packet
  // with no problems gets no summary line either.
  std::string out;  // with "P.PKT" for the file
  // 4 as soon as one error is reported, 0 for warnings alone.
  int status;
};

// The packet header and the terminator stay sound, so a diagnostic can only come from the message
// or from its disagreement with that header.
std::string with_message(const Message& m) { return sound_header().message(m).end().bytes(); }

// Takes a plain function pointer, which a lambda converts to only if it captures nothing; a change
// that needs a local variable must be written another way.
Message message_with(void (*change)(Message&)) {
  Message m = sound_message();
  change(m);
  return m;
}

// Each count has its own singular or plural, so "1 error" stands beside "0 warnings". The line end
// is part of the expected output.
const std::string ONE_ERROR = "1 error and 0 warnings in 1 file\n";
const std::string ONE_WARNING = "0 errors and 1 warning in 1 file\n";

// The expected offsets follow from the layout: 58 bytes of packet header, 14 of the message's
// fixed part, then the strings with their NULs. The date starts at 72, the addressee at 72 + 20 =
// 92, the sender at 98 after "Sysop", the subject at 102 after "Joe", and the text at 113 after
// the default subject or 105 after "Hi". The sound text takes 41 bytes with its NUL, which puts
// the next type word at 154 and the end at 156. Changing a fixture string moves all the numbers
// after it.
std::vector<CheckCase> check_cases() {
  std::string sound = sound_packet();
  // In the resync case the little-endian words at the four skipped offsets are 0x0005, 0x0700,
  // 0x0007 and 0x0200. None is 2 or 0, so the search can only stop at 158, where the second
  // message starts. A cut field is reported at its start, 64 for a file of 65 bytes, while a cut
  // text is reported at the end of the file: 105 + 8192 = 8297.
  return {
      {"sound", sound, "", 0},
      {"short_file", std::string(10, '\0'),
       "P.PKT:0: error: only 10 bytes, fewer than a packet header's 58 [short-file]\n" + ONE_ERROR, 4},
      {"not_a_packet", PacketBuilder().packetType(1).bytes(),
       "P.PKT:18: error: packet type 1, not 2: not a type-2 packet [not-a-packet]\n" + ONE_ERROR, 4},
      {"unterminated_string",
       sound_header()
           .message_head(Message{})
           .cstring("02 Jul 92  22:12:02")
           .cstring("Sysop")
           .cstring("Joe")
           .raw(std::string(80, 's'))
           .cstring("")
           .end()
           .bytes(),
       "P.PKT:102: error: message 1: subject has no NUL within its 72 bytes (grunged) [unterminated-string] "
       "(probable cause: the subject is 80 characters long, 9 more than its 72-byte field holds with its NUL: what "
       "follows is read shifted)\n" +
           ONE_ERROR,
       4},
      {"date_length", with_message(message_with([](Message& m) { m.date = "2 Jul 92  22:12:02"; })),
       "P.PKT:72: error: message 1: date is 18 characters long, not 19 (grunged) [date-length]\n" + ONE_ERROR, 4},
      {"resync",
       sound_header()
           .message(sound_message())
           .raw(std::string("\x05\x00\x07\x00", 4))
           .message(sound_message())
           .end()
           .bytes(),
       "P.PKT:154: error: 4 bytes skipped to find the next message (type word 0x0005 where 2 or 0 belongs) [resync]\n" +
           ONE_ERROR,
       4},
      {"unexpected_end", sound_header().message(sound_message()).raw(std::string(1, '\0')).bytes(),
       "P.PKT:154: error: the packet ends without its terminating type word [unexpected-end]\n" + ONE_ERROR, 4},
      // A cut names the field it fell in and points at the field's start.
      {"incomplete_header", sound_header().message_head(Message{}).raw("02 Jul").bytes(),
       "P.PKT:72: error: message 1: header cut off by the end of the file in its date [incomplete-header]\n" +
           ONE_ERROR,
       4},
      {"incomplete_fixed_part", sound_header().message_head(Message{}).bytes().substr(0, 65),
       "P.PKT:64: error: message 1: header cut off by the end of the file in its origin net [incomplete-header]\n" +
           ONE_ERROR,
       4},
      {"incomplete_cost", sound_header().message_head(Message{}).bytes().substr(0, 71),
       "P.PKT:70: error: message 1: header cut off by the end of the file in its cost [incomplete-header]\n" +
           ONE_ERROR,
       4},
      {"incomplete_addressee", sound_header().message_head(Message{}).cstring("02 Jul 92  22:12:02").raw("Sys").bytes(),
       "P.PKT:92: error: message 1: header cut off by the end of the file in its addressee [incomplete-header]\n" +
           ONE_ERROR,
       4},
      {"incomplete_sender",
       sound_header().message_head(Message{}).cstring("02 Jul 92  22:12:02").cstring("Sysop").bytes(),
       "P.PKT:98: error: message 1: header cut off by the end of the file in its sender [incomplete-header]\n" +
           ONE_ERROR,
       4},
      {"incomplete_subject",
       sound_header().message_head(Message{}).cstring("02 Jul 92  22:12:02").cstring("Sysop").cstring("Joe").raw("H").bytes(),
       "P.PKT:102: error: message 1: header cut off by the end of the file in its subject [incomplete-header]\n" +
           ONE_ERROR,
       4},
      {"no_text",
       sound_header()
           .message_head(Message{})
           .cstring("02 Jul 92  22:12:02")
           .cstring("Sysop")
           .cstring("Joe")
           .cstring("Hi")
           .bytes(),
       "P.PKT:105: error: message 1: the file ends after the subject, with no text [no-text]\n" + ONE_ERROR, 4},
      {"premature_end",
       sound_header()
           .message_head(Message{})
           .cstring("02 Jul 92  22:12:02")
           .cstring("Sysop")
           .cstring("Joe")
           .cstring("Hi")
           .raw(std::string(8192, 't'))
           .bytes(),
       "P.PKT:8297: error: message 1: text cut off by the end of the file, with no NUL [premature-end]\n" + ONE_ERROR,
       4},
      {"trailing_bytes", sound + "junk",
       "P.PKT:156: error: 4 bytes after the terminator [trailing-bytes]\n" + ONE_ERROR, 4},
      {"trailing_padding", sound + std::string(18, '\0') + "\x1a",
       "P.PKT:156: warning: 19 bytes of NUL or Ctrl-Z padding after the terminator [trailing-padding]\n" + ONE_WARNING,
       0},
      {"date_format", with_message(message_with([](Message& m) { m.date = "Thu 02 Jul 92 22:12"; })),
       "P.PKT:72: warning: message 1: date \"Thu 02 Jul 92 22:12\" is not in the form \"DD Mon YY  HH:MM:SS\" "
       "[date-format]\n" +
           ONE_WARNING,
       0},
      {"packet_date", PacketBuilder(sound_header()).month(13).header16(8, 0).message(sound_message()).end().bytes(),
       "P.PKT:4: warning: impossible packet creation date: month 13, day 0 [packet-date]\n" + ONE_WARNING, 0},
      {"capability_copy", PacketBuilder(sound_header()).capValid(0x0001).message(sound_message()).end().bytes(),
       "P.PKT:40: warning: capability word 0x0001 has the validity copy 0x0001, not the word byte-swapped "
       "[capability-copy]\n" +
           ONE_WARNING,
       0},
      {"empty_to", with_message(message_with([](Message& m) { m.to = ""; })),
       "P.PKT:92: warning: message 1: the addressee is empty [empty-to]\n" + ONE_WARNING, 0},
      {"empty_from", with_message(message_with([](Message& m) { m.from = ""; })),
       "P.PKT:98: warning: message 1: the sender is empty [empty-from]\n" + ONE_WARNING, 0},
      {"intl_mismatch", with_message(message_with([](Message& m) { m.text = "\x01INTL 2:300/2 2:100/1\rHi\r"; })),
       "P.PKT:113: warning: message 1: INTL destination 2:300/2 disagrees with the message header's 200/2 "
       "[intl-mismatch]\n" +
           ONE_WARNING,
       0},
      {"fmpt_mismatch", PacketBuilder(sound_header()).origPoint(4).message(message_with([](Message& m) {
         // The message comes from the packet's own origin node, so its FMPT and the header's
         // origin point speak of the same system and can be compared: 5 against 4 is a warning.
         m.text =
             "\x01"
             "FMPT 5\rHi\r";
       })).end().bytes(),
       "P.PKT:113: warning: message 1: FMPT 5 disagrees with the packet header's origin point 4 [fmpt-mismatch]\n" +
           ONE_WARNING,
       0},
      {"fmpt_of_a_routed_message", with_message(message_with([](Message& m) {
         // Node 9 is not the packet's origin node 1, so the message is only passing through and
         // its FMPT says nothing about the system that made the packet.
         m.origNode = 9;
         m.text =
             "\x01"
             "FMPT 5\rHi\r";
       })),
       "", 0},
      {"topt_mismatch", PacketBuilder(sound_header()).destPoint(4).message(message_with([](Message& m) {
         // The mirror of fmpt_mismatch: the message is for the packet's destination node, so TOPT
         // 3 is held against the header's destination point 4.
         m.text = "\x01TOPT 3\rHi\r";
       })).end().bytes(),
       "P.PKT:113: warning: message 1: TOPT 3 disagrees with the packet header's destination point 4 "
       "[topt-mismatch]\n" +
           ONE_WARNING,
       0},
      // A packet between nodes carries their points' mail: the boss node sends and receives it.
      {"points_carried_by_their_boss_nodes", with_message(message_with([](Message& m) {
         // Both points differ from the header's 0, yet neither is reported: a header without a
         // point is no contradiction, unlike the header point 4 in the two mismatch cases.
         m.text = "\x01""FMPT 5\r\x01TOPT 3\rHi\r";
       })),
       "", 0},
      {"junk_after_intl", with_message(message_with([](Message& m) { m.text = "\x01INTL 2:200/2 2:100/1 x\rHi\r"; })),
       "P.PKT:113: warning: message 1: INTL kludge \"2:200/2 2:100/1 x\" cannot be read [kludge-malformed]\n" +
           ONE_WARNING,
       0},
      // One form a message: two MSGID kludges in one are kludge-repeated.
      {"msgid_of_a_gateway",
       sound_header()
           .message(message_with([](Message& m) { m.text = "\x01MSGID: <a1@example.org> 8a3b2c1d\rHi\r"; }))
           .message(message_with([](Message& m) { m.text = "\x01MSGID: 29.area@2:100/1 25a3ef3b\rHi\r"; }))
           .end()
           .bytes(),
       "", 0},
      {"msgid_malformed", with_message(message_with([](Message& m) { m.text = "\x01MSGID: 100/1 123\rHi\r"; })),
       "P.PKT:113: warning: message 1: MSGID \"100/1 123\" is not an address and an 8-digit hexadecimal serial "
       "[msgid-malformed]\n" +
           ONE_WARNING,
       0},
      {"kludge_malformed", with_message(message_with([](Message& m) { m.text = "\x01INTL 1:2/3\rHi\r"; })),
       "P.PKT:113: warning: message 1: INTL kludge \"1:2/3\" cannot be read [kludge-malformed]\n" + ONE_WARNING, 0},
      {"unknown_charset", with_message(message_with([](Message& m) { m.text = "\x01MSGID: x\r\x01" "CHRS: FIDO7 2\rHi\r"; })),
       "P.PKT:113: warning: message 1: MSGID \"x\" is not an address and an 8-digit hexadecimal serial "
       "[msgid-malformed]\n"
       "P.PKT:130: warning: message 1: a charset kludge names \"FIDO7\", an unknown charset; the next rule decides "
       "[unknown-charset]\n"
       "0 errors and 2 warnings in 1 file\n",
       0},
      {"problems_in_file_order", with_message(message_with([](Message& m) { m.to = ""; })) + "junk",
       "P.PKT:92: warning: message 1: the addressee is empty [empty-to]\n"
       "P.PKT:151: error: 4 bytes after the terminator [trailing-bytes]\n"
       "1 error and 1 warning in 1 file\n",
       4},
      {"resync_run_before_padding", sound_header().message(sound_message()).raw("\xff\xff").end().raw(std::string(3, '\0')).bytes(),
       "P.PKT:154: error: 2 bytes skipped to find the next message (type word 0xFFFF where 2 or 0 belongs) [resync]\n"
       "P.PKT:158: warning: 3 bytes of NUL or Ctrl-Z padding after the terminator [trailing-padding]\n"
       "1 error and 1 warning in 1 file\n",
       4},
      {"fsc0045_has_no_date_or_capability",
       PacketBuilder()
           .baud(2)
           .year(7)
           .month(9)
           .capValid(1)
           .capWord(7)
           .origNet(100)
           .origNode(1)
           .message(Message{})
           .end()
           .bytes(),
       "", 0},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class CheckGolden : public testing::TestWithParam<CheckCase> {};

// The program runs inside the temporary directory and gets the bare name, so the diagnostics start
// with "P.PKT" and not with a path that changes from run to run.
TEST_P(CheckGolden, PrintsExactlyItsDiagnostics) {
  TempDir dir;
  dir.write("P.PKT", GetParam().packet);
  RunResult r = run_vornex(dir.path(), {"--check", "P.PKT"});
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, GetParam().status);
}

// The generator turns each case's label into the test name, which makes a single case selectable
// with a filter such as Codes/CheckGolden.PrintsExactlyItsDiagnostics/resync.
INSTANTIATE_TEST_SUITE_P(Codes, CheckGolden, testing::ValuesIn(check_cases()),
                         [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.what); });

// --- exit statuses: which wins where several apply ---

struct StatusCase {
  const char* what;
  std::vector<std::string> args;
  std::string stdout_path;  // empty: captured
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class ExitStatus : public testing::TestWithParam<StatusCase> {};

// All the inputs are written for every case and the arguments choose among them: one sound packet,
// one with a warning alone, one with an error, and an empty directory. PATH names a directory that
// does not exist, so no product list is found and the outcome does not depend on the machine.
TEST_P(ExitStatus, FollowsThePrecedence) {
  TempDir dir;
  dir.write("GOOD.PKT", sound_packet());
  dir.write("WARN.PKT", with_message(message_with([](Message& m) { m.to = ""; })));
  dir.write("BAD.PKT", sound_packet() + "junk");
  dir.mkdir("EMPTY");
  RunResult r = run_vornex(dir.path(), GetParam().args, {"PATH=/nonexistent-vornex-dir"}, GetParam().stdout_path);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
}

// The order these cases fix: a failed write (1) wins over an input that cannot be read (5), which
// wins over an error found in a packet (4). BAD.PKT with NONE.PKT gives 5, and the same pair
// written to /dev/full gives 1. Usage errors give 2. Under --json damage in a packet leaves the
// status at 0, because it is part of the data written.
INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatus,
                         testing::ValuesIn(std::vector<StatusCase>{
                             {"check_sound", {"--check", "GOOD.PKT"}, "", 0},
                             {"check_warnings_alone", {"--check", "WARN.PKT", "GOOD.PKT"}, "", 0},
                             {"check_error", {"--check", "GOOD.PKT", "BAD.PKT"}, "", 4},
                             {"check_missing", {"--check", "NONE.PKT"}, "", 5},
                             {"check_missing_beats_error", {"--check", "BAD.PKT", "NONE.PKT"}, "", 5},
                             {"check_write_error_beats_all", {"--check", "BAD.PKT", "NONE.PKT"}, "/dev/full", 1},
                             {"check_empty_directory", {"--check", "EMPTY"}, "", 0},
        // Reading it fails at once: a file that cannot be read.
        {"check_read_error", {"--check", "/proc/self/mem"}, "", 5},
        {"json_read_error", {"--json", "/proc/self/mem"}, "", 5},
                             {"json_damage", {"--json", "BAD.PKT"}, "", 0},
                             {"json_missing", {"BAD.PKT", "--json", "NONE*.PKT"}, "", 5},
                             {"json_write_error", {"--json", "GOOD.PKT"}, "/dev/full", 1},
                             {"json_and_check", {"--json", "--check"}, "", 2},
                             {"unknown_option_after_paths", {"--check", "GOOD.PKT", "--nonsense"}, "", 2},
                         }),
                         [](const testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.what); });

// /dev/full refuses every write with ENOSPC. Comparing the whole of standard error is what shows
// that the message appears once and not again when the output is closed.
TEST(ViewOutput, WriteErrorIsReportedOnce) {
  TempDir dir;
  dir.write("BAD.PKT", sound_packet() + "junk");
  RunResult r = run_vornex(dir.path(), {"--json", "BAD.PKT"}, {"PATH=/nonexistent-vornex-dir"}, "/dev/full");
  EXPECT_EQ(r.err, "vornex: error writing standard output: No space left on device\n");
}

// The first write that fails ends the run in every mode: no later input is looked at. The
// last argument would be said on standard error (a directory whose name is too long cannot be
// listed) if it were reached; the first one's output in each mode (a problem for each message
// in --check) is more than any buffer holds.
class FailedWrite : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FailedWrite, EndsTheRun) {
  TempDir dir;
  Message nameless = sound_message();
  // An empty addressee draws one line per message in --check. At 66 bytes or more each, 6000 of
  // them come to about 400 KB, so the write fails while BIG.PKT is being handled and not at the
  // end of the run.
  nameless.to = "";
  PacketBuilder big = sound_header();
  for (int i = 0; i < 6000; ++i) big.message(nameless);
  dir.write("BIG.PKT", big.end().bytes());
  std::vector<std::string> args = GetParam();
  args.push_back("BIG.PKT");
  // Far longer than the 255 bytes a Linux file name may have, so listing it would fail and leave a
  // second message. It must come after BIG.PKT to show that the run stopped there.
  args.push_back(std::string(5000, 'd') + "/*.PKT");
  RunResult r = run_vornex(dir.path(), args, {"PATH=/nonexistent-vornex-dir"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  std::string expected = "vornex: error writing standard output: No space left on device\n";
  // The report announces each file argument on standard error before it reads it. One announcement
  // and no second for the long name shows where the run ended.
  if (args[0] == "-N") expected = "\n Using command line filespec BIG.PKT\n" + expected;
  EXPECT_EQ(r.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedWrite,
                         testing::Values(std::vector<std::string>{"-N"}, std::vector<std::string>{"--json"},
                                         std::vector<std::string>{"--check", "--"}),
                         [](const auto& test) { return test.param[0] == "-N" ? std::string("Report")
                                                       : test.param[0] == "--json" ? std::string("Json")
                                                                                   : std::string("Check"); });

// --- paths: what each argument stands for; the validator's file list shows what was read ---

std::vector<std::string> files_read(const std::string& dir, const std::vector<std::string>& args, int* status = nullptr,
                                    std::string* err = nullptr) {
  // --json goes first so that a "--" among the arguments ends the options only after the mode has
  // been chosen.
  std::vector<std::string> all = {"--json"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult r = run_vornex(dir, all);
  if (status != nullptr) *status = r.status;
  if (err != nullptr) *err = r.err;
  // Validated whatever the exit status: a run with missing inputs must still write complete, valid
  // JSON. EXPECT is used here because ASSERT works only in functions that return void.
  Validated v = validate(r.out);
  EXPECT_TRUE(v.valid) << v.fault;
  std::vector<std::string> paths;
  std::istringstream lines(v.files);
  // The path is the part before the first tab: "A.PKT\tterminator\t1\t" gives "A.PKT". The order
  // of the lines is kept, and the tests below depend on it.
  for (std::string line; std::getline(lines, line);) paths.push_back(line.substr(0, line.find('\t')));
  return paths;
}

class ViewPaths : public testing::Test {
 protected:
  // One name for each rule: three that the default patterns take, one they do not (NOTE.TXT), one
  // with a colon, and packets in a subdirectory that is read only when named. GoogleTest builds a
  // new fixture for each test, so what one test does to the tree never reaches another.
  void SetUp() override {
    for (const char* name : {"A.PKT", "B.OUT", "P.2.280.1.5.0", "NOTE.TXT", "in/C.PKT", "in/D.HUT", "B:E.PKT"}) {
      dir.write(name, sound_packet());
    }
    dir.mkdir("empty");
  }
  TempDir dir;
};

// The result is in pattern order first and name order within a pattern: "*.PKT" gives A.PKT and
// B:E.PKT, "*.?U?" gives B.OUT, and "P.*" the last. NOTE.TXT matches none of them, and "in" is not
// entered.
TEST_F(ViewPaths, NoArgumentSearchesTheThreeDefaultPatternsHere) {
  EXPECT_EQ(files_read(dir.path(), {}), (std::vector<std::string>{"A.PKT", "B:E.PKT", "B.OUT", "P.2.280.1.5.0"}));
}

TEST_F(ViewPaths, ADirectoryStandsForItsPackets) {
  EXPECT_EQ(files_read(dir.path(), {"in"}), (std::vector<std::string>{"in/C.PKT", "in/D.HUT"}));
  // A trailing slash is not doubled: the paths are the same as for "in".
  EXPECT_EQ(files_read(dir.path(), {"in/"}), (std::vector<std::string>{"in/C.PKT", "in/D.HUT"}));
  // Starts at a value the program cannot return, so the check below proves that the status was
  // really set. An empty directory counts as success, unlike a pattern that matches nothing.
  int status = -1;
  EXPECT_EQ(files_read(dir.path(), {"empty"}, &status), std::vector<std::string>{});
  EXPECT_EQ(status, 0);
}

TEST_F(ViewPaths, AFileIsReadAsNamedWithoutTheColonRuleOrDefaultPatternsAfterIt) {
  EXPECT_EQ(files_read(dir.path(), {"NOTE.TXT"}), std::vector<std::string>{"NOTE.TXT"});
  EXPECT_EQ(files_read(dir.path(), {"B:E.PKT"}), std::vector<std::string>{"B:E.PKT"});
  // As a pattern "*.PKT" is only itself: no "*.?U?" and "P.*" after it.
  EXPECT_EQ(files_read(dir.path(), {"*.PKT"}), (std::vector<std::string>{"A.PKT", "B:E.PKT"}));
  // No file has this exact name, so it is matched as a pattern without regard to case, and the
  // path reported is the one on disk.
  EXPECT_EQ(files_read(dir.path(), {"a.pkt"}), std::vector<std::string>{"A.PKT"});
}

// A file keeps the spelling under which it was first met. "*.PKT" adds only B:E.PKT after A.PKT,
// "./A.PKT" is known for the same file despite its different text, and "." adds just the two
// packets not yet read.
TEST_F(ViewPaths, AFileMatchedTwiceIsReadOnce) {
  EXPECT_EQ(files_read(dir.path(), {"A.PKT", "*.PKT", "./A.PKT", "."}),
            (std::vector<std::string>{"A.PKT", "B:E.PKT", "./B.OUT", "./P.2.280.1.5.0"}));
}

TEST(ViewDirectory, EachNameComesWithTheFirstPatternItMatchesInNameOrder) {
  TempDir dir;
  for (const char* name : {"Z.PKT", "P.1.2.3.4.PKT", "C.FR0", "A.SUN", "B.MO1", "P.1.2.3.4.5", "D.HUT", ".E.PKT"}) {
    dir.write(name, sound_packet());
  }
  dir.mkdir("F.PKT");
  EXPECT_EQ(files_read(dir.path(), {"."}), (std::vector<std::string>{"./P.1.2.3.4.PKT", "./Z.PKT", "./A.SUN", "./D.HUT",
                                                                     "./P.1.2.3.4.5", "./B.MO1", "./C.FR0"}));
}

TEST_F(ViewPaths, ANameMatchingNothingIsAnErrorAndTheRunGoesOn) {
  int status = -1;
  std::string err;
  // The readable file stands between two names that match nothing, which shows that the run goes
  // on past a failure and still ends with status 5.
  EXPECT_EQ(files_read(dir.path(), {"NONE.PKT", "A.PKT", "Z*.PKT"}, &status, &err), std::vector<std::string>{"A.PKT"});
  EXPECT_EQ(status, 5);
  EXPECT_EQ(err,
            "vornex: NONE.PKT: no such file, and no file matches it\n"
            "vornex: Z*.PKT: no such file, and no file matches it\n");
}

// A directory that cannot be listed is an input that cannot be read, said once, not an empty one.
TEST_F(ViewPaths, AnUnlistableDirectoryIsAnInputThatCannotBeRead) {
  // Mode 0311 lets a process enter the directory but not read its names, so listing fails while
  // the directory itself is still found.
  ASSERT_EQ(::chmod((dir / "in").c_str(), 0311), 0);
  ChildRun run;
  run.cwd = dir.path();
  run.argv = {VORNEX_BINARY, "--check", "in", "A.PKT"};
  // Root lists any directory, so the program runs as an ordinary user, from a copy that user
  // can reach wherever the build lies.
  TempDir bin;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is needed to drop root";
    bin.write("vornex", read_file(VORNEX_BINARY));
    // The unprivileged user needs search permission on the directories that hold the binary and
    // the packets, and permission to execute the copy.
    ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((bin / "vornex").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    run.argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", bin / "vornex", "--check",
                "in", "A.PKT"};
  }
  ChildResult r = run_child(run);
  ::chmod((dir / "in").c_str(), 0755);
  // A.PKT is still read after the failure, but it is sound and prints nothing. The 5 comes from
  // the directory alone.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornex: cannot list in/: Permission denied\n");
  EXPECT_EQ(r.exit_status, 5);
}

// A name with a line end in it could otherwise forge diagnostics for a script reading the lines.
TEST(CheckNames, AControlInAFileNameNeverBreaksTheDiagnosticIntoLines) {
  TempDir dir;
  // Five bytes are too few for a header, which guarantees a diagnostic that has to print the name.
  dir.write("A\nok.PKT:0: note: fine\x1b.PKT", "short");
  RunResult r = run_vornex(dir.path(), {"--check", "A\nok.PKT:0: note: fine\x1b.PKT"});
  // Each control character, the line feed and the escape alike, becomes one "?", so the diagnostic
  // and the summary are the only two lines.
  EXPECT_EQ(r.out,
            "A?ok.PKT:0: note: fine?.PKT:0: error: only 5 bytes, fewer than a packet header's 58 [short-file]\n"
            "1 error and 0 warnings in 1 file\n");
  EXPECT_EQ(r.status, 4);
}

TEST_F(ViewPaths, DashIsStandardInput) {
  dir.write("stdin.bin", sound_packet());
  ChildRun run;
  // Standard input can be read only once, so the second "-" is dropped like any file named twice.
  run.argv = {VORNEX_BINARY, "--json", "-", "-"};
  run.cwd = dir.path();
  run.stdin_path = dir / "stdin.bin";
  ChildResult r = run_child(run);
  Validated v = validate(r.out);
  ASSERT_TRUE(v.valid) << v.fault;
  // The fields are the path "-", the ending, one message and an empty list of codes.
  EXPECT_EQ(v.files, "-\tterminator\t1\t\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(ViewPaths, DoubleDashEndsTheOptions) {
  dir.write("--json", sound_packet());
  // files_read() puts its own --json in front, so the first one is the option and the one after
  // "--" is the file.
  EXPECT_EQ(files_read(dir.path(), {"--", "--json"}), std::vector<std::string>{"--json"});
}

// Both modes end their output with its last line: no blank line for a JSON Lines reader.
TEST(ViewOutput, NoLegendAndNoFinalLineFeed) {
  TempDir dir;
  dir.write("A.PKT", sound_packet() + "junk");
  // With no path the default patterns find A.PKT, and its name is printed without a leading "./".
  RunResult check = run_vornex(dir.path(), {"--check"});
  EXPECT_EQ(check.out, "A.PKT:156: error: 4 bytes after the terminator [trailing-bytes]\n" + ONE_ERROR);
  EXPECT_EQ(check.err, "");
  RunResult json = run_vornex(dir.path(), {"--json"});
  EXPECT_EQ(json.err, "");
  EXPECT_FALSE(json.out.ends_with("\n\n"));
  // Fixes the compact spacing and the order of the first two keys, which the script's reading of
  // the JSON would not notice.
  EXPECT_TRUE(json.out.starts_with("{\"type\":\"file\",\"schema\":2,"));
}

// A read that fails is an error in the output, on standard error, and in the status.
TEST(ViewOutput, AReadErrorIsSaidEverywhere) {
  TempDir dir;
  RunResult json = run_vornex(dir.path(), {"--json", "/proc/self/mem"});
  Validated v = validate(json.out);
  ASSERT_TRUE(v.valid) << v.fault;
  // The failed read gives no bytes, so the walk ends as a short file with no messages, but the
  // code reported is read-error and not short-file.
  EXPECT_EQ(v.files, "/proc/self/mem\tshort_file\t0\tread-error\n");
  EXPECT_NE(json.out.find("\"kind\":\"unreadable\""), std::string::npos);
  EXPECT_NE(json.out.find("\"read_error\":\"Input/output error\""), std::string::npos);
  EXPECT_EQ(json.err, "vornex: /proc/self/mem: Input/output error\n");
  RunResult check = run_vornex(dir.path(), {"--check", "/proc/self/mem"});
  EXPECT_EQ(check.out,
            "/proc/self/mem:0: error: read error: Input/output error [read-error]\n"
            "1 error and 0 warnings in 1 file\n");
  // The diagnostic counts as an error in the summary, yet the status is 5 and not 4, as for any
  // input that cannot be read.
  EXPECT_EQ(check.status, 5);
}

// The name comes from the product list on PATH, read once; a code the list lacks has none. A
// line in the list's CSV form gives its name, OS and type as fields.
TEST(ViewOutput, ProductNamesComeFromTheListOnPath) {
  TempDir dir;
  dir.write("FTSCPROD.LST", ";A comment\r\n00FE,Harbour Mail\r\n00FB,GoldED+,OS/2,Editor,Jo_Doe,2:5020/1,19990101\r\n00FD");
  std::vector<std::string> names;
  // These become the low byte of the product code, so 0xFE is looked up as 00FE and its file is
  // called 254.PKT.
  for (uint8_t code : {0xFE, 0xFD, 0xFC, 0xFB}) {
    names.push_back(std::to_string(code) + ".PKT");
    dir.write(names.back(), PacketBuilder(sound_header()).productCodeLo(code).end().bytes());
  }
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), names.begin(), names.end());
  RunResult r = run_vornex(dir.path(), args, {"PATH=" + dir.path()});
  std::vector<std::string> products;
  // Collects the product objects in output order by cutting from each key to the next closing
  // brace. This works because the object holds no nested object.
  for (size_t at = r.out.find("\"product\":"); at != std::string::npos; at = r.out.find("\"product\":", at + 1)) {
    products.push_back(r.out.substr(at, r.out.find('}', at) - at + 1));
  }
  EXPECT_EQ(products,
            (std::vector<std::string>{"\"product\":{\"code\":254,\"name\":\"Harbour Mail\",\"os\":null,\"type\":null}",
                                      "\"product\":{\"code\":253,\"name\":\"???\",\"os\":null,\"type\":null}",
                                      "\"product\":{\"code\":252,\"name\":null,\"os\":null,\"type\":null}",
                                      "\"product\":{\"code\":251,\"name\":\"GoldED+\",\"os\":\"OS/2\",\"type\":\"Editor\"}"}));
}

// The packet doc/json.md shows: every example line there is a line of its output.
TEST(JsonSchemaDocument, EveryExampleIsWhatTheProgramWrites) {
  PacketBuilder b;
  b.origNode(1).destNode(2).year(2026).month(11).header16(8, 20).header16(10, 15).header16(12, 42).header16(14, 7);
  b.origNet(5020).destNet(5020).productCodeLo(0xFE).revisionMajor(1).password("SECRET").qOrigZone(2).qDestZone(2);
  b.two_plus().origZone(2).destZone(2);
  Message m;
  m.origNet = 5020;
  m.destNet = 5020;
  m.attribute = 0x0101;
  m.date = "20 Dec 26  15:42:07";
  m.to = "All";
  m.from = "Ada Quill";
  // Byte 0x82 is an accented e in code page 437, the charset that the text's "CHRS: IBMPC 2"
  // kludge declares.
  m.subject = "Caf\x82 menu";
  m.text = "AREA:FIDO.TEST\r\x01MSGID: 2:5020/1 6a1b2c3d\r\x01""CHRS: IBMPC 2\rHello, all.\r--- vornex\r"
           " * Origin: Test (2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";
  TempDir dir;
  // The three bytes after the terminator give the document a problem to show.
  const std::string packet = b.message(m).end().raw("xyz").bytes();
  dir.write("IN.PKT", packet);
  // The bundle example holds the same packet.
  dir.write("IN.SU0", write_archive(WriteFormat::zip, {{"IN.PKT", packet}}));
  RunResult r = run_vornex(dir.path(), {"--json", "IN.PKT"}, {"PATH=" VORNEX_SOURCE_DIR "/examples"});
  // The outputs of the three runs are joined because the document's examples come from all of
  // them; the order does not matter to the search below.
  r.out += run_vornex(dir.path(), {"--json", "IN.SU0"}, {"PATH=" VORNEX_SOURCE_DIR "/examples"}).out;
  r.out += run_vornex(dir.path(), {"--json=messages", "IN.PKT"}).out;
  std::istringstream doc(read_file(VORNEX_SOURCE_DIR "/doc/json.md"));
  size_t examples = 0;
  bool in_block = false;
  for (std::string line; std::getline(doc, line);) {
    if (line.starts_with("```")) {
      // Any fence line ends a block, and only one that is exactly "```json" opens a block to be
      // checked, so shell and text blocks are passed over.
      in_block = line == "```json";
      continue;
    }
    if (!in_block) continue;
    ++examples;
    // The added line end ties the match to the end of an output line, so an example that has lost
    // its tail fails.
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line;
  }
  // Guards against a loop that finds no example and so passes without checking anything. Adding or
  // removing an example in the document means changing this number.
  EXPECT_EQ(examples, 19u);
}

// --- examples, the corpus, hostile inputs ---

TEST(JsonExamples, EveryExampleGivesValidJsonAndItsEnding) {
  // No file is named, so the default patterns choose the examples. The damaged ones leave the
  // status at 0 under --json.
  RunResult r = run_vornex(VORNEX_SOURCE_DIR "/examples", {"--json"}, {"PATH=" VORNEX_SOURCE_DIR "/examples"});
  EXPECT_EQ(r.status, 0);
  Validated v = validate(r.out);
  ASSERT_TRUE(v.valid) << v.fault;
  // Sound but for the damage they show; the outbound one shows a capability copy left unswapped,
  // the control characters' one 8-bit bytes in a text that names no charset.
  EXPECT_EQ(v.files,
            "CONTROL.PKT\tterminator\t1\tcharset-undeclared\n"
            "DAMAGED.PKT\tterminator\t2\tresync date-length unterminated-string\n"
            "FSC0039.PKT\tterminator\t1\t\n"
            "FSC0045.PKT\tterminator\t1\t\n"
            "FSC0048.PKT\tterminator\t1\t\n"
            "LONGTEXT.PKT\tterminator\t1\t\n"
            "NOTAPKT.PKT\tnot_a_packet\t0\tnot-a-packet\n"
            "SHORT.PKT\tshort_file\t0\tshort-file\n"
            "STONEAGE.PKT\tterminator\t2\t\n"
            "0118000A.OUT\tterminator\t2\tcapability-copy\n"
            "01190007.CUT\tterminator\t1\t\n"
            "P.2.280.1.5.0\tterminator\t1\t\n");
}

TEST(JsonCorpus, RealPacketsWalkToTheirTerminator) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  // The files are named one by one and not found by pattern, so the count below can be held
  // against the directory's whole content.
  std::vector<std::string> names = file_names(corpus + "/real");
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), names.begin(), names.end());
  RunResult r = run_vornex(corpus + "/real", args);
  EXPECT_EQ(r.status, 0);
  Validated v = validate(r.out);
  ASSERT_TRUE(v.valid) << v.fault;
  std::istringstream lines(v.files);
  size_t files = 0;
  for (std::string line; std::getline(lines, line); ++files) {
    EXPECT_NE(line.find("\tterminator\t"), std::string::npos) << line;
  }
  EXPECT_EQ(files, names.size());
  RunResult check = run_vornex(corpus + "/real", {"--check", "."});
  // Only errors are ruled out; real packets may still draw warnings.
  EXPECT_EQ(check.out.find(": error: "), std::string::npos) << check.out;
}

// Three messages with kludges, an echomail area, high and control bytes in strings and text.
std::string hostile_base() {
  PacketBuilder b = sound_header();
  Message netmail = sound_message();
  netmail.subject =
      "caf\x82 \x01"
      "bell\x07";
  netmail.text =
      "\x01INTL 2:200/2 2:100/1\r\x01"
      "FMPT 3\r\x01MSGID: 2:100/1.3 abcdef01\r\x8e\x99\x9a\r";
  Message echo = sound_message();
  echo.text = "AREA:TEST\r\x01PID: x\rBody \x1b[31m\r--- t\rSEEN-BY: 100/1\r\x01PATH: 100/1\r";
  Message plain;
  // Its only line ends at the NUL with no carriage return, so cuts and flips also reach a last
  // line that has no line end.
  plain.text = "no CR at the end";
  return b.message(netmail).message(echo).message(plain).end().bytes();
}

// Writes one file for each byte of the base. A cut keeps the first i bytes, from an empty file up
// to one byte short of the whole; a flip inverts all eight bits of byte i, so every variant
// differs from the base. The five-digit offset in the name keeps name order the same as offset
// order and tells a failure's place.
void write_variants(const TempDir& dir, const std::string& base, bool cuts) {
  char name[32];
  for (size_t i = 0; i < base.size(); ++i) {
    std::snprintf(name, sizeof name, "%c%05zu.PKT", cuts ? 'C' : 'F', i);
    std::string bytes = base;
    if (cuts) {
      bytes.resize(i);
    } else {
      bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
    }
    dir.write(name, bytes);
  }
}

TEST(JsonHostile, EveryCutOffsetGivesValidJsonEndingInItsDamage) {
  std::string base = hostile_base();
  TempDir dir;
  write_variants(dir, base, true);
  RunResult r = run_vornex(dir.path(), {"--json"});
  EXPECT_EQ(r.status, 0);
  Validated v = validate(r.out);
  ASSERT_TRUE(v.valid) << v.fault;
  std::istringstream lines(v.files);
  size_t files = 0;
  for (std::string line; std::getline(lines, line); ++files) {
    // Even the longest cut has only half of the two-byte terminator, so none may report a normal
    // end.
    EXPECT_EQ(line.find("\tterminator\t"), std::string::npos) << line;
  }
  EXPECT_EQ(files, base.size());
  // Every cut packet is damaged, so the check finds an error in each one.
  RunResult check = run_vornex(dir.path(), {"--check"});
  EXPECT_EQ(check.status, 4);
  EXPECT_TRUE(check.out.ends_with(" in " + std::to_string(base.size()) + " files\n"));
  for (size_t i = 0; i < base.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "\nC%05zu.PKT:", i);
    // The line end put in front of the output lets the first line match too. Searching from the
    // line end to the colon ties the name to the start of a diagnostic.
    EXPECT_NE(("\n" + check.out).find(name), std::string::npos) << name;
  }
}

TEST(JsonHostile, EveryFlippedByteGivesValidJsonAndAnEnd) {
  std::string base = hostile_base();
  TempDir dir;
  write_variants(dir, base, false);
  RunResult r = run_vornex(dir.path(), {"--json"});
  EXPECT_EQ(r.status, 0);
  Validated v = validate(r.out);
  ASSERT_TRUE(v.valid) << v.fault;
  // The spacing is the script's, since the summary is its own rendering. The count shows that no
  // variant was left out.
  EXPECT_TRUE(
      v.summary.starts_with("{\"type\": \"summary\", \"schema\": 2, \"files\": " + std::to_string(base.size()) + ","))
      << v.summary;
  RunResult check = run_vornex(dir.path(), {"--check"});
  // Either 0 or 4 is right here, because a flipped byte in a text may do no harm while one in a
  // type word breaks the walk. What must not happen is a read failure or a write failure.
  EXPECT_NE(check.status, 5);
  EXPECT_NE(check.status, 1);
}

// --- line ends: a LF after a CR is ignored, as FTS-0001 has it ---

// Two messages whose every checked line follows a CR, with `after_cr` after each CR.
std::string line_end_packet(const std::string& after_cr) {
  // Puts the extra bytes after each carriage return: with "\n", "Hi.\r" becomes "Hi.\r\n", and the
  // empty line's "\r\r" becomes "\r\n\r\n".
  auto ends = [&](std::string text) {
    std::string out;
    for (char c : text) {
      out += c;
      if (c == '\r') out += after_cr;
    }
    return out;
  };
  Message netmail = sound_message();
  netmail.destNet = 200;
  netmail.destNode = 2;
  // Three of the four kludges must each draw a warning: the INTL names net 300 where the header
  // has 200, the TOPT is not a number, and the MSGID's serial has seven digits. FMPT 3 is
  // accepted, as the packet header names no origin point.
  netmail.text = ends("Hi.\r\x01INTL 2:300/2 2:100/1\r\x01""FMPT 3\r\x01TOPT x\r\x01MSGID: 2:100/1 1234567\rBye.\r");
  Message echomail = sound_message();
  echomail.text = ends(
      "AREA:TEST\r\x01""CHRS: NOSUCH 2\r\x01MSGID: 2:100/1 12345678\rText\r\rSEEN-BY: 100/1 200/2\r\x01PATH: 100/1\r");
  return sound_header().message(netmail).message(echomail).end().bytes();
}

// Every JSON object with its offsets and sizes taken out, which the LFs move, and the keys that
// give the LFs back: the ignored bytes, a text's length, the header's raw bytes.
std::string without_offsets(const std::string& json_lines) {
  std::string out;
  std::istringstream in(json_lines);
  for (std::string line; std::getline(in, line);) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    EXPECT_FALSE(d.HasParseError()) << line;
    // A stack of objects still to visit, starting with the root. Only objects that are directly a
    // member's value are followed; what stands inside an array is compared as it is.
    std::vector<rapidjson::Value*> objects{&d};
    while (!objects.empty()) {
      rapidjson::Value* o = objects.back();
      objects.pop_back();
      for (const char* key : {"offset", "size", "ignored", "length", "raw_base64"}) {
        // The keys are erased before any pointer to this object's members is taken, because
        // erasing moves the members behind the gap and would leave such pointers stale.
        // EraseMember also keeps the order of the rest, so the comparison covers key order.
        if (o->HasMember(key)) o->EraseMember(key);
      }
      // Iterators compared by order: clang finds their != ambiguous under C++20's rewritten operators.
      for (auto m = o->MemberBegin(); m < o->MemberEnd(); ++m) {
        if (m->value.IsObject()) objects.push_back(&m->value);
      }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    out += buffer.GetString();
    out += '\n';
  }
  return out;
}

// Empties the offset field and keeps both colons: "P.PKT:113: warning" becomes "P.PKT:: warning".
// The 6 is the length of "P.PKT:", so the tests that use this must give the packet that name. The
// summary line passes unchanged.
std::string without_check_offsets(std::string out) {
  std::string result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("P.PKT:")) line.erase(6, line.find(':', 6) - 6);
    result += line + '\n';
  }
  return result;
}

TEST(ViewLineEnds, ACrLfTextGivesWhatTheSameTextWithCrAloneGives) {
  TempDir dir;
  // The carriage-return form is the baseline. It is first held against literal text, so the later
  // comparisons cannot succeed merely because both outputs lack the warnings.
  dir.write("P.PKT", line_end_packet(""));
  RunResult json = run_vornex(dir.path(), {"--json", "P.PKT"});
  RunResult check = run_vornex(dir.path(), {"--check", "P.PKT"});
  // The kludges are read and checked: the INTL and TOPT, the short serial, the charset.
  EXPECT_EQ(without_check_offsets(check.out),
            "P.PKT:: warning: message 1: INTL destination 2:300/2 disagrees with the message header's 200/2 "
            "[intl-mismatch]\n"
            "P.PKT:: warning: message 1: TOPT kludge \"x\" cannot be read [kludge-malformed]\n"
            "P.PKT:: warning: message 1: MSGID \"2:100/1 1234567\" is not an address and an 8-digit hexadecimal "
            "serial [msgid-malformed]\n"
            "P.PKT:: warning: message 2: a charset kludge names \"NOSUCH\", an unknown charset; the next rule "
            "decides [unknown-charset]\n"
            "0 errors and 4 warnings in 1 file\n");
  for (const char* after_cr : {"\n", "\n\n"}) {
    // Overwrites the same file, so the path in the output stays equal and only the line ends
    // differ.
    dir.write("P.PKT", line_end_packet(after_cr));
    EXPECT_EQ(without_offsets(run_vornex(dir.path(), {"--json", "P.PKT"}).out), without_offsets(json.out));
    EXPECT_EQ(without_check_offsets(run_vornex(dir.path(), {"--check", "P.PKT"}).out),
              without_check_offsets(check.out));
  }
}

// --- choosing warnings: -W options, in --check alone ---

TEST(CheckWarningOptions, ChooseWhatIsReportedAndWhatCountsAsAnError) {
  // One error (three stray bytes) and two warnings (an empty addressee, a malformed MSGID).
  Message m = sound_message();
  // The empty addressee shortens the message by five bytes, which puts the text at 108 in place of
  // 113. The text below takes 24 bytes with its NUL, so the stray bytes start at 132.
  m.to = "";
  m.text = "\x01MSGID: 2:100/1 123\rHi\r";
  TempDir dir;
  // Type words are little-endian, so the stray FF 13 is reported as 0x13FF. The third byte is
  // skipped as well before the terminator is found.
  dir.write("P.PKT", sound_header().message(m).raw("\xFF\x13\x37").end().bytes());
  const std::string resync =
      "P.PKT:132: error: 3 bytes skipped to find the next message (type word 0x13FF where 2 or 0 belongs) [resync]\n";
  const std::string empty_to = "P.PKT:92: %s: message 1: the addressee is empty [empty-to]\n";
  const std::string msgid =
      "P.PKT:108: %s: message 1: MSGID \"2:100/1 123\" is not an address and an 8-digit hexadecimal serial "
      "[msgid-malformed]\n";
  // Fills in the severity by replacing the "%s" itself, not through printf. The line is taken by
  // value, so one template serves all the cases.
  auto as = [](std::string line, const char* severity) { return line.replace(line.find("%s"), 2, severity); };
  // The options act on warnings only: the resync error is in each expected output, and the lines
  // stay in file order whatever their severity. A specific option makes an exception to a general
  // one: after -Wnone, -Werror=msgid-malformed brings that single warning back as an error.
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{}, as(empty_to, "warning") + as(msgid, "warning") + resync + "1 error and 2 warnings in 1 file\n"},
      {{"-Wno-empty-to"}, as(msgid, "warning") + resync + "1 error and 1 warning in 1 file\n"},
      {{"-Wnone"}, resync + "1 error and 0 warnings in 1 file\n"},
      {{"-Werror"}, as(empty_to, "error") + as(msgid, "error") + resync + "3 errors and 0 warnings in 1 file\n"},
      {{"-Werror", "-Wno-error=msgid-malformed"},
       as(empty_to, "error") + as(msgid, "warning") + resync + "2 errors and 1 warning in 1 file\n"},
      {{"-Werror=empty-to"}, as(empty_to, "error") + as(msgid, "warning") + resync + "2 errors and 1 warning in 1 file\n"},
      {{"-Wnone", "-Werror=msgid-malformed"}, as(msgid, "error") + resync + "2 errors and 0 warnings in 1 file\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--check");
    args.push_back("P.PKT");
    RunResult r = run_vornex(dir.path(), args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.options);
    // Always 4, because the resync error remains even when no warning is shown.
    EXPECT_EQ(r.status, 4);
  }
  // Warnings made errors give the errors' status; warnings alone, none.
  dir.write("W.PKT", with_message(m));
  EXPECT_EQ(run_vornex(dir.path(), {"--check", "W.PKT"}).status, 0);
  // The -W option may stand before --check, so it cannot be judged until all the options are
  // known.
  EXPECT_EQ(run_vornex(dir.path(), {"-Werror", "--check", "W.PKT"}).status, 4);
  RunResult quiet = run_vornex(dir.path(), {"--check", "-Wnone", "W.PKT"});
  // With both warnings switched off there is nothing to count, and the summary line goes too.
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.status, 0);
  // After "--" a -W word is a path.
  EXPECT_EQ(run_vornex(dir.path(), {"--check", "--", "-Werror"}).status, 5);
}

TEST(CheckWarningOptions, AWrongOneIsAUsageError) {
  // The cases cover an unknown code, an attempt to lower a code that is an error by nature, an
  // unknown option word, and a -W option in --json, which is refused and not ignored. The packet
  // is sound, so a run that overlooked the option would end with 0.
  TempDir dir;
  dir.write("P.PKT", sound_packet());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--check", "-Wno-such-code", "P.PKT"}, "vornex: unknown check code 'such-code' (try 'vornex --help')\n"},
      {{"--check", "-Wno-error=resync", "P.PKT"}, "vornex: 'resync' is an error, not a warning (try 'vornex --help')\n"},
      {{"--check", "-Wall", "P.PKT"}, "vornex: unknown warning option '-Wall' (try 'vornex --help')\n"},
      {{"--json", "-Werror", "P.PKT"},
       "vornex: option '-Werror' is for --check: --json writes every problem (try 'vornex --help')\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run_vornex(dir.path(), c.args);
    EXPECT_EQ(r.err, c.err);
    // Nothing on standard output shows that the arguments are judged before any file is reported
    // on.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
  }
}

}  // namespace

}  // namespace vornex
