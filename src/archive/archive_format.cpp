// The signature table and the facts of each archive format.
#include "archive/archive_format.h"

#include <lzma.h>

#include <algorithm>
#include <array>

namespace vornex {

namespace {

constexpr std::array<ArchiveFormatInfo, 7> FORMATS{{
    {ArchiveFormat::zip, "ZIP", true, false},
    {ArchiveFormat::sevenzip, "7z", true, true},
    {ArchiveFormat::rar4, "RAR", true, true},
    {ArchiveFormat::rar5, "RAR5", true, true},
    {ArchiveFormat::lha, "LHA", true, false},
    {ArchiveFormat::arj, "ARJ", false, false},
    {ArchiveFormat::arc, "ARC", false, false},
}};

uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// "PK\3\4" is also a packet from node 19280 to node 1027; the version needed to extract (tens,
// or a few hundred with a system in its high byte) tells it from the packet's year there.
bool zip_version(std::span<const uint8_t> b) { return b.size() >= 6 && le16(b, 4) < 1000; }

// An archive with no member is its end record alone, all counts and offsets zero, where a packet
// from node 19280 to node 1541 has its year.
bool zip_empty(std::span<const uint8_t> b) {
  return b.size() >= 20 && std::all_of(b.begin() + 4, b.begin() + 20, [](uint8_t x) { return x == 0; });
}

// "-lh?-" or "-lz?-" at offset 2, after the header's size and checksum bytes.
bool lha_method(std::span<const uint8_t> b) {
  return b.size() >= 7 && b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') && b[6] == '-';
}

// A packet's type word, 2 at offset 18. An ARJ or ARC header has there the high half of a DOS
// date (0x0002 would be a day of month 0 in 1980) or of a size of 128 KiB and more: where a file
// reads both ways, it is a packet.
bool packet_type(std::span<const uint8_t> b) { return b.size() >= 20 && le16(b, 18) == 2; }

// Two bytes of magic are weak (a packet from node 60000 has them), but the main header carries
// its own CRC: a size of at most 2600 bytes, the header, its CRC-32. A packet from node 60000 to
// node 50 whose FSC-0039 ProdData holds the CRC of bytes 4 to 53 passes that too.
bool arj_header(std::span<const uint8_t> b) {
  if (b.size() < 4 || packet_type(b)) return false;
  const uint16_t size = le16(b, 2);
  if (size == 0 || size > 2600 || b.size() < 4u + size + 4u) return false;
  const uint32_t stored = static_cast<uint32_t>(b[4 + size]) | static_cast<uint32_t>(b[5 + size]) << 8 |
                          static_cast<uint32_t>(b[6 + size]) << 16 | static_cast<uint32_t>(b[7 + size]) << 24;
  return lzma_crc32(b.data() + 4, size, 0) == stored;
}

// One byte of magic is weaker still: a method of 1 to 11, then a name of printable bytes ended by
// a NUL within its 13. A packet from node 26 + 256 * method could pass that.
bool arc_header(std::span<const uint8_t> b) {
  if (b.size() < 20 || b[1] < 1 || b[1] > 11 || packet_type(b)) return false;
  size_t length = 0;
  while (length < 13 && b[2 + length] != 0) {
    if (b[2 + length] < 0x21 || b[2 + length] > 0x7E) return false;
    ++length;
  }
  return length > 0 && length < 13;
}

struct Signature {
  ArchiveFormat format;
  std::string_view magic;  // at offset 0; may be empty when the check says it all
  bool (*check)(std::span<const uint8_t>);
};

using namespace std::string_view_literals;

const std::array<Signature, 8> SIGNATURES{{
    {ArchiveFormat::zip, "PK\x03\x04"sv, zip_version},  // a local file header
    {ArchiveFormat::zip, "PK\x05\x06"sv, zip_empty},  // an empty archive: its end record only
    {ArchiveFormat::sevenzip, "7z\xBC\xAF\x27\x1C"sv, nullptr},
    {ArchiveFormat::rar5, "Rar!\x1A\x07\x01\x00"sv, nullptr},
    {ArchiveFormat::rar4, "Rar!\x1A\x07\x00"sv, nullptr},
    {ArchiveFormat::lha, ""sv, lha_method},
    {ArchiveFormat::arj, "\x60\xEA"sv, arj_header},
    {ArchiveFormat::arc, "\x1A"sv, arc_header},
}};

}  // namespace

const ArchiveFormatInfo& archive_format_info(ArchiveFormat format) {
  return *std::find_if(FORMATS.begin(), FORMATS.end(),
                       [format](const ArchiveFormatInfo& info) { return info.format == format; });
}

std::optional<ArchiveFormat> detect_archive(std::span<const uint8_t> head) {
  for (const Signature& s : SIGNATURES) {
    if (head.size() < s.magic.size()) continue;
    if (!std::equal(s.magic.begin(), s.magic.end(), head.begin(),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; }))
      continue;
    if (s.check && !s.check(head)) continue;
    return s.format;
  }
  return std::nullopt;
}

}  // namespace vornex
