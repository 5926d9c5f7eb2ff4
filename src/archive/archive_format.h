// The archive formats a bundle may come in, and how each is told by its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vornex {

enum class ArchiveFormat { zip, sevenzip, rar4, rar5, lha, arj, arc };

struct ArchiveFormatInfo {
  ArchiveFormat format;
  std::string_view name;  // as a report names it
  bool readable;          // false: libarchive has no reader (ARJ, ARC), an unsupported archive
  // The format keeps a large history window (7z, RAR): the unpacked-bytes cap bounds memory.
  bool large_dictionary;
};

const ArchiveFormatInfo& archive_format_info(ArchiveFormat format);

// detect_archive() needs at most this many bytes from the start of a file: ARJ's main header
// (at most 2600 bytes) and its CRC.
inline constexpr size_t ARCHIVE_SIGNATURE_BYTES = 2608;

// Tells an archive by its first bytes; nothing when they are none of the known signatures.
// Ask before the packet type is looked at: a ZIP whose first member is an empty deflated file has
// 2 at offset 18, where a packet keeps its type.
std::optional<ArchiveFormat> detect_archive(std::span<const uint8_t> head);

}  // namespace vornex
