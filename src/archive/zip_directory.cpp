// Reading a ZIP's end record and the file types its central directory records.
#include "archive/zip_directory.h"

#include <algorithm>
#include <cstring>

namespace vornex {

namespace {

constexpr size_t END_RECORD = 22;
constexpr size_t DIRECTORY_RECORD = 46;
constexpr uint8_t HOST_UNIX = 3;
constexpr uint32_t TYPE_MASK = 0170000, SYMBOLIC_LINK = 0120000;

// Little-endian; the caller makes sure at + bytes lies within b, and bytes is at most 4.
uint32_t le(std::span<const uint8_t> b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

bool signature(std::span<const uint8_t> b, size_t at, const char* magic) {
  return std::memcmp(b.data() + at, magic, 4) == 0;
}

}  // namespace

std::optional<ZipDirectory> find_zip_directory(std::span<const uint8_t> tail) {
  if (tail.size() < END_RECORD) return std::nullopt;
  // From the end back: the record whose comment runs exactly to the file's end.
  for (size_t at = tail.size() - END_RECORD + 1; at-- > 0;) {
    // In a 100-byte tail, a record at 68 with a 10-byte comment fits: 68 + 22 + 10 = 100.
    if (!signature(tail, at, "PK\x05\x06") || at + END_RECORD + le(tail, at + 20, 2) != tail.size()) continue;
    const uint32_t size = le(tail, at + 12, 4), offset = le(tail, at + 16, 4);
    if (size == 0xFFFFFFFF || offset == 0xFFFFFFFF) return std::nullopt;
    return ZipDirectory{offset, size};
  }
  return std::nullopt;
}

std::vector<uint64_t> zip_link_offsets(std::span<const uint8_t> directory) {
  std::vector<uint64_t> links;
  size_t at = 0;
  // A cut-off or foreign record ends the walk; links found before it are kept.
  while (at + DIRECTORY_RECORD <= directory.size() && signature(directory, at, "PK\x01\x02")) {
    // The external attributes' high half is the Unix mode: 0xA1FF0000 gives 0120777, whose type
    // bits are 0120000.
    const uint32_t mode = le(directory, at + 38, 4) >> 16;
    if (directory[at + 5] == HOST_UNIX && (mode & TYPE_MASK) == SYMBOLIC_LINK)
      links.push_back(le(directory, at + 42, 4));
    // Name, extra field and comment follow the fixed part; a length running past the end fails the
    // loop's bound.
    at += DIRECTORY_RECORD + le(directory, at + 28, 2) + le(directory, at + 30, 2) + le(directory, at + 32, 2);
  }
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace vornex
