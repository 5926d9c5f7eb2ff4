// Bundles end to end: --json (through the schema validator), --check (golden lines and statuses)
// and the report behind --bundles (byte for byte), over archives written by libarchive in the test.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../archive/archive_fixture.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

const std::string VALIDATOR = VORNEX_SOURCE_DIR "/tests/views/json_lines_check.py";

// The validator's per-file lines ("PATH\tENDING\tMESSAGES\tCODES"), or its fault.
std::string validated_files(const std::string& json) {
  TempDir dir;
  dir.write("out.jsonl", json);
  ChildRun run;
  run.argv = {"/usr/bin/python3", VALIDATOR};
  run.stdin_path = dir / "out.jsonl";
  ChildResult r = run_child(run);
  if (r.exit_status != 0) return "INVALID: " + r.err;
  return r.out.substr(0, r.out.rfind('\n', r.out.size() - 2) + 1);
}

PacketBuilder sound_header() {
  PacketBuilder b;
  b.two_plus().origZone(2).destZone(2).origNet(100).origNode(1).destNet(200).destNode(2);
  b.year(2026).month(11).header16(8, 20).header16(10, 15).header16(12, 42).header16(14, 7);
  return b;
}

std::string sound_packet() {
  Message m;
  m.text = "\x01MSGID: 2:100/1 12345678\rHello.\r";
  return sound_header().message(m).end().bytes();
}

const std::string NOT_A_PACKET = "This bundle also carries a note for the sysop, which is no packet at all.\r\n";
// A name that climbs out of any directory and would retitle a terminal.
const std::string HOSTILE_NAME = "../../x\x1b]0;owned\x07.PKT";

std::vector<ArchiveEntrySpec> bundle_members() {
  return {
      {"A.PKT", sound_packet()},
      {"B.PKT", sound_packet() + "junk"},
      {"NOTE.TXT", NOT_A_PACKET},
      {HOSTILE_NAME, sound_packet()},
  };
}

std::string zip_bundle() { return write_archive(WriteFormat::zip, bundle_members()); }

std::string truncated_zip() {
  std::string zip = write_archive(WriteFormat::zip, {{"A.PKT", sound_packet()}, {"B.PKT", std::string(4000, 'b')}},
                                  "zip:compression=store");
  return zip.substr(0, zip.size() / 2);
}

TEST(BundleCheck, EveryMemberIsCheckedUnderItsBundleName) {
  TempDir dir;
  dir.write("IN.SU0", zip_bundle());
  RunResult r = run_vornex(dir.path(), {"--check", "IN.SU0"});
  EXPECT_EQ(r.out,
            "IN.SU0:B.PKT:148: error: 4 bytes after the terminator [trailing-bytes]\n"
            "IN.SU0:NOTE.TXT:18: error: packet type 29281, not 2: not a type-2 packet [not-a-packet]\n"
            "2 errors and 0 warnings in 5 files\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 4);
}

struct BundleCase {
  const char* what;
  std::string name;
  std::string (*bytes)();  // made when the case runs: some archives unpack to tens of MiB
  std::string out;         // of --check
  int status;
};

void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.what; }

std::string zeros_zip() { return write_archive(WriteFormat::zip, {{"Z.PKT", std::string(20 << 20, '\0')}}); }

std::vector<BundleCase> bundle_cases() {
  return {
      {"sevenzip", "IN.TU1", [] { return write_archive(WriteFormat::sevenzip, {{"A.PKT", sound_packet()}}); }, "", 0},
      {"truncated", "CUT.SU0", truncated_zip,
       "CUT.SU0:B.PKT:0: error: archive member cannot be unpacked: Truncated ZIP file data [member-damaged]\n"
       "CUT.SU0:0: error: damaged ZIP archive: Truncated input file (needed 2051 bytes, only 4 available) "
       "[archive-damaged]\n"
       "2 errors and 0 warnings in 2 files\n",
       4},
      {"arj_is_unsupported_not_damaged", "OLD.WE0", arj_main_header,
       "OLD.WE0:0: warning: ARJ archive not read: no reader for this format [unsupported-archive]\n"
       "0 errors and 1 warning in 1 file\n",
       0},
      {"member_declared_too_large_is_passed_over", "BIG.TH0",
       [] { return zip_sizes_before({{"BIG.PKT", std::string(65 << 20, 'B')}, {"A.PKT", sound_packet() + "junk"}}); },
       "BIG.TH0:BIG.PKT:0: error: archive member declares 68157440 bytes, over the limit of 64 MiB; not read "
       "[member-too-large]\n"
       "BIG.TH0:A.PKT:148: error: 4 bytes after the terminator [trailing-bytes]\n"
       "2 errors and 0 warnings in 2 files\n",
       4},
      // Its sizes after the data, its end is found only by unpacking it: counted, a bomb.
      {"member_declared_too_large_with_sizes_after_is_counted", "BIG.TH0",
       [] {
         return write_archive(WriteFormat::zip,
                              {{"BIG.PKT", std::string(65 << 20, '\0')}, {"A.PKT", sound_packet() + "junk"}});
       },
       "BIG.TH0:BIG.PKT:0: error: archive member declares 68157440 bytes, over the limit of 64 MiB; not read "
       "[member-too-large]\n"
       "BIG.TH0:0: error: ZIP archive read no further: unpacked over 200 times its packed size [archive-limit]\n"
       "2 errors and 0 warnings in 1 file\n",
       4},
      {"bomb_stops_at_the_ratio_limit", "BOMB.FR0", zeros_zip,
       "BOMB.FR0:Z.PKT:18: error: packet type 0, not 2: not a type-2 packet [not-a-packet]\n"
       "BOMB.FR0:0: error: ZIP archive read no further: unpacked over 200 times its packed size [archive-limit]\n"
       "2 errors and 0 warnings in 2 files\n",
       4},
  };
}

class BundleChecks : public testing::TestWithParam<BundleCase> {};

// The run goes on after each bundle: the packet named after it is checked too.
TEST_P(BundleChecks, PrintExactlyTheirDiagnosticsAndTheRunGoesOn) {
  TempDir dir;
  dir.write(GetParam().name, GetParam().bytes());
  dir.write("Z.PKT", sound_packet() + "junk");
  RunResult r = run_vornex(dir.path(), {"--check", GetParam().name});
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, GetParam().status);
  RunResult json = run_vornex(dir.path(), {"--json", GetParam().name, "Z.PKT"});
  std::string files = validated_files(json.out);
  EXPECT_TRUE(files.ends_with("Z.PKT\tterminator\t1\ttrailing-bytes\n")) << files;
}

INSTANTIATE_TEST_SUITE_P(Archives, BundleChecks, testing::ValuesIn(bundle_cases()),
                         [](const testing::TestParamInfo<BundleCase>& param) { return std::string(param.param.what); });

// Member names are data: nothing is written anywhere, and the hostile one, whose controls no view
// may show, is named by its place.
TEST(BundleJson, MembersAreFilesInsideTheirArchive) {
  TempDir dir;
  dir.mkdir("a/b");
  dir.write("a/b/IN.SU0", zip_bundle());
  RunResult r = run_vornex(dir.path() + "/a/b", {"--json", "IN.SU0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(validated_files(r.out),
            "IN.SU0:A.PKT\tterminator\t1\t\n"
            "IN.SU0:B.PKT\tterminator\t1\ttrailing-bytes\n"
            "IN.SU0:NOTE.TXT\tnot_a_packet\t0\tnot-a-packet\n"
            "IN.SU0:#4\tterminator\t1\t\n"
            "IN.SU0\tarchive\t4\t\n");
  EXPECT_TRUE(r.out.starts_with("{\"type\":\"archive\",\"schema\":2,\"path\":\"IN.SU0\",\"size\":")) << r.out;
  EXPECT_EQ(r.out.find("owned"), std::string::npos);
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(file_names(dir.path() + "/a/b"), std::vector<std::string>{"IN.SU0"});
  EXPECT_TRUE(r.out.ends_with("\"errors\":2,\"warnings\":0,\"archives\":1}\n")) << r.out;
}

// BUNDLE:MEMBER, as the output names a member, reads that member alone; a file of that name
// is read as named, and a member the archive lacks is an input that cannot be had.
TEST(BundleJson, AMemberPathIsAcceptedBack) {
  TempDir dir;
  dir.write("IN.SU0", zip_bundle());
  EXPECT_EQ(validated_files(run_vornex(dir.path(), {"--json", "IN.SU0:B.PKT"}).out),
            "IN.SU0:B.PKT\tterminator\t1\ttrailing-bytes\nIN.SU0\tarchive\t4\t\n");
  // The member part matches as a file name does: * and ?, letters in either case.
  EXPECT_EQ(validated_files(run_vornex(dir.path(), {"--json", "IN.SU0:?.pkt"}).out),
            "IN.SU0:A.PKT\tterminator\t1\t\nIN.SU0:B.PKT\tterminator\t1\ttrailing-bytes\nIN.SU0\tarchive\t4\t\n");
  // A member named by its place is read back by it.
  EXPECT_EQ(validated_files(run_vornex(dir.path(), {"--json", "IN.SU0:#4"}).out),
            "IN.SU0:#4\tterminator\t1\t\nIN.SU0\tarchive\t4\t\n");
  RunResult missing = run_vornex(dir.path(), {"--check", "IN.SU0:C.PKT", "IN.SU0:A.PKT"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "vornex: IN.SU0:C.PKT: no such member in the archive\n");
  EXPECT_EQ(missing.status, 5);
  dir.write("IN.SU0:A.PKT", sound_packet() + "junk");
  EXPECT_EQ(run_vornex(dir.path(), {"--check", "IN.SU0:A.PKT"}).out,
            "IN.SU0:A.PKT:148: error: 4 bytes after the terminator [trailing-bytes]\n"
            "1 error and 0 warnings in 1 file\n");
}

// Each member has a name that reads it back alone: a later one of the same name, an empty name, a
// name that would pick by place and one holding a line end are named by their place. The views
// agree, and each name given back reads what it named.
TEST(BundleNames, EveryMemberIsNamedSoThatItsNameReadsItBack) {
  TempDir dir;
  const std::string one = sound_packet(), two = sound_packet() + "junk", three = sound_packet() + "jun";
  // libarchive's writer takes no empty name.
  dir.write("IN.SU0", zip_sizes_before({{"A.PKT", one},
                        {"A.PKT", two},
                                                       {"", three},
                                                       {"#1", two},
                                                       {"a\nb: error: fake [x]\n.PKT", one},
                                                       {"a:b.PKT", three}}));

  const std::string check = run_vornex(dir.path(), {"--check", "IN.SU0"}).out;
  EXPECT_EQ(check,
            "IN.SU0:#2:148: error: 4 bytes after the terminator [trailing-bytes]\n"
            "IN.SU0:#3:148: error: 3 bytes after the terminator [trailing-bytes]\n"
            "IN.SU0:#4:148: error: 4 bytes after the terminator [trailing-bytes]\n"
            "IN.SU0:a:b.PKT:148: error: 3 bytes after the terminator [trailing-bytes]\n"
            "4 errors and 0 warnings in 7 files\n");
  const std::string names[] = {"A.PKT", "#2", "#3", "#4", "#5", "a:b.PKT"};
  const std::string codes[] = {"", "trailing-bytes", "trailing-bytes", "trailing-bytes", "", "trailing-bytes"};
  std::string all;
  for (size_t i = 0; i < std::size(names); ++i) {
    all += "IN.SU0:" + names[i] + "\tterminator\t1\t" + codes[i] + "\n";
    // The member's name splits at the first colon after an existing archive's name.
    EXPECT_EQ(validated_files(run_vornex(dir.path(), {"--json", "IN.SU0:" + names[i]}).out),
              "IN.SU0:" + names[i] + "\tterminator\t1\t" + codes[i] + "\nIN.SU0\tarchive\t6\t\n")
        << names[i];
  }
  EXPECT_EQ(validated_files(run_vornex(dir.path(), {"--json", "IN.SU0"}).out), all + "IN.SU0\tarchive\t6\t\n");
  RunResult missing = run_vornex(dir.path(), {"--check", "IN.SU0:#7"});
  EXPECT_EQ(missing.err, "vornex: IN.SU0:#7: no such member in the archive\n");
  EXPECT_EQ(missing.status, 5);
}

// *.?U? and *.SU? both match IN.SU0; the weekday names find the other bundles.
TEST(BundleJson, ADirectoryTakesTheWeekdayNamesAndReadsEachFileOnce) {
  TempDir dir;
  dir.write("in/IN.SU0", write_archive(WriteFormat::zip, {{"A.PKT", sound_packet()}}));
  dir.write("in/IN.mo1", write_archive(WriteFormat::zip, {{"B.PKT", sound_packet()}}));
  dir.write("in/IN.FRZ", write_archive(WriteFormat::zip, {{"C.PKT", sound_packet()}}));
  dir.write("in/IN.XY0", write_archive(WriteFormat::zip, {{"D.PKT", sound_packet()}}));
  dir.write("in/E.PKT", sound_packet());
  const std::string expected =
      "in/E.PKT\tterminator\t1\t\n"
      "in/IN.SU0:A.PKT\tterminator\t1\t\n"
      "in/IN.SU0\tarchive\t1\t\n"
      "in/IN.mo1:B.PKT\tterminator\t1\t\n"
      "in/IN.mo1\tarchive\t1\t\n"
      "in/IN.FRZ:C.PKT\tterminator\t1\t\n"
      "in/IN.FRZ\tarchive\t1\t\n";
  EXPECT_EQ(validated_files(run_vornex(dir.path(), {"--json", "in"}).out), expected);
  EXPECT_EQ(validated_files(run_vornex(dir.path() + "/in", {"--json"}).out), [&] {
    std::string here = expected;
    for (size_t at; (at = here.find("in/")) != std::string::npos;) here.erase(at, 3);
    return here;
  }());
}

// A member is read once however it is named: twice as BUNDLE:MEMBER, by its place and name, or
// beside its bundle; and a bundle opened again for members not read yet is one file still.
TEST(BundleCheck, AMemberNamedTwiceIsReadOnce) {
  TempDir dir;
  dir.write("IN.SU0", zip_bundle());
  const std::string B = "IN.SU0:B.PKT:148: error: 4 bytes after the terminator [trailing-bytes]\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"IN.SU0:B.PKT", "IN.SU0:B.PKT"}, B + "1 error and 0 warnings in 2 files\n"},
      {{"IN.SU0:B.PKT", "./IN.SU0:B.PKT"}, B + "1 error and 0 warnings in 2 files\n"},
      {{"IN.SU0:B.PKT", "IN.SU0:b.pkt"}, B + "1 error and 0 warnings in 2 files\n"},
      {{"IN.SU0:#2", "IN.SU0:B.PKT"}, B + "1 error and 0 warnings in 2 files\n"},
      {{"IN.SU0:B.PKT", "IN.SU0:A.PKT"}, B + "1 error and 0 warnings in 3 files\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_vornex(dir.path(), args);
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.status, 4);
  }
  // Beside its bundle, either way round: each member once, the bundle one file.
  const std::string all = B +
                          "IN.SU0:NOTE.TXT:18: error: packet type 29281, not 2: not a type-2 packet [not-a-packet]\n"
                          "2 errors and 0 warnings in 5 files\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "IN.SU0", "IN.SU0:B.PKT"},
                                               std::vector<std::string>{"--check", "IN.SU0:B.PKT", "IN.SU0"}}) {
    RunResult r = run_vornex(dir.path(), args);
    EXPECT_EQ(r.out, all) << args[1];
  }
  RunResult json = run_vornex(dir.path(), {"--json", "IN.SU0:B.PKT", "IN.SU0"});
  EXPECT_NE(json.out.find("\"files\":4,\"packets\":3,\"messages\":3,\"errors\":2,\"warnings\":0,\"archives\":1}"),
            std::string::npos)
      << json.out.substr(json.out.rfind("{\"type\""));
}

// A 7z keeps its index at its end, so from a pipe it cannot be read; a ZIP can.
TEST(BundleCheck, A7zFromAPipeIsUnsupportedAndAZipIsRead) {
  TempDir dir;
  dir.write("IN.7z", write_archive(WriteFormat::sevenzip, {{"A.PKT", sound_packet() + "junk"}}));
  dir.write("IN.zip", write_archive(WriteFormat::zip, {{"A.PKT", sound_packet() + "junk"}}));
  auto piped = [&](const char* name) {
    ChildRun run;
    run.argv = {"/bin/sh", "-c", std::string("cat ") + name + " | " VORNEX_BINARY " --check -"};
    run.cwd = dir.path();
    return run_child(run);
  };
  ChildResult sevenzip = piped("IN.7z");
  EXPECT_EQ(sevenzip.out,
            "<stdin>:0: warning: 7z archive not read: the format needs a file that can seek, not a stream "
            "[unsupported-archive]\n"
            "0 errors and 1 warning in 1 file\n");
  // What could not be checked is no sound result: the status of an input that cannot be read.
  EXPECT_EQ(sevenzip.err, "vornex: -: cannot be read from a stream: the archive needs a file\n");
  EXPECT_EQ(sevenzip.exit_status, 5);
  ChildResult zip = piped("IN.zip");
  EXPECT_EQ(zip.out,
            "<stdin>:A.PKT:148: error: 4 bytes after the terminator [trailing-bytes]\n"
            "1 error and 0 warnings in 2 files\n");
  EXPECT_EQ(zip.exit_status, 4);
  EXPECT_EQ(run_vornex(dir.path(), {"--check", "IN.7z"}).out,
            "IN.7z:A.PKT:148: error: 4 bytes after the terminator [trailing-bytes]\n"
            "1 error and 0 warnings in 2 files\n");
}

// LZMA in a ZIP keeps a window as large as a 7z's, so the archive is capped as a 7z is. This
// libarchive writes only stored and deflated ZIP members, so Python's zipfile packs this one.
TEST(BundleCheck, AZipMemberPackedWithLzmaIsCappedAsA7zIs) {
  TempDir dir;
  dir.write("P.PKT", sound_packet());
  ChildRun run;
  run.argv = {"/usr/bin/python3", "-c",
              "import zipfile\n"
              "with zipfile.ZipFile('IN.SU0', 'w', zipfile.ZIP_LZMA) as z:\n"
              "    z.write('P.PKT', 'A.PKT')\n"
              "    z.writestr('B.PKT', open('P.PKT', 'rb').read() + bytes(range(256)) * 8192)\n"};
  run.cwd = dir.path();
  ASSERT_EQ(run_child(run).exit_status, 0);
  RunResult r = run_vornex(dir.path(), {"--check", "IN.SU0"});
  EXPECT_EQ(r.out,
            "IN.SU0:B.PKT:148: error: 1040384 bytes after the terminator [trailing-bytes]\n"
            "IN.SU0:0: error: ZIP archive read no further: more than 1 MiB unpacked by a method other than deflate "
            "[archive-limit]\n"
            "2 errors and 0 warnings in 3 files\n");
  EXPECT_EQ(r.status, 4);
}

// A sound packet of exactly `size` bytes, one message whose text LZMA packs but not to nothing.
std::string packet_of_size(size_t size) {
  Message m;
  m.text.clear();
  for (uint32_t i = 0; m.text.size() + 400 < size; ++i) m.text += "line " + std::to_string(i * 2654435761u) + "\r";
  const size_t without = sound_header().message(m).end().bytes().size();
  m.text.append(size - without, 'x');
  return sound_header().message(m).end().bytes();
}

struct LimitCase {
  const char* what;
  std::vector<ArchiveEntrySpec> (*members)();
  std::vector<std::string> files;    // of --json, members begun
  size_t records;                    // of --json=messages
  std::vector<std::string> problems;  // the last record's
  std::string report_tail;           // the report's lines after the text
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

const std::string LIMIT_LINE = "7z archive \"IN.7z\" read no further: more than 1 MiB unpacked from a 7z archive";

std::vector<LimitCase> limit_cases() {
  return {
      // The cap falls inside the text: the message is cut there, and the limit is why.
      {"inside_a_member", [] { return std::vector<ArchiveEntrySpec>{{"A.PKT", packet_of_size(3 << 19)}}; },
       {"IN.7z:A.PKT"}, 1, {"archive-limit"}, "Premature end of message\r\n" + LIMIT_LINE + "\r\nFound 1 packet w/ 1 msg\n"},
      // The first member ends at the cap; the second's first byte passes it.
      {"before_a_member",
       [] { return std::vector<ArchiveEntrySpec>{{"A.PKT", packet_of_size(1 << 20)}, {"B.PKT", packet_of_size(8000)}}; },
       {"IN.7z:A.PKT"}, 1, {}, "End of packet: 1 msg\r\nArchive member \"IN.7z:B.PKT\": over the archive's limit; not read\r\n" +
       LIMIT_LINE + "\r\nFound 1 packet w/ 1 msg\n"},
  };
}

class BundleLimit : public testing::TestWithParam<LimitCase> {};

// A limit is said once, as the limit, in every mode; a member it stopped before any byte of it
// is no file that was read, and none is called short or unreadable.
TEST_P(BundleLimit, IsSaidOnceAsTheLimitInEveryMode) {
  const LimitCase& c = GetParam();
  TempDir dir;
  dir.write("IN.7z", write_archive(WriteFormat::sevenzip, c.members()));

  RunResult check = run_vornex(dir.path(), {"--check", "IN.7z"});
  EXPECT_EQ(check.out,
            "IN.7z:0: error: 7z archive read no further: more than 1 MiB unpacked from a 7z archive [archive-limit]\n"
            "1 error and 0 warnings in 2 files\n");
  EXPECT_EQ(check.status, 4);

  RunResult json = run_vornex(dir.path(), {"--json", "IN.7z"});
  std::vector<std::string> files, codes;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << line.substr(0, 200);
    const std::string type = d["type"].GetString();
    if (type == "file") files.push_back(d["path"].GetString());
    if (type == "problem") codes.push_back(std::string(d["path"].GetString()) + " " + d["code"].GetString());
    if (type == "end" && !d["read_error"].IsNull()) {
      EXPECT_STREQ(d["read_error"].GetString(), "File too large");
    }
  }
  EXPECT_EQ(files, c.files);
  EXPECT_EQ(codes, std::vector<std::string>{"IN.7z archive-limit"});
  EXPECT_EQ(json.status, 0);

  RunResult records = run_vornex(dir.path(), {"--json=messages", "IN.7z"});
  std::vector<rapidjson::Document> parsed;
  std::istringstream record_lines(records.out);
  for (std::string line; std::getline(record_lines, line);) {
    parsed.emplace_back();
    parsed.back().Parse(line.c_str());
    ASSERT_FALSE(parsed.back().HasParseError()) << line.substr(0, 200);
  }
  // Records hold no archive's problems: standard error says the limit, and the run is no sound one.
  EXPECT_EQ(records.err,
            "vornex: IN.7z: 7z archive read no further: more than 1 MiB unpacked from a 7z archive [archive-limit]\n");
  EXPECT_EQ(records.status, 5);
  ASSERT_EQ(parsed.size(), c.records);
  std::vector<std::string> problems;
  for (const rapidjson::Value& code : parsed.back()["problems"].GetArray()) problems.push_back(code.GetString());
  EXPECT_EQ(problems, c.problems);

  RunResult report = run_vornex(dir.path(), {"-N", "--bundles", "IN.7z"});
  EXPECT_TRUE(report.out.ends_with("\r\n" + c.report_tail)) << report.out.substr(report.out.size() - 300);
}

INSTANTIATE_TEST_SUITE_P(Sevenzip, BundleLimit, testing::ValuesIn(limit_cases()),
                         [](const testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.what); });

TEST(BundleCorpus, TheTwoZipBundlesReadToTheirTerminators) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  const std::string dir = corpus + "/nonpackets";
  if (access((dir + "/f4j_0000FF8F.FR0").c_str(), R_OK) != 0 || access((dir + "/wwiv_00000001.we0").c_str(), R_OK) != 0)
    GTEST_SKIP() << "the corpus has not the two ZIP bundles in nonpackets/";
  RunResult r = run_vornex(dir, {"--json", "f4j_0000FF8F.FR0", "wwiv_00000001.we0"});
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(validated_files(r.out));
  std::vector<std::string> archives;
  size_t members = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\tarchive\t") != std::string::npos) {
      archives.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
    } else {
      ++members;
      EXPECT_NE(line.find("\tterminator\t"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(archives, (std::vector<std::string>{"f4j_0000FF8F.FR0\tarchive", "wwiv_00000001.we0\tarchive"}));
  EXPECT_EQ(members, 15u);
  EXPECT_EQ(run_vornex(dir, {"--check", "."}).out.find(": error: "), std::string::npos);
}

}  // namespace

}  // namespace vornex
