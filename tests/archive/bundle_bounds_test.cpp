// Hostile bundles stay bounded: a 7z header checked before libarchive lists it, PPMd never run,
// members passed over still counted, and libarchive's words kept to one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/bundle_reader.h"
#include "archive/sevenzip_header.h"
#include "archive_fixture.h"
#include "packet_builder.h"

namespace vornex {

namespace {

using vornex::BundleLimits;
using vornex::BundleProblemKind;
using vornex::BundleReader;
using vornex::MemberProblem;

std::string small_packet() { return PacketBuilder().message(Message{}).end().bytes(); }

struct Entry {
  std::string name;
  MemberProblem problem;
  std::string data;
};

std::vector<Entry> read_entries(BundleReader& reader) {
  std::vector<Entry> out;
  while (reader.next()) {
    std::string data = drain(reader.data());
    out.push_back({reader.member().name, reader.member().problem, std::move(data)});
  }
  return out;
}

// The 7z header's place from its start header, to patch it.
vornex::SevenZipStart start_of(const std::string& archive) {
  auto start = vornex::sevenzip_start({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()});
  EXPECT_TRUE(start.has_value());
  return start.value_or(vornex::SevenZipStart{});
}

// libarchive's writer packs the header with LZMA: 10001 names in some 150 KiB unpacked, 100000
// in 1.5 MiB, each a few bytes packed. Neither gets as far as a table of its entries.
TEST(SevenZipHeader, ManyEntriesAreRefusedBeforeAnyIsListed) {
  struct Case {
    size_t entries;
    BundleProblemKind kind;
  };
  for (const Case& c : {Case{10001, BundleProblemKind::too_many_members}, Case{100000, BundleProblemKind::header_limit}}) {
    const std::string archive = sevenzip_of_empty_files(c.entries);
    ASSERT_LT(archive.size(), 20000u);
    StringSource file(archive);
    BundleReader reader(file);
    EXPECT_FALSE(reader.next()) << c.entries;
    EXPECT_EQ(reader.problem().kind, c.kind) << c.entries;
  }
  // At the limit every entry is handed out.
  const std::string archive = sevenzip_of_empty_files(10000);
  StringSource file(archive);
  BundleReader reader(file);
  EXPECT_EQ(read_entries(reader).size(), 10000u);
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);
}

TEST(SevenZipHeader, AHeaderDeclaredOverTheLimitOrPackedByAnotherMethodIsRefused) {
  const std::string archive =
      write_archive(WriteFormat::sevenzip, {{"A.PKT", small_packet()}, {"B.PKT", small_packet()}});
  StringSource plain(archive);
  BundleReader whole(plain);
  EXPECT_EQ(read_entries(whole).size(), 2u);

  // The start header's size of the header, its CRC made good again.
  std::string declared = archive;
  put_le32(declared, 20, 2u << 20);
  put_le32(declared, 8, crc32_of(declared.substr(12, 20)));
  StringSource big(declared);
  BundleReader big_reader(big);
  EXPECT_FALSE(big_reader.next());
  EXPECT_EQ(big_reader.problem().kind, BundleProblemKind::header_limit);

  // The encoded header's coder, LZMA (03 01 01), made PPMd (03 04 01).
  std::string ppmd = archive;
  const size_t coder = ppmd.find(std::string("\x03\x01\x01", 3), start_of(archive).header_offset);
  ASSERT_NE(coder, std::string::npos);
  ppmd[coder + 1] = '\x04';
  StringSource other(ppmd);
  BundleReader other_reader(other);
  EXPECT_FALSE(other_reader.next());
  EXPECT_EQ(other_reader.problem().kind, BundleProblemKind::header_method);

  // A header past the end of the file.
  std::string beyond = archive;
  put_le32(beyond, 12, 1u << 30);
  put_le32(beyond, 8, crc32_of(beyond.substr(12, 20)));
  StringSource cut(beyond);
  BundleReader cut_reader(cut);
  EXPECT_FALSE(cut_reader.next());
  EXPECT_EQ(cut_reader.problem().kind, BundleProblemKind::damaged);
}

// A PPMd model takes the memory its archive declares, up to 4 GiB: its members are named and
// passed over, never unpacked, and the archive goes on.
TEST(PpmdMembers, AreNamedAndPassedOverIn7z) {
  const std::string archive = write_archive(
      WriteFormat::sevenzip, {{"A.PKT", small_packet()}, {"EMPTY", ""}, {"B.PKT", small_packet()}},
      "7zip:compression=ppmd");
  StringSource file(archive);
  BundleReader reader(file);
  const std::vector<Entry> entries = read_entries(reader);
  ASSERT_EQ(entries.size(), 3u);
  for (const Entry& e : entries) {
    // An empty file has no data to unpack.
    EXPECT_EQ(e.problem, e.name == "EMPTY" ? MemberProblem::none : MemberProblem::ppmd) << e.name;
    EXPECT_EQ(e.data, "") << e.name;
  }
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);
}

// ZIP's method 98. With its sizes before the data it is stepped over unread; with them after, only
// its decoder could find its end, so the archive is read no further.
TEST(PpmdMembers, AreNamedAndPassedOverInZip) {
  const std::string ppmd = zip_sizes_before({{"P.PKT", small_packet()}, {"A.PKT", small_packet()}}, 98);
  StringSource file(ppmd);
  BundleReader reader(file);
  std::vector<Entry> entries = read_entries(reader);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].problem, MemberProblem::ppmd);
  EXPECT_EQ(entries[1].problem, MemberProblem::ppmd);
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);

  const std::string after = write_archive(WriteFormat::zip, {{"P.PKT", small_packet(), false}, {"A.PKT", small_packet()}});
  ASSERT_NE(after[ZIP_FLAGS] & 8, 0);
  std::string ppmd_after = after;
  ppmd_after[ZIP_METHOD] = 98;
  StringSource after_file(ppmd_after);
  BundleReader after_reader(after_file);
  entries = read_entries(after_reader);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].problem, MemberProblem::ppmd);
  EXPECT_EQ(after_reader.problem().kind, BundleProblemKind::cannot_step_over);
}

// A ZIP entry passed over whose sizes follow its data: libarchive's skip would inflate it to find
// its end, so it is unpacked here and counted. 64 MiB of zeros deflate to 64 KiB: a bomb.
// A directory with a data descriptor but no data of its own, as Java writes one, is no problem.
TEST(PassedOverMembers, AreCountedAgainstTheLimits) {
  const std::string zeros(64 << 20, '\0');
  std::string directory = write_archive(WriteFormat::zip, {{"DIR_", zeros, false}, {"A.PKT", small_packet()}});
  ASSERT_EQ(directory.substr(ZIP_NAME, 4), "DIR_");
  directory[ZIP_NAME + 3] = '/';
  std::string declared = write_archive(WriteFormat::zip, {{"BIG.PKT", zeros, false}, {"A.PKT", small_packet()}});
  put_le32(declared, ZIP_UNPACKED_SIZE, 100u << 20);
  struct Case {
    const char* what;
    const std::string& archive;
    MemberProblem problem;
    BundleProblemKind stop;
  };
  // No data of a directory is handed out: what libarchive steps over unseen is bounded instead.
  for (const Case& c : {Case{"a directory", directory, MemberProblem::not_a_file, BundleProblemKind::skipped_limit},
                        Case{"a member declaring 100 MiB", declared, MemberProblem::declared_too_large,
                             BundleProblemKind::ratio_limit}}) {
    for (bool pipe : {false, true}) {
      StringSource file(c.archive);
      PipeSource stream(c.archive, 4096);
      BundleReader reader = pipe ? BundleReader(static_cast<vornex::ByteSource&>(stream)) : BundleReader(file);
      const std::vector<Entry> entries = read_entries(reader);
      ASSERT_EQ(entries.size(), 1u) << c.what;
      EXPECT_EQ(entries[0].problem, c.problem) << c.what;
      EXPECT_EQ(reader.problem().kind, c.stop) << c.what;
    }
  }
  {
    std::string java = write_archive(WriteFormat::zip, {{"DIR_", "", false}, {"A.PKT", small_packet()}});
    java[ZIP_NAME + 3] = '/';
    StringSource file(java);
    BundleReader reader(file);
    const std::vector<Entry> entries = read_entries(reader);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].problem, MemberProblem::not_a_file);
    EXPECT_EQ(entries[1].data, small_packet());
  }
  // Sizes before the data: the skip steps over the packed bytes, and the next member is read.
  std::string before = zip_sizes_before({{"BIG.PKT", std::string(5000, 'B')}, {"A.PKT", small_packet()}});
  StringSource file(before);
  BundleLimits limits;
  limits.max_member_size = 4096;
  BundleReader reader(file, limits);
  const std::vector<Entry> entries = read_entries(reader);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].problem, MemberProblem::declared_too_large);
  EXPECT_EQ(entries[1].data, small_packet());
}

// "ZIP uncompressed data is wrong size" comes from libarchive with a line feed at its end.
TEST(LibraryText, IsOneLineWithItsControlsEscaped) {
  std::string archive =
      write_archive(WriteFormat::zip, {{"A.PKT", small_packet(), false}, {"B.PKT", small_packet()}});
  // The data descriptor after the first member: its signature, CRC, packed and unpacked sizes.
  const size_t descriptor = archive.find("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  put_le32(archive, descriptor + 12, 10);
  StringSource file(archive);
  BundleReader reader(file);
  ASSERT_TRUE(reader.next());
  drain(reader.data());
  EXPECT_EQ(reader.member().problem, MemberProblem::damaged);
  const std::string& text = reader.member().detail;
  EXPECT_FALSE(text.empty());
  for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << text;
}

// A link's type is in the central directory alone: from a file it is passed over, as a directory
// is; from a stream, which never reaches the directory before the entry, its target is its data.
TEST(ZipLinks, AreEntriesThatAreNoFiles) {
  const std::string archive = write_archive(
      WriteFormat::zip, {{"LINK.PKT", "", true, false, "/etc/passwd"}, {"A.PKT", small_packet()}});
  StringSource file(archive);
  BundleReader reader(file);
  std::vector<Entry> entries = read_entries(reader);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].problem, MemberProblem::not_a_file);
  EXPECT_EQ(entries[0].data, "");
  EXPECT_EQ(entries[1].data, small_packet());
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);

  PipeSource pipe(archive);
  BundleReader stream(pipe);
  entries = read_entries(stream);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "/etc/passwd");
}

}  // namespace

}  // namespace vornex
