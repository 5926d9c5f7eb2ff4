// --diff end to end: its inputs (files, standard input, a bundle's member), its statuses and its
// usage errors, run through the program.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../archive/archive_fixture.h"
#include "child_process.h"
#include "packet_builder.h"

namespace vornex {

namespace {

// Runs the built program with --diff as a child process and compares its exit status and output
// with exact text. A Dir fills a new temporary directory with two packets and a zip bundle, diff()
// starts the program there, and the tests check the ChildResult it returns. The packets differ
// only in a three-letter subject, so one expected change line serves several cases.
std::string packet_with_subject(const std::string& subject) {
  Message m;
  m.subject = subject;
  return PacketBuilder().year(1992).message(m).end().bytes();
}

struct Dir {
  Dir() : path(make_temp_dir()) {
    write("A.PKT", packet_with_subject("One"));
    write("B.PKT", packet_with_subject("Two"));
    // Both members hold the same bytes as A.PKT, so IN.SU0:A.PKT compares equal to it,
    // IN.SU0:c.pkt differs from B.PKT by the usual subject line, and the bare name IN.SU0 is
    // refused because it could mean either member.
    write("IN.SU0", write_archive(WriteFormat::zip, {{"A.PKT", packet_with_subject("One")},
                                                      {"C.PKT", packet_with_subject("One")}}));
  }
  void write(const std::string& name, const std::string& bytes) const {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child process reads it.
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  std::string path;
};

ChildResult diff(const Dir& dir, const std::vector<std::string>& args, const std::string& stdin_name = "",
                 const std::string& stdout_path = "") {
  ChildRun run;
  run.argv = {VORNEX_BINARY, "--diff"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = dir.path;
  // With no name given, stdin_path keeps its default; the case whose operand is "-" names B.PKT
  // here.
  if (!stdin_name.empty()) run.stdin_path = dir.path + "/" + stdin_name;
  run.stdout_path = stdout_path;
  return run_child(run);
}

const std::string SUBJECT_CHANGE = "message.1.subject: \"One\" -> \"Two\" [A#1 B#1]\n";

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string stdin_name;
  // 0 for equal packets, 1 for different ones, 2 for a usage error, 5 for an operand that does not
  // lead to one packet.
  int status;
  std::string out;
  std::string err;
};

TEST(DiffCommand, StatusesOutputsAndErrors) {
  Dir dir;
  const std::vector<CommandCase> cases = {
      {"same", {"A.PKT", "A.PKT"}, "", 0, "", ""},
      {"different", {"--ignore=offsets", "A.PKT", "B.PKT"}, "", 1, SUBJECT_CHANGE, ""},
      {"options after the operands", {"A.PKT", "B.PKT", "--ignore=offsets"}, "", 1, SUBJECT_CHANGE, ""},
      {"standard input", {"--ignore=offsets", "A.PKT", "-"}, "B.PKT", 1, SUBJECT_CHANGE, ""},
      {"a bundle's member", {"IN.SU0:A.PKT", "A.PKT"}, "", 0, "", ""},
      {"a member by pattern", {"IN.SU0:c.pkt", "B.PKT", "--ignore=offsets"}, "", 1, SUBJECT_CHANGE, ""},
      {"missing", {"A.PKT", "NONE.PKT"}, "", 5, "", "vornex: NONE.PKT: no such file, and no file matches it\n"},
      {"a bundle of two", {"IN.SU0", "A.PKT"}, "", 5, "", "vornex: IN.SU0: names more than one packet\n"},
      {"one operand", {"A.PKT"}, "", 2, "",
       "vornex: option '--diff' compares two packets: give A and B (try 'vornex --help')\n"},
      {"a word that names nothing", {"--ignore=seen-by,a.b", "A.PKT", "B.PKT"}, "", 2, "",
       "vornex: option '--ignore' takes header, header.date, password, seen-by, path, via, offsets or kludge names, "
       "not 'seen-by,a.b' (try 'vornex --help')\n"},
  };
  for (const CommandCase& c : cases) {
    ChildResult r = diff(dir, c.args, c.stdin_name);
    EXPECT_EQ(r.exit_status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(DiffCommand, IgnoreIsForDiffOnly) {
  Dir dir;
  ChildRun run;
  run.argv = {VORNEX_BINARY, "--check", "--ignore=path", "A.PKT"};
  run.cwd = dir.path;
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "vornex: option '--ignore' cannot be used with --check (try 'vornex --help')\n");
}

TEST(DiffCommand, AFailedWriteHasItsOwnStatus) {
  Dir dir;
  // The packets have to differ: equal ones print nothing, and /dev/full fails only on a write.
  // Status 6 keeps this failure apart from the 1 that means a difference.
  ChildResult r = diff(dir, {"A.PKT", "B.PKT"}, "", "/dev/full");
  EXPECT_EQ(r.exit_status, 6);
  EXPECT_EQ(r.err, "vornex: error writing standard output: No space left on device\n");
}

}  // namespace

}  // namespace vornex
