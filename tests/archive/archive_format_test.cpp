// Telling archives from packets by their first bytes.
#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "archive_fixture.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

using vornex::ArchiveFormat;

// Checks that detect_archive names a format from a file's first bytes, and names none for packets
// whose node numbers happen to spell an archive's magic. The helpers build such heads byte by
// byte, and detect() hands them over as a view of bytes. A table of cases runs through one
// parameterised test, where std::nullopt means "not an archive". Two plain tests then check the
// facts held about each format, and archives made by libarchive or taken from an optional corpus.
std::optional<ArchiveFormat> detect(const std::string& bytes) {
  return vornex::detect_archive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// `size` is a minimum: "PK\x03\x04" grows from 4 to 64 bytes, but a longer head is never cut. A
// head with a NUL inside must come as a std::string with its length given, since a bare literal
// would end at that NUL.
std::string padded(std::string head, size_t size = 64) {
  head.resize(std::max(head.size(), size), '\0');
  return head;
}

// A ZIP local header whose first member is an empty deflated file: compressed size 2 at offset 18.
std::string zip_with_empty_deflated_member() {
  // These 10 bytes end with method 8, and the 8 zeros after them bring the compressed size to
  // offset 18. The name length 5 stands at 26, the name at 30 and the two data bytes at 35, 37
  // bytes in all.
  std::string h("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
  h += std::string(8, '\0');                // time, date, CRC
  h += std::string("\x02\x00\x00\x00", 4);  // compressed size: the empty deflate stream
  h += std::string("\x00\x00\x00\x00", 4);  // uncompressed size
  h += std::string("\x05\x00\x00\x00", 4) + "A.PKT" + std::string("\x03\x00", 2);
  return h;
}

std::string arj_with_a_wrong_crc() {
  std::string h = arj_main_header();
  // Offset 10 lies within the header bytes that the CRC covers, which start at 4. Flipping a bit
  // after the CRC was stored makes the two disagree.
  h[10] ^= 1;
  return h;
}

// From node 60000 to node 50: an ARJ magic and a main header of 50 bytes, whose CRC-32 the
// FSC-0039 ProdData (offset 54) holds.
std::string packet_with_an_arj_crc() {
  // 60000 is EA60 in hex, stored low byte first as 60 EA, and 50 becomes the size 32 00. The 50
  // bytes from offset 4 end at 53, so the CRC belongs at 54, and writing it there changes none of
  // the bytes it covers.
  std::string bytes = PacketBuilder().origNode(60000).destNode(50).message(Message{}).end().bytes();
  put_le32(bytes, 54, crc32_of(bytes.substr(4, 50)));
  return bytes;
}

// The 12 characters of the name and the NUL that opens the last piece fill 13 bytes from offset 2,
// so the size, 16 with its low byte first, starts at offset 15.
std::string arc_header() {
  return padded(std::string("\x1A\x08", 2) + "00010002.PKT" + std::string("\0\x10\x00\x00\x00", 5));
}

// `name` becomes the end of the test's name in GoogleTest, so it must be unique and hold only
// letters, digits and underscores.
struct DetectCase {
  const char* name;
  std::string bytes;
  std::optional<ArchiveFormat> expected;
};

class DetectArchive : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectArchive, TellsTheFormatBeforeThePacketType) {
  EXPECT_EQ(detect(GetParam().bytes), GetParam().expected);
}

// Packet cases pick nodes for their bytes, low byte first: 19280 is 4B50 in hex and gives "PK",
// 1027 gives 03 04, and 1541 gives 05 06, the end record's signature. Year 1992 then puts C8 07
// after them. The empty ZIP is padded to just 22 bytes, the length of an end record without a
// comment.
INSTANTIATE_TEST_SUITE_P(
    Signatures, DetectArchive,
    testing::Values(DetectCase{"zip_local_header", padded("PK\x03\x04"), ArchiveFormat::zip},
                    DetectCase{"zip_empty_archive", padded(std::string("PK\x05\x06", 4), 22),
                               ArchiveFormat::zip},
                    DetectCase{"zip_whose_first_member_is_empty_and_deflated",
                               zip_with_empty_deflated_member(), ArchiveFormat::zip},
                    DetectCase{"sevenzip", padded("7z\xBC\xAF\x27\x1C"), ArchiveFormat::sevenzip},
                    DetectCase{"rar4", padded(std::string("Rar!\x1A\x07\x00", 7)), ArchiveFormat::rar4},
                    DetectCase{"rar5", padded(std::string("Rar!\x1A\x07\x01\x00", 8)), ArchiveFormat::rar5},
                    DetectCase{"lha_lh5", padded("\x2A\x5B-lh5-"), ArchiveFormat::lha},
                    DetectCase{"lha_directory", padded("\x2A\x5B-lhd-"), ArchiveFormat::lha},
                    DetectCase{"arj", arj_main_header(), ArchiveFormat::arj},
                    DetectCase{"arc", arc_header(), ArchiveFormat::arc},
                    DetectCase{"packet", PacketBuilder().message(Message{}).end().bytes(), std::nullopt},
                    // Node 282 is 1A 01: ARC's magic and method 1, and dest node 65 reads as a name "A".
                    DetectCase{"packet_that_starts_like_arc",
                               PacketBuilder().origNode(282).destNode(65).bytes(), std::nullopt},
                    // Node 60000 is ARJ's magic; to node 300 at 2 AM the next bytes look like a main
                    // header too, but for its CRC.
                    DetectCase{"packet_from_node_60000",
                               PacketBuilder().origNode(60000).destNode(300).year(2026).header16(10, 2).bytes(),
                               std::nullopt},
                    DetectCase{"arj_with_a_wrong_crc", arj_with_a_wrong_crc(), std::nullopt},
                    DetectCase{"packet_whose_prod_data_holds_an_arj_crc", packet_with_an_arj_crc(), std::nullopt},
                    // Node 19280 to node 1027 is "PK\3\4", but a year stands where ZIP has a version.
                    DetectCase{"packet_from_node_19280_to_node_1027",
                               PacketBuilder().origNode(19280).destNode(1027).year(1992).bytes(), std::nullopt},
                    DetectCase{"packet_from_node_19280_to_node_1541",
                               PacketBuilder().origNode(19280).destNode(1541).year(1992).bytes(), std::nullopt},
                    DetectCase{"too_short_for_any", std::string("PK\x03", 3), std::nullopt},
                    DetectCase{"empty", std::string(), std::nullopt}),
    [](const testing::TestParamInfo<DetectCase>& p) { return std::string(p.param.name); });

// The formats are listed by hand, so a new one is checked only once it is added here. Comparing
// info.format with f catches a lookup that returns another format's entry.
TEST(ArchiveFormatInfo, ArjAndArcAreKnownButUnreadableAndOnly7zAndRarHaveLargeDictionaries) {
  for (ArchiveFormat f : {ArchiveFormat::zip, ArchiveFormat::sevenzip, ArchiveFormat::rar4,
                          ArchiveFormat::rar5, ArchiveFormat::lha, ArchiveFormat::arj, ArchiveFormat::arc}) {
    const vornex::ArchiveFormatInfo& info = vornex::archive_format_info(f);
    EXPECT_EQ(info.format, f);
    EXPECT_EQ(info.readable, f != ArchiveFormat::arj && f != ArchiveFormat::arc) << info.name;
    EXPECT_EQ(info.large_dictionary,
              f == ArchiveFormat::sevenzip || f == ArchiveFormat::rar4 || f == ArchiveFormat::rar5)
        << info.name;
  }
}

TEST(DetectArchive, ArchivesWrittenByLibarchiveAndTheCorpusBundles) {
  EXPECT_EQ(detect(write_archive(WriteFormat::zip, {{"A.PKT", "x"}})), ArchiveFormat::zip);
  EXPECT_EQ(detect(write_archive(WriteFormat::sevenzip, {{"A.PKT", "x"}})), ArchiveFormat::sevenzip);
  const std::string corpus = corpus_dir();
  // The skip leaves the test here, after the two libarchive checks have run, so a failure in those
  // still shows without a corpus.
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  for (const char* name : {"f4j_0000FF8F.FR0", "wwiv_00000001.we0"}) {
    std::ifstream in(corpus + "/nonpackets/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. A file that cannot be opened gives an empty string, which is detected as no
    // archive, so the check below fails and names it.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(detect(bytes), ArchiveFormat::zip) << name;
  }
}

}  // namespace

}  // namespace vornex
