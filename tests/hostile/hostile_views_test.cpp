// Hostile input through --check and --json: the diagnostics stay well formed and count the
// damage, the JSON stays valid to a real parser, and odd files neither block nor crash a run.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_consumer.h"
#include "inputs/input_walker.h"
#include "json/json_consumer.h"
#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"
#include "platform/fd_source.h"
#include "platform/output_sink.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace fs = std::filesystem;

namespace {

// Builds damaged packets and odd files in temporary directories, runs the program's check and JSON
// views over them, and reads both outputs back into plain structs to compare. Check output goes
// through read_check, JSON output through an outside Python validator; run_views does both and
// requires the two to list the same codes for a file. The damage comes as hand-made cases, cuts at
// each offset, flipped bytes, random tails, special files, and a file truncated while it is being
// decoded. That last group skips the binary and drives the decoder and a view in-process, since
// the cut must fall between two events.
const std::string VALIDATOR = VORNEX_SOURCE_DIR "/tests/views/json_lines_check.py";

// --check's output read back: every line a diagnostic or the one summary line at the end.
struct Diagnostic {
  std::string file;
  uint64_t offset;
  std::string severity, text, code;
};

// Filled by read_check. The three counters are what the summary line claims, not what was counted,
// so a caller can hold them against the number of files it wrote.
struct CheckOutput {
  bool well_formed = true;
  std::string fault;
  std::vector<Diagnostic> lines;
  uint64_t errors = 0, warnings = 0, files = 0;  // from the summary

  // The codes of one file's errors, in order.
  std::vector<std::string> errors_of(const std::string& file) const {
    std::vector<std::string> codes;
    for (const Diagnostic& d : lines) {
      if (d.file == file && d.severity == "error") codes.push_back(d.code);
    }
    // Warnings are left out here, while codes_of keeps them, because the JSON side is compared on
    // both severities.
    return codes;
  }
  // Every code of one file, as the JSON validator lists them.
  std::string codes_of(const std::string& file) const {
    std::string codes;
    for (const Diagnostic& d : lines) {
      // The codes are joined by single spaces in output order, as in "resync unexpected-end", so a
      // plain string comparison with the validator's column also catches a different order or a
      // repeated code.
      if (d.file == file) codes += (codes.empty() ? "" : " ") + d.code;
    }
    return codes;
  }
};

// Matches each line against two patterns and keeps its own tally of errors and warnings to hold
// against the summary. A broken rule clears well_formed and leaves a reason in fault; reading goes
// on, so the diagnostics that do parse are still returned. Empty output counts as well formed,
// with all counters at 0.
CheckOutput read_check(const std::string& out) {
  // The message and the probable cause may hold only the characters from space to tilde, so a raw
  // control or high byte from a packet that reached the output makes the line fail to match. The
  // file name may not hold a colon, since the first colon ends it. Groups 1 to 5 fill a Diagnostic
  // in field order.
  static const std::regex diagnostic(R"(([^:]+):([0-9]+): (error|warning): ([ -~]+) \[([a-z-]+)\]( \(probable cause: [ -~]+\))?)");
  static const std::regex summary(R"(([0-9]+) errors? and ([0-9]+) warnings? in ([0-9]+) files?)");
  CheckOutput c;
  std::istringstream in(out);
  bool summary_seen = false;
  uint64_t errors = 0, warnings = 0;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    // Tested before the patterns, so that even a valid diagnostic or a second summary is a fault
    // once the summary was seen.
    if (summary_seen) {
      c.well_formed = false;
      c.fault = "a line after the summary: " + line;
    } else if (std::regex_match(line, m, diagnostic)) {
      c.lines.push_back({m[1], std::stoull(m[2]), m[3], m[4], m[5]});
      (m[3] == "error" ? errors : warnings) += 1;
    } else if (std::regex_match(line, m, summary)) {
      summary_seen = true;
      c.errors = std::stoull(m[1]);
      c.warnings = std::stoull(m[2]);
      c.files = std::stoull(m[3]);
    } else {
      c.well_formed = false;
      c.fault = "not a diagnostic: " + line;
    }
  }
  // The last character is checked on the whole output because getline drops the newline and would
  // hide that the final line lacks one.
  if (!out.empty() && (!summary_seen || out.back() != '\n')) {
    c.well_formed = false;
    c.fault += " no summary line at the end";
  }
  // Without a summary the claimed counts stay 0, so any diagnostic that was read makes this fail
  // as well.
  if (c.errors != errors || c.warnings != warnings) {
    c.well_formed = false;
    c.fault += " the summary counts other lines than there are";
  }
  return c;
}

// --json's output through the schema validator (Python's json): "PATH\tENDING\tMESSAGES\tCODES"
// for each file.
struct JsonFile {
  std::string ending;
  uint64_t messages = 0;
  std::string codes;
};

// Feeds the output to the validator on its standard input through a temporary file, then parses
// the tab-separated report. The result is the validator's exit status alone; fault receives its
// error output either way, and files gets whatever records it printed even when it fails.
bool validate_json(const std::string& out, std::map<std::string, JsonFile>& files, std::string& fault) {
  TempDir dir;
  dir.write("out.jsonl", out);
  ChildRun run;
  run.argv = {"/usr/bin/python3", VALIDATOR};
  run.stdin_path = dir / "out.jsonl";
  ChildResult r = run_child(run);
  fault = r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{")) continue;  // the summary
    std::istringstream fields(line);
    std::string path, ending, messages, codes;
    std::getline(fields, path, '\t');
    std::getline(fields, ending, '\t');
    std::getline(fields, messages, '\t');
    // Reads to the end of the line rather than to a tab, and comes out empty for a file without
    // problems.
    std::getline(fields, codes);
    // stoull throws on a field that is not a number, so a malformed report fails the test instead
    // of being taken as 0.
    files[path] = {ending, std::stoull(messages), codes};
  }
  return r.exit_status == 0;
}

// run_check fills only the first two members; json stays empty unless run_views made the run. The
// status starts at -1, which no normal exit gives.
struct ViewsRun {
  CheckOutput check;
  int check_status = -1;
  std::map<std::string, JsonFile> json;
};

// --check over the files: its diagnostics well formed and its status theirs.
ViewsRun run_check(const std::string& dir, const std::vector<std::string>& args) {
  ViewsRun v;
  std::vector<std::string> check_args = {"--check"};
  check_args.insert(check_args.end(), args.begin(), args.end());
  RunResult check = run_vornex(dir, check_args);
  v.check = read_check(check.out);
  v.check_status = check.status;
  // At most 2000 characters of the output are shown, which keeps a failure over many files
  // readable.
  EXPECT_TRUE(v.check.well_formed) << v.check.fault << "\n" << check.out.substr(0, 2000);
  EXPECT_EQ(check.err, "");
  // Errors alone decide the status: a run with only warnings still has to exit with 0.
  EXPECT_EQ(check.status, v.check.errors != 0 ? 4 : 0);
  return v;
}

// Both views over the same files: the check as above, the JSON valid, and both naming the same
// problems.
ViewsRun run_views(const std::string& dir, const std::vector<std::string>& args) {
  ViewsRun v = run_check(dir, args);
  std::vector<std::string> json_args = {"--json"};
  json_args.insert(json_args.end(), args.begin(), args.end());
  RunResult json = run_vornex(dir, json_args);
  // The JSON view is expected to exit with 0 even for damaged packets, where the check exits with
  // 4 for the same files.
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  std::string fault;
  EXPECT_TRUE(validate_json(json.out, v.json, fault)) << fault;
  // A missing code, an extra one or a different order shows here, because both sides are compared
  // as one joined string.
  for (const auto& [path, file] : v.json) EXPECT_EQ(file.codes, v.check.codes_of(path)) << path;
  return v;
}

// --- one damaged packet per case: what each view says of it ---

std::string open_text(size_t length) {
  std::string bytes = PacketBuilder().message_head(Message{}).cstring("02 Jul 92  22:12:02").cstring("Sysop")
                          .cstring("Joe").cstring("Hi").bytes();
  // The text gets no terminating zero. Its letters repeat every 26 bytes, and 8192 is 315 * 26 +
  // 2, so the second chunk begins with 'c' and not 'a': chunks that are lost, doubled or swapped
  // change the text.
  for (size_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

// The two views spell things differently: ending holds the JSON name with underscores, such as
// "unexpected_end", while errors holds the check's codes with hyphens, such as "unexpected-end".
struct DamageCase {
  std::string what;
  std::string bytes;
  std::string ending;
  std::vector<std::string> errors;  // the check's error codes, in order
  std::string resync;               // the resync diagnostic's text, where there is one
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

std::vector<DamageCase> damage_cases() {
  // A type word takes two bytes, which explains the counts in the resync texts. Of 1000 bytes of
  // 0xFF, 999 are skipped and the single one left cannot hold a type word, so an unexpected end
  // follows. With 5000 bad bytes before a whole message the search finds its type word, so all
  // 5000 are skipped and resync is the only error.
  std::vector<DamageCase> cases = {
      {"0xFF after the header", PacketBuilder().raw(std::string(1000, '\xFF')).bytes(), "unexpected_end",
       {"resync", "unexpected-end"}, "999 bytes skipped to find the next message (type word 0xFFFF where 2 or 0 belongs)"},
      {"5000 bad bytes before a message",
       PacketBuilder().raw(std::string(5000, '\x01')).message(Message{}).end().bytes(), "terminator", {"resync"},
       "5000 bytes skipped to find the next message (type word 0x0101 where 2 or 0 belongs)"},
      {"3000 bad bytes before the terminator",
       PacketBuilder().raw(std::string(3000, '\x07')).raw(std::string(2, '\0')).bytes(), "terminator", {"resync"},
       "3000 bytes skipped to find the next message (type word 0x0707 where 2 or 0 belongs)"},
      {"empty file", "", "short_file", {"short-file"}, ""},
      {"one byte", "\x02", "short_file", {"short-file"}, ""},
      {"57 bytes", PacketBuilder().bytes().substr(0, 57), "short_file", {"short-file"}, ""},
      {"58 bytes: a header alone", PacketBuilder().bytes(), "unexpected_end", {"unexpected-end"}, ""},
  };
  // A text open to the end of the file, around the multiples of the text chunk: one ending
  // whatever the chunking.
  for (size_t length : {100u, 8191u, 8192u, 8193u, 16383u, 16384u, 16385u, 24576u, 24577u}) {
    // 24577 is 3 * 8192 + 1, so the longest text leaves a single byte for its fourth chunk, while
    // 24576 fills three exactly.
    cases.push_back({"open text of " + std::to_string(length) + " bytes", open_text(length), "premature_end",
                     {"premature-end"}, ""});
  }
  return cases;
}

class HostileViews : public testing::TestWithParam<DamageCase> {};

TEST_P(HostileViews, BothViewsReportTheDamageOnce) {
  const DamageCase& c = GetParam();
  TempDir dir;
  dir.write("P.PKT", c.bytes);
  ViewsRun v = run_views(dir.path(), {"P.PKT"});
  EXPECT_EQ(v.check.errors_of("P.PKT"), c.errors);
  EXPECT_EQ(v.check_status, 4);
  for (const Diagnostic& d : v.check.lines) {
    // The bound moves with the case: for the empty file no offset may be above 1.
    EXPECT_LE(d.offset, c.bytes.size() + 1) << d.text;
    if (d.code == "resync") {
      EXPECT_EQ(d.text, c.resync);
    }
  }
  // Has to come before the lookup below, since operator[] would insert an empty record for a
  // missing file and hide that it was never reported.
  ASSERT_EQ(v.json.count("P.PKT"), 1u);
  EXPECT_EQ(v.json["P.PKT"].ending, c.ending);
}

INSTANTIATE_TEST_SUITE_P(Damage, HostileViews, testing::ValuesIn(damage_cases()), CaseName());

// An open text's one line comes in parts of at most 8192 bytes, which give the text back whole.
TEST(HostileViewsText, AnOpenTextComesAsOneLineInPartsThatGiveItBack) {
  for (size_t length : {8191u, 8192u, 8193u, 16384u, 24577u}) {
    TempDir dir;
    std::string bytes = open_text(length);
    dir.write("P.PKT", bytes);
    RunResult r = run_vornex(dir.path(), {"--json", "P.PKT"});
    std::string text;
    uint64_t parts = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      rapidjson::Document d;
      d.Parse(line.c_str());
      ASSERT_FALSE(d.HasParseError()) << line.substr(0, 200);
      if (std::string(d["type"].GetString()) != "line") continue;
      EXPECT_EQ(d["line_no"].GetUint64(), 0u);
      // The text starts at bytes.size() - length, and each part before this one moved the offset
      // on by 8192. The parts must therefore arrive in order and be full except for the last.
      EXPECT_EQ(d["offset"].GetUint64(), bytes.size() - length + parts * 8192);
      if (d.HasMember("part")) {
        EXPECT_EQ(d["part"].GetUint64(), parts);
        // For 8193 bytes, part 0 has 8192 < 8193 and must announce more; part 1 has 16384 < 8193,
        // which is false, and ends the line. For exactly 8192 bytes the first part is already the
        // last.
        EXPECT_EQ(d["more"].GetBool(), (parts + 1) * 8192 < length);
      }
      text += d["text"].GetString();
      ++parts;
    }
    EXPECT_EQ(text, bytes.substr(bytes.size() - length)) << length;
    // Division rounded up: 8192 bytes give 16383 / 8192 = 1 part, 8193 give 16384 / 8192 = 2. An
    // empty closing part would break the count.
    EXPECT_EQ(parts, (length + 8191) / 8192) << length;
  }
}

// --- every cut and every flipped byte of one packet, as --check reads them (views_test holds
// the JSON of the same) ---

Message cut_message(const char* text) {
  Message m;
  m.text = text;
  return m;
}

// Two messages; where a cut lands says which one error it gives.
std::vector<Message> cut_messages() {
  // Both cut_packet and error_for_cut take their messages from here, so changing a text moves the
  // packet and the expected errors together.
  return {cut_message("First line\r\x01MSGID: 2:1/1 12345678\r"), cut_message("Bye.")};
}

std::string cut_packet() {
  PacketBuilder b;
  for (const Message& m : cut_messages()) b.message(m);
  return b.end().bytes();
}

// The one error a packet cut after `size` bytes has, from the layout of cut_packet().
std::string error_for_cut(size_t size) {
  // Walks the layout message by message, with `at` on the start of the current one, and returns at
  // the first boundary the cut falls short of. The order of the tests matters, as each relies on
  // the earlier ones having ruled out a shorter cut. With the 58-byte header, sizes 0 to 57 are
  // short files, 58 and 59 lack a whole type word, and 60 to 71 end inside the 14-byte message
  // head.
  if (size < vornex::PACKET_HEADER_SIZE) return "short-file";
  size_t at = vornex::PACKET_HEADER_SIZE;
  for (const Message& m : cut_messages()) {
    if (size < at + 2) return "unexpected-end";
    if (size < at + 14) return "incomplete-header";
    // The position just after the subject's zero byte: the 14 fixed bytes, then four strings that
    // each add one byte for their terminator.
    size_t text = at + 14 + m.date.size() + 1 + m.to.size() + 1 + m.from.size() + 1 + m.subject.size() + 1;
    // A string cut short, the subject too, is the header's.
    if (size < text) return "incomplete-header";
    // A cut exactly here leaves the header whole and not one byte of text, which has its own code.
    // One byte more is a text that was begun but not ended.
    if (size == text) return "no-text";
    // The first text is 34 bytes long, so cuts of 1 to 34 bytes into it are premature ends. With
    // its zero byte, the 35th, the message is complete and the next type word is due.
    at = text + m.text.size() + 1;
    if (size < at) return "premature-end";
  }
  // After the last message only the two-byte terminator remains; an empty result means the packet
  // is whole.
  return size < at + 2 ? "unexpected-end" : "";
}

TEST(HostileViewsCut, EveryCutOffsetGivesOneErrorOfItsPart) {
  const std::string packet = cut_packet();
  // The uncut packet must come out free of errors, or the layout above does not match what the
  // builder wrote and the expected codes would be wrong.
  ASSERT_EQ(error_for_cut(packet.size()), "");
  TempDir dir;
  char name[32];
  // Both ends are included, from the empty file to the whole packet, which is why the summary must
  // count packet.size() + 1 files.
  for (size_t size = 0; size <= packet.size(); ++size) {
    std::snprintf(name, sizeof name, "C%05zu.PKT", size);
    dir.write(name, packet.substr(0, size));
  }
  CheckOutput c = run_check(dir.path(), {}).check;
  EXPECT_EQ(c.files, packet.size() + 1);
  for (size_t size = 0; size <= packet.size(); ++size) {
    std::snprintf(name, sizeof name, "C%05zu.PKT", size);
    std::string expected = error_for_cut(size);
    EXPECT_EQ(c.errors_of(name), expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
        << name;
  }
  // The cut size is read back from the five digits in the file name: "C00012.PKT" gives 12, so its
  // offsets may reach 13. This depends on the zero-padded format used above.
  for (const Diagnostic& d : c.lines) EXPECT_LE(d.offset, std::stoull(d.file.substr(1, 5)) + 1) << d.file;
}

TEST(HostileViewsFlip, EveryFlippedByteGivesWellFormedDiagnosticsWithinTheFile) {
  const std::string packet = cut_packet();
  TempDir dir;
  char name[32];
  for (size_t at = 0; at < packet.size(); ++at) {
    std::snprintf(name, sizeof name, "F%05zu.PKT", at);
    std::string bytes = packet;
    // XOR with 0xFF inverts all eight bits, so the byte is sure to change whatever its value was.
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    dir.write(name, bytes);
  }
  CheckOutput c = run_check(dir.path(), {}).check;
  for (const Diagnostic& d : c.lines) EXPECT_LE(d.offset, packet.size() + 1) << d.file;
  // The packet type's bytes make a file no packet; every other flip is read as one.
  EXPECT_EQ(c.errors_of("F00018.PKT"), std::vector<std::string>{"not-a-packet"});
  EXPECT_EQ(c.errors_of("F00019.PKT"), std::vector<std::string>{"not-a-packet"});
}

TEST(HostileViewsGarbage, RandomTailsAfterValidMessagesAreErrorsInBothViews) {
  // The fixed seed gives the same tails on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  const std::string packet = cut_packet();
  // Drops the two-byte terminator, so that the random bytes stand where the next type word
  // belongs.
  std::string valid = packet.substr(0, packet.size() - 2);
  TempDir dir;
  char name[32];
  const int rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    // The length runs from 1 to 3000 and is never 0, since without a tail the file would only be
    // missing its terminator.
    std::string bytes(1 + random() % 3000, '\0');
    for (char& ch : bytes) ch = static_cast<char>(random() & 0xFF);
    std::snprintf(name, sizeof name, "R%02d.PKT", round);
    dir.write(name, valid + bytes);
  }
  ViewsRun v = run_views(dir.path(), {});
  ASSERT_EQ(v.json.size(), static_cast<size_t>(rounds));
  for (const auto& [path, file] : v.json) {
    EXPECT_FALSE(v.check.errors_of(path).empty()) << path;
    // The two valid messages must still be counted; more are allowed, because random bytes can
    // happen to look like a message.
    EXPECT_GE(file.messages, 2u) << path;
  }
}

// --- files that are not packets at all ---

// The program under a time limit, so that a run that blocks fails the test.
ChildResult run_limited(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& prefix = {}) {
  ChildRun run;
  run.argv = prefix;
  // timeout ends the program after 30 seconds and kills it 2 seconds later if it is still there.
  // Its exit status then differs from the ones the tests expect, so a hang shows as a failed
  // comparison. The prefix stands before timeout, so that the limit runs under the same user as
  // the program.
  for (const char* word : {"/usr/bin/timeout", "-k", "2", "30", VORNEX_BINARY}) run.argv.push_back(word);
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = dir;
  run.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  return run_child(run);
}

TEST(HostileViewsDriver, DirectoriesFifosSocketsAndBrokenLinksNeitherBlockNorStopTheRun) {
  TempDir dir;
  dir.write("GOOD.PKT", PacketBuilder().message(Message{}).end().bytes());
  dir.mkdir("ADIR.PKT");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here; this is the
  // file that could hang a run.
  ASSERT_EQ(::mkfifo((dir / "FIFO.PKT").c_str(), 0644), 0);
  fs::create_symlink("FIFO.PKT", dir / "LINKFIFO.PKT");
  fs::create_symlink("nowhere", dir / "BROKEN.PKT");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = dir / "SOCK.PKT";
  // Strictly less leaves room for the terminating zero, which copy does not write; it comes from
  // the zero-initialized address.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // Found by a pattern, they are not packets and are passed over; named, each is an input.
  const std::string named_errors =
      "vornex: SOCK.PKT: No such device or address\n"
      "vornex: BROKEN.PKT: no such file, and no file matches it\n";
  // One command line and what both views must make of it: the files that appear in the JSON, the
  // exit status and the exact error output. In the named run ADIR.PKT and LINKFIFO.PKT appear
  // neither as files read nor in an error.
  struct Odd {
    std::vector<std::string> args;
    std::vector<std::string> read;
    int status;
    std::string err;
  };
  const Odd runs[] = {
      {{"*.PKT"}, {"GOOD.PKT"}, 0, ""},
      {{"FIFO.PKT", "ADIR.PKT", "SOCK.PKT", "LINKFIFO.PKT", "BROKEN.PKT", "GOOD.PKT"},
       {"FIFO.PKT", "GOOD.PKT"}, 5, named_errors},
  };
  for (const Odd& odd : runs) {
    std::vector<std::string> check_args = {"--check"}, json_args = {"--json"};
    check_args.insert(check_args.end(), odd.args.begin(), odd.args.end());
    json_args.insert(json_args.end(), odd.args.begin(), odd.args.end());
    ChildResult check = run_limited(dir.path(), check_args);
    ChildResult json = run_limited(dir.path(), json_args);
    const std::string what = odd.args.front();
    EXPECT_EQ(check.exit_status, odd.status) << what << ": " << check.err;
    EXPECT_EQ(json.exit_status, odd.status) << what << ": " << json.err;
    EXPECT_EQ(check.err, odd.err) << what;
    EXPECT_EQ(json.err, odd.err) << what;
    CheckOutput c = read_check(check.out);
    EXPECT_TRUE(c.well_formed) << c.fault;
    std::map<std::string, JsonFile> files;
    std::string fault;
    EXPECT_TRUE(validate_json(json.out, files, fault)) << fault;
    std::vector<std::string> read;
    // The map hands out its keys sorted, so the expected lists must be in alphabetical order, not
    // in the order of the arguments.
    for (const auto& [path, file] : files) read.push_back(path);
    EXPECT_EQ(read, odd.read) << what;
    EXPECT_EQ(files["GOOD.PKT"].ending, "terminator");
    // A FIFO with no writer is an empty file, read at once.
    if (files.count("FIFO.PKT") != 0) {
      EXPECT_EQ(files["FIFO.PKT"].ending, "short_file");
    }
    // The summary counts the files that were read, not the arguments: 2 for the six names of the
    // second run.
    EXPECT_EQ(c.files, odd.read.size()) << check.out;
  }
  ::close(sock);
}

TEST(HostileViewsDriver, AnUnreadableFileIsAnInputThatCannotBeRead) {
  TempDir dir;
  dir.write("LOCKED.PKT", PacketBuilder().end().bytes());
  dir.write("GOOD.PKT", PacketBuilder().message(Message{}).end().bytes());
  ASSERT_EQ(::chmod((dir / "LOCKED.PKT").c_str(), 0), 0);
  // The program may run as another user below, who must be able to enter the directory; otherwise
  // GOOD.PKT would be out of reach too.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Root reads anything: run as nobody, when the privileges can be dropped.
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    prefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    ChildRun probe;
    probe.argv = prefix;
    probe.argv.insert(probe.argv.end(), {"/usr/bin/test", "-x", VORNEX_BINARY});
    // The probe covers two conditions at once: that setpriv can switch the user, and that this
    // user can reach and execute the binary. If either fails, the test is skipped rather than
    // failed.
    if (run_child(probe).exit_status != 0) GTEST_SKIP() << "cannot run the binary as nobody";
  }
  ChildResult check = run_limited(dir.path(), {"--check", "LOCKED.PKT", "GOOD.PKT"}, prefix);
  // One unreadable input sets the status to 5, yet the run goes on to GOOD.PKT, which the file
  // count of 1 and the JSON record below confirm.
  EXPECT_EQ(check.exit_status, 5);
  CheckOutput c = read_check(check.out);
  EXPECT_TRUE(c.well_formed) << c.fault;
  EXPECT_EQ(c.codes_of("LOCKED.PKT"), "");
  EXPECT_EQ(c.files, 1u);
  EXPECT_EQ(check.err, "vornex: LOCKED.PKT: Permission denied\n");
  ChildResult json = run_limited(dir.path(), {"--json", "LOCKED.PKT", "GOOD.PKT"}, prefix);
  EXPECT_EQ(json.exit_status, 5);
  EXPECT_EQ(json.err, "vornex: LOCKED.PKT: Permission denied\n");
  std::map<std::string, JsonFile> files;
  std::string fault;
  EXPECT_TRUE(validate_json(json.out, files, fault)) << fault;
  EXPECT_EQ(files.count("LOCKED.PKT"), 0u);
  EXPECT_EQ(files["GOOD.PKT"].ending, "terminator");
}

// --- a packet that shrinks after its header was read, in-process ---

// Passes every event to `inner`; truncates the file once the header was read.
class Shrinker final : public vornex::PacketConsumer {
 public:
  Shrinker(vornex::PacketConsumer& inner, const std::string& path, size_t keep)
      : inner_(inner), path_(path), keep_(keep) {}
  vornex::Verdict on_header(const vornex::HeaderEvent& e) override {
    // The file is cut by its path while the reader has it open, so both see the same shortened
    // file. Bytes the reader has already buffered survive the cut, and only later reads come up
    // short.
    EXPECT_EQ(::truncate(path_.c_str(), static_cast<off_t>(keep_)), 0);
    return inner_.on_header(e);
  }
  vornex::Verdict on_message_start(const vornex::MessageStartEvent& e) override { return inner_.on_message_start(e); }
  vornex::Verdict on_message_header(const vornex::MessageHeaderEvent& e) override {
    return inner_.on_message_header(e);
  }
  vornex::Verdict on_string(const vornex::StringFieldEvent& e) override { return inner_.on_string(e); }
  vornex::Verdict on_text(const vornex::TextChunkEvent& e) override { return inner_.on_text(e); }
  vornex::Verdict on_resync(const vornex::ResyncEvent& e) override { return inner_.on_resync(e); }
  void on_trailer(const vornex::TrailerEvent& e) override { inner_.on_trailer(e); }
  void on_trailer_chunk(const vornex::TrailerChunkEvent& e) override { inner_.on_trailer_chunk(e); }
  void on_bytes(const vornex::BytesEvent& e) override { inner_.on_bytes(e); }
  void on_end(const vornex::PacketEndEvent& e) override { inner_.on_end(e); }

 private:
  // Borrowed, not owned: the wrapped consumer must outlive this object.
  vornex::PacketConsumer& inner_;
  std::string path_;
  size_t keep_;
};

// One view over the file as the driver runs it, with the smallest reader, so the cut reaches the
// walk soon; returns what the view wrote.
template <class View>
std::string shrink_through(const std::string& packet, size_t keep) {
  TempDir dir;
  dir.write("SHRINK.PKT", packet);
  std::string out_path = dir / "out";
  FILE* out = std::fopen(out_path.c_str(), "w");
  {
    // The sink writes to the descriptor behind `out`, so the block makes sure that the view and
    // the sink are gone before the file is closed.
    auto sink = std::make_unique<platform::OutputSink>(fileno(out));
    View view(*sink);
    FILE* in = std::fopen((dir / "SHRINK.PKT").c_str(), "rb");
    platform::FdSource source(fileno(in));
    vornex::ByteReader reader(source, vornex::DECODER_MIN_CAPACITY);
    // Goes straight to the view, before the Shrinker exists; only the events of the decoding
    // itself pass through the wrapper.
    view.consumer().on_input_begin(vornex::begin_input("SHRINK.PKT", "SHRINK.PKT", std::nullopt, reader, false));
    Shrinker shrinker(view.consumer(), dir / "SHRINK.PKT", keep);
    vornex::DecodeOptions options;
    options.scan_trailer = true;
    vornex::decode_packet(reader, shrinker, options);
    // Ends the run as well as the input, and has to come before the flush so that what the view
    // writes last reaches the file that is read back.
    view.consumer().on_run_end();
    sink->flush();
    std::fclose(in);
  }
  std::fclose(out);
  return read_file(out_path);
}

class HostileViewsShrink : public testing::TestWithParam<size_t> {};

TEST_P(HostileViewsShrink, APacketCutAfterItsHeaderWasReadIsDamageInBothViews) {
  Message m;
  // Each message is a little over 20000 bytes, so the packet exceeds 60000 and every size in the
  // list below really shortens it.
  m.text = std::string(20000, 't') + "\r";
  std::string packet = PacketBuilder().message(m).message(m).message(m).end().bytes();
  size_t keep = GetParam();
  std::string check = shrink_through<vornex::CheckView>(packet, keep);
  CheckOutput c = read_check(check);
  EXPECT_TRUE(c.well_formed) << c.fault << "\n" << check;
  // One cut must give exactly one error, however far the decoder had come when the data ran out.
  EXPECT_EQ(c.errors_of("SHRINK.PKT").size(), 1u) << check;

  std::string json = shrink_through<vornex::JsonView>(packet, keep);
  std::map<std::string, JsonFile> files;
  std::string fault;
  ASSERT_TRUE(validate_json(json, files, fault)) << fault;
  // What the search saw of the end is gone.
  EXPECT_NE(files["SHRINK.PKT"].ending, "terminator");
  EXPECT_EQ(files["SHRINK.PKT"].codes, c.codes_of("SHRINK.PKT"));
}

// The sizes fall into different parts of the layout: 30 inside the packet header, 58 right after
// it, 59 in the middle of the first type word, 70 inside the first message head, 40000 in the
// second message and 60000 in the third. The lambda builds names such as "To30Bytes", since
// GoogleTest wants them unique and without punctuation.
INSTANTIATE_TEST_SUITE_P(Sizes, HostileViewsShrink, testing::Values(30, 58, 59, 70, 100, 5000, 8300, 20100, 40000, 60000),
                         [](const auto& test) { return "To" + std::to_string(test.param) + "Bytes"; });

}  // namespace

}  // namespace vornex
