// Every byte of a packet from its --json objects alone, rebuilt by an independent script and compared with the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "damaged_packets.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// Runs vornex --json over a set of files, has a separate Python script rebuild those files from
// that output, and checks the script's exit status and printed lines. rebuild() carries the whole
// path: vornex writes to a temporary file, the script reads that file on standard input, and its
// result comes back as a Rebuild. The tests differ in where their files come from: the corpus, the
// seeded generator or a table of hand-built edge cases. Those that need the corpus skip themselves
// when it is absent.
const std::string REBUILDER = VORNEX_SOURCE_DIR "/tests/views/json_rebuild.py";

// The script's lines, "PATH\tBYTES" per file rebuilt, or its fault.
struct Rebuild {
  // True only when the script exited with 0. The other two fields are its standard output and
  // standard error, so `fault` is what a failed assertion prints.
  bool done;
  std::string files;
  std::string fault;
};

// vornex --json (with `extra` options) over `names` in `dir`, the output rebuilt there.
Rebuild rebuild(const std::string& dir, const std::vector<std::string>& names, const std::vector<std::string>& extra = {}) {
  // Options come before the file names, as in --json --raw D0.PKT D1.PKT.
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), names.begin(), names.end());
  TempDir out;
  out.write("out.jsonl", "");
  // PATH names a directory that does not exist, so the output cannot depend on a program looked up
  // through it.
  RunResult r = run_vornex(dir, args, {"PATH=/nonexistent-vornex-dir"}, out / "out.jsonl");
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return a
  // Rebuild. After a failed run the script still gets whatever was written.
  EXPECT_EQ(r.status, 0) << r.err;
  ChildRun run;
  run.argv = {"/usr/bin/python3", REBUILDER};
  // The names were given to vornex relative to `dir`, so the script has to start there as well for
  // the same relative paths to reach the original files.
  run.cwd = dir;
  run.stdin_path = out / "out.jsonl";
  ChildResult c = run_child(run);
  return {c.exit_status == 0, c.out, c.err};
}

// Counts newlines, so a last line without one is left out: "a\nb" gives 1.
size_t lines_in(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(JsonRebuild, EveryRealPacketInBothForms) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  std::vector<std::string> names = file_names(corpus + "/real");
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"--raw"}}) {
    Rebuild r = rebuild(corpus + "/real", names, form);
    // ASSERT ends the whole test here, so a failure in the plain form leaves the --raw form
    // untried.
    ASSERT_TRUE(r.done) << r.fault;
    EXPECT_EQ(lines_in(r.files), names.size()) << r.files;
  }
}

TEST(JsonRebuild, EveryMemberOfTheCorpusBundles) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  const std::string dir = corpus + "/nonpackets";
  // Both bundles must be readable, since the line count expected below is for the two together.
  if (access((dir + "/f4j_0000FF8F.FR0").c_str(), R_OK) != 0 || access((dir + "/wwiv_00000001.we0").c_str(), R_OK) != 0)
    GTEST_SKIP() << "the corpus has not the two ZIP bundles in nonpackets/";
  Rebuild r = rebuild(dir, {"f4j_0000FF8F.FR0", "wwiv_00000001.we0"});
  ASSERT_TRUE(r.done) << r.fault;
  // Two names give 15 lines, because the members inside a bundle are reported one by one.
  EXPECT_EQ(lines_in(r.files), 15u) << r.files;
}

TEST(JsonRebuild, EverySeededDamagedPacket) {
  TempDir dir;
  std::vector<std::string> names;
  for (const NamedPacket& p : damaged_packets()) {
    // The size is read before the push, so the names run D0.PKT, D1.PKT and so on, in the
    // generator's order.
    names.push_back("D" + std::to_string(names.size()) + ".PKT");
    dir.write(names.back(), p.bytes);
  }
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"--raw"}}) {
    Rebuild r = rebuild(dir.path(), names, form);
    ASSERT_TRUE(r.done) << r.fault;
    // Without --raw a file that is not a packet keeps its bytes out of the output.
    size_t foreign = 0;
    // Restarting at `at + 1` steps past the match just counted; restarting at `at` would find it
    // again forever.
    for (size_t at = r.files.find("\tnot a packet\n"); at != std::string::npos; at = r.files.find("\tnot a packet\n", at + 1))
      ++foreign;
    EXPECT_EQ(lines_in(r.files), names.size());
    // Holds in both directions: the plain form must report at least one foreign file, and --raw
    // must report none.
    EXPECT_EQ(foreign != 0, form.empty()) << r.files;
  }
}

// What the corpus and the generator may miss: runs longer than a part, a final CR and none, LFs
// and soft CRs passed over,
// bytes the codecs disagree on or no codec gives back, each cut the end can make.
TEST(JsonRebuild, PartsCutsAndCharsetsThatNeedTheirBytes) {
  auto without_last = [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 1); };
  auto with_text = [](const std::string& text) {
    Message m;
    m.text = text;
    return m;
  };
  // The later entries stop a packet at successive points: one byte into the next type word, five
  // bytes into the fixed part, inside the date, inside the subject, right after the subject's NUL,
  // and before the text's NUL. Literals with embedded NULs pass their length, or they would end at
  // the first NUL. "\x01" stands apart from "CHRS" because C is a hex digit and would be read into
  // the escape.
  std::vector<std::pair<std::string, std::string>> files = {
      {"LONGRUN.PKT", PacketBuilder().raw(std::string(20000, '\x07')).message(with_text("a\r")).end().bytes()},
      {"TRAILER.PKT", PacketBuilder().message(with_text("a")).end().raw(std::string(16384 + 5, '\x1A')).bytes()},
      {"FINALCR.PKT", PacketBuilder().message(with_text("one\rtwo\r")).message(with_text("one\rtwo")).end().bytes()},
      {"EMPTY.PKT", PacketBuilder().message(with_text("")).message(with_text("\r\r")).end().bytes()},
      {"MAC.PKT", PacketBuilder().message(with_text("\x01""CHRS: MAC 2\r\xC6\xF0\xC7\r")).end().bytes()},
      {"CP848.PKT", PacketBuilder().message(with_text("\x01""CHRS: CP848 2\r\x80\xF2\xFF\r")).end().bytes()},
      {"UTF8.PKT", PacketBuilder().message(with_text("\x01""CHRS: UTF-8 4\r\xC3\xA9 \xC3 \xFF\r")).end().bytes()},
      {"ASCII.PKT", PacketBuilder().message(with_text("\x01""CHRS: ASCII 1\r\x82\x1B\r")).end().bytes()},
      {"LONGLINE.PKT", PacketBuilder().message(with_text(std::string(9000, 'x') + "\r\x01" + std::string(8200, 'y')))
                           .end().bytes()},
      {"CRLF.PKT", PacketBuilder().message(with_text("\n\na\r\nb\r\n\r\n")).end().bytes()},
      {"LFRUN.PKT", PacketBuilder().message(with_text("a\r" + std::string(9000, '\n') + "b\r" + std::string(9000, '\n')))
                        .end().bytes()},
      {"SOFTCR.PKT", PacketBuilder().message(with_text("\x01""CHRS: LATIN-1 2\r\n\x8D\nx\r\x8D")).end().bytes()},
      {"TYPEBYTE.PKT", PacketBuilder().message(with_text("a")).raw("\x02").bytes()},
      {"FIXED.PKT", PacketBuilder().raw(std::string("\x02\x00\x01\x00\x02", 5)).bytes()},
      {"DATE.PKT", PacketBuilder().message_head(Message()).raw("02 Jul 92").bytes()},
      {"SUBJECT.PKT", PacketBuilder().message_head(Message()).cstring("02 Jul 92  22:12:02").cstring("A").cstring("B")
                          .raw("Sub").bytes()},
      {"NOTEXT.PKT", PacketBuilder().message_head(Message()).cstring("02 Jul 92  22:12:02").cstring("A").cstring("B")
                         .cstring("S").bytes()},
      {"UNENDED.PKT", without_last(PacketBuilder().message(with_text("abc")).bytes())},
      {"SHORT.PKT", std::string("\x01\x02\x03", 3)},
      {"OTHER.PKT", PacketBuilder().packetType(3).raw(std::string(10000, 'z')).bytes()},
  };
  TempDir dir;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    dir.write(name, bytes);
    names.push_back(name);
  }
  // With --raw the files that are not packets must be rebuilt too, so success is asked of the
  // whole table.
  Rebuild r = rebuild(dir.path(), names, {"--raw"});
  ASSERT_TRUE(r.done) << r.fault;
  EXPECT_EQ(lines_in(r.files), names.size()) << r.files;
  r = rebuild(dir.path(), names);
  ASSERT_TRUE(r.done) << r.fault;
  // OTHER.PKT has packet type 3, so without --raw the script can only name it as foreign.
  EXPECT_NE(r.files.find("OTHER.PKT\tnot a packet\n"), std::string::npos) << r.files;
}

}  // namespace

}  // namespace vornex
