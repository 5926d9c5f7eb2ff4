// A 7z archive's header read ahead of libarchive: how large it is, what it lists, what packs it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "packet/byte_reader.h"

namespace vornex {

// libarchive unpacks a 7z header whole and builds a table of every entry it lists before the
// first entry is handed out, so the bounds on a header must hold before libarchive opens it.

inline constexpr size_t SEVENZIP_START_HEADER_SIZE = 32;

// Where the start header says the header lies, from the start of the file.
struct SevenZipStart {
  uint64_t header_offset = 0;
  uint64_t header_size = 0;
};

// Nothing when the bytes are too few or the start header's CRC is wrong: libarchive says why.
std::optional<SevenZipStart> sevenzip_start(std::span<const uint8_t> head);

enum class SevenZipMethod { copy, lzma, lzma2, ppmd, other };

// A header packed into a stream of its own, which the real header follows once unpacked.
struct SevenZipEncodedHeader {
  uint64_t pack_offset = 0;  // from the start of the file
  uint64_t pack_size = 0;
  uint64_t unpack_size = 0;
  SevenZipMethod method = SevenZipMethod::other;  // of its one coder; other for a chain
  std::vector<uint8_t> properties;
};

// What the plain header lists.
struct SevenZipListing {
  uint64_t entries = 0;
  // The entries, 1 for the first, whose data a PPMd coder unpacks, in order.
  std::vector<uint64_t> ppmd_entries;
};

struct SevenZipDamaged {};

using SevenZipHeader = std::variant<SevenZipEncodedHeader, SevenZipListing, SevenZipDamaged>;

// Reads the header's bytes; `entry_limit` stops the listing early, its entries then over it.
SevenZipHeader read_sevenzip_header(std::span<const uint8_t> bytes, uint64_t entry_limit);

// Unpacks an encoded header packed with copy, LZMA or LZMA2 into exactly `header.unpack_size`
// bytes, the dictionary kept no larger than that, reading at most `header.pack_size` bytes from
// `packed`; nothing when they do not give them.
std::optional<std::vector<uint8_t>> unpack_sevenzip_header(const SevenZipEncodedHeader& header, ByteSource& packed);

}  // namespace vornex
