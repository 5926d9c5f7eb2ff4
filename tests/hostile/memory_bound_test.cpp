// The peak resident memory of a run over hostile bundles, in every mode, under its stated bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../archive/archive_fixture.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// The manual's bounds: 8 MiB for a run; for a 7z unpacked up to its 1 MiB cap, measured at
// 7.4-7.9 MiB, 8.5 MiB; for bzip2, whose fixed tables bring a run to 8.7-9.4 MiB as measured,
// 9.5 MiB.
constexpr long RUN_BOUND_KIB = 8 << 10;
constexpr long DICTIONARY_BOUND_KIB = 8704;
constexpr long BZIP2_BOUND_KIB = 9728;

// GNU time reports the child's peak resident set (VmHWM) from wait4(); it forks from a process of
// a megabyte or two, so nothing of the test's own memory is counted.
const char* const TIME = "/usr/bin/time";

long peak_kib(const std::string& dir, const std::vector<std::string>& args) {
  const std::string report = dir + "/peak";
  ChildRun run;
  run.argv = {TIME, "-f", "%M", "-o", report, VORNEX_BINARY};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = dir;
  run.stdout_path = "/dev/null";
  run.env = std::vector<std::string>{"PATH=/nonexistent-vornex-dir"};
  const ChildResult r = run_child(run);
  EXPECT_GE(r.exit_status, 0) << "signal " << r.signal;
  // A status other than 0 comes first, on a line of its own.
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return std::atol(last.c_str());
}

std::string packet() { return PacketBuilder().message(Message{}).end().bytes(); }

// A packet of one message of 4 MiB of text that LZMA and bzip2 pack well but not to nothing.
std::string long_packet() {
  Message m;
  m.text.clear();
  for (uint32_t i = 0; m.text.size() < (4u << 20); ++i) m.text += "line " + std::to_string(i * 2654435761u) + "\r";
  return PacketBuilder().message(m).end().bytes();
}

struct Shape {
  const char* name;
  std::string (*bytes)();
  long bound_kib;
};

std::string zip_directory_bomb() {
  std::string zip = write_archive(WriteFormat::zip, {{"DIR_", std::string(64 << 20, '\0'), false}, {"A.PKT", packet()}});
  zip[ZIP_NAME + 3] = '/';
  return zip;
}

const Shape SHAPES[] = {
    {"sevenzip_listing_200000_entries", [] { return sevenzip_of_empty_files(200000); }, RUN_BOUND_KIB},
    {"sevenzip_listing_60000_entries", [] { return sevenzip_of_empty_files(60000); }, RUN_BOUND_KIB},
    {"sevenzip_listing_10000_entries", [] { return sevenzip_of_empty_files(10000); }, RUN_BOUND_KIB},
    {"sevenzip_ppmd", [] { return write_archive(WriteFormat::sevenzip, {{"A.PKT", long_packet()}},
                                                "7zip:compression=ppmd"); }, RUN_BOUND_KIB},
    {"sevenzip_lzma2_64_mib_dictionary",
     [] { return write_archive(WriteFormat::sevenzip, {{"A.PKT", long_packet()}, {"B.PKT", packet()}},
                               "compression=lzma2,compression-level=9"); }, DICTIONARY_BOUND_KIB},
    {"zip_deflate_bomb", [] { return write_archive(WriteFormat::zip, {{"Z.PKT", std::string(64 << 20, '\0'), false}}); },
     RUN_BOUND_KIB},
    {"zip_directory_bomb", zip_directory_bomb, RUN_BOUND_KIB},
    {"sevenzip_bzip2", [] { return write_archive(WriteFormat::sevenzip, {{"A.PKT", long_packet()}},
                                                 "7zip:compression=bzip2"); }, BZIP2_BOUND_KIB},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class MemoryBound : public testing::TestWithParam<Shape> {};

TEST_P(MemoryBound, EveryModeStaysUnderTheBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory is no measure of the program's";
#endif
  if (access(TIME, X_OK) != 0) GTEST_SKIP() << "no GNU time at " << TIME;
  TempDir dir;
  dir.write("IN.SU0", GetParam().bytes());
  const std::vector<std::vector<std::string>> modes = {{"--check", "IN.SU0"}, {"--json", "IN.SU0"},
                                                       {"-N", "--bundles", "IN.SU0"}};
  for (const std::vector<std::string>& mode : modes) {
    const long kib = peak_kib(dir.path(), mode);
    EXPECT_GT(kib, 0) << mode.front();
    EXPECT_LE(kib, GetParam().bound_kib) << GetParam().name << " " << mode.front();
    std::printf("%s %s: %ld KiB\n", GetParam().name, mode.front().c_str(), kib);
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, MemoryBound, testing::ValuesIn(SHAPES),
                         [](const testing::TestParamInfo<Shape>& p) { return std::string(p.param.name); });

// A hundred thousand names from the shell (dir/* expanded, each name once): the views take them
// from argv as they are, and the set of files read is sized for them at once. The names are as
// short as the count allows, so that they fit the 2 MiB a default stack gives argv.
TEST(MemoryBoundNames, AHundredThousandNamesStayUnderTheBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory is no measure of the program's";
#endif
  if (access(TIME, X_OK) != 0) GTEST_SKIP() << "no GNU time at " << TIME;
  TempDir dir;
  dir.mkdir("d");
  const std::string bytes = packet();
  std::vector<std::string> names;
  char name[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "d/%05d.PKT", i);
    names.push_back(name);
    std::ofstream(dir / names.back(), std::ios::binary) << bytes;
  }
  for (const char* mode : {"--check", "--json", "--json=messages"}) {
    std::vector<std::string> args = {mode};
    args.insert(args.end(), names.begin(), names.end());
    const long kib = peak_kib(dir.path(), args);
    EXPECT_GT(kib, 0) << mode;
    EXPECT_LE(kib, RUN_BOUND_KIB) << mode;
    std::printf("100000 names %s: %ld KiB\n", mode, kib);
  }
}

}  // namespace

}  // namespace vornex
