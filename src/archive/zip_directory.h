// What only a ZIP's central directory says of its entries: which are symbolic links.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vornex {

// A ZIP read as a stream sees only the local headers, which carry no file type; a link's target
// would be read as a member's data. A file that seeks has its central directory read first.

// Bytes from a file's end that hold its end record: the record and the longest comment.
inline constexpr size_t ZIP_END_SEARCH = 22 + 0xFFFF;

struct ZipDirectory {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The central directory's place from the end record in `tail`, the last bytes of the file. Nothing
// when there is none, or only a ZIP64 one.
std::optional<ZipDirectory> find_zip_directory(std::span<const uint8_t> tail);

// The local header offsets of the entries the directory records as Unix symbolic links, sorted.
std::vector<uint64_t> zip_link_offsets(std::span<const uint8_t> directory);

}  // namespace vornex
