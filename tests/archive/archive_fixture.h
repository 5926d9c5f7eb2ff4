// Archives written in memory with libarchive's writer, and byte sources that behave like a file or a pipe.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/bundle_reader.h"

namespace vornex {

struct ArchiveEntrySpec {
  std::string name;
  std::string data;
  bool declare_size = true;  // false: ZIP writes sizes after the data (a data descriptor)
  bool directory = false;
  std::string link = {};  // a symbolic link's target: the entry is a link
};

enum class WriteFormat { zip, sevenzip };

inline std::string write_archive(WriteFormat format, const std::vector<ArchiveEntrySpec>& entries,
                                 const char* options = nullptr, const char* passphrase = nullptr) {
  std::string out;
  struct archive* a = archive_write_new();
  if (format == WriteFormat::zip)
    archive_write_set_format_zip(a);
  else
    archive_write_set_format_7zip(a);
  if (options) {
    EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK) << archive_error_string(a);
  }
  if (passphrase) archive_write_set_passphrase(a, passphrase);
  archive_write_set_bytes_per_block(a, 0);
  auto write_cb = [](struct archive*, void* into, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(into)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  EXPECT_EQ(archive_write_open2(a, &out, nullptr, write_cb, nullptr, nullptr), ARCHIVE_OK);
  for (const ArchiveEntrySpec& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : !e.link.empty() ? AE_IFLNK : AE_IFREG);
    if (!e.link.empty()) archive_entry_copy_symlink(entry, e.link.c_str());
    archive_entry_set_perm(entry, 0644);
    if (e.declare_size) archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return out;
}

// A file held in memory: reads in full blocks and seeks.
class StringSource : public vornex::SeekableSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  long read(uint8_t* into, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - std::min(at_, bytes_.size()));
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  int64_t seek(int64_t offset, int whence) override {
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(at_)
                                              : static_cast<int64_t>(bytes_.size());
    if (base + offset < 0) return -1;
    at_ = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(at_);
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// A pipe: no seek, short reads, and optionally a read error after some bytes.
class PipeSource : public vornex::ByteSource {
 public:
  explicit PipeSource(std::string bytes, size_t chunk = 7, size_t fail_after = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_after_(fail_after) {}
  long read(uint8_t* into, size_t size) override {
    if (at_ >= fail_after_) return -1;
    const size_t n = std::min({size, chunk_, bytes_.size() - at_, fail_after_ - at_});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  int error() const override { return at_ >= fail_after_ ? EIO : 0; }

 private:
  std::string bytes_;
  size_t chunk_, fail_after_;
  size_t at_ = 0;
};

// A member's whole data, read through its source in small steps; sets `failed` on a -1.
inline std::string drain(vornex::ByteSource& source, bool* failed = nullptr, size_t step = 1000) {
  std::string out;
  std::vector<uint8_t> buffer(step);
  for (;;) {
    const long n = source.read(buffer.data(), buffer.size());
    if (failed) *failed = n < 0;
    if (n <= 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
  }
}

// An LHA archive of level-0 headers with stored (-lh0-) members; libarchive writes no LHA.
inline std::string write_lha_stored(const std::vector<ArchiveEntrySpec>& entries) {
  auto crc16 = [](const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
      crc ^= c;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
    return crc;
  };
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> 8 * i & 0xFF));
  };
  std::string out;
  for (const ArchiveEntrySpec& e : entries) {
    std::string h = "-lh0-";
    le(h, static_cast<uint32_t>(e.data.size()), 4);  // packed
    le(h, static_cast<uint32_t>(e.data.size()), 4);  // original
    le(h, 0x5A8C6000, 4);                            // DOS time and date
    h += std::string("\x20\x00", 2);                 // attribute, level 0
    h.push_back(static_cast<char>(e.name.size()));
    h += e.name;
    le(h, crc16(e.data), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out.push_back(static_cast<char>(h.size()));
    out.push_back(static_cast<char>(sum & 0xFF));
    out += h + e.data;
  }
  out.push_back('\0');
  return out;
}

inline uint32_t crc32_of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? crc >> 1 ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// A RAR 2.x-4.x archive of stored members (method 0x30); libarchive writes no RAR.
inline std::string write_rar4_stored(const std::vector<ArchiveEntrySpec>& entries) {
  auto crc32 = crc32_of;
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> 8 * i & 0xFF));
  };
  // A block: its CRC16 (the low half of the CRC32 of all that follows it), type, flags, size, rest.
  auto block = [&](uint8_t type, uint16_t flags, const std::string& rest) {
    std::string body(1, static_cast<char>(type));
    le(body, flags, 2);
    le(body, static_cast<uint32_t>(7 + rest.size()), 2);
    body += rest;
    std::string out;
    le(out, crc32(body) & 0xFFFF, 2);
    return out + body;
  };
  std::string out("Rar!\x1A\x07\x00", 7);
  out += block(0x73, 0, std::string(6, '\0'));
  for (const ArchiveEntrySpec& e : entries) {
    std::string rest;
    le(rest, static_cast<uint32_t>(e.data.size()), 4);  // packed
    le(rest, static_cast<uint32_t>(e.data.size()), 4);  // unpacked
    rest.push_back(3);                                  // host: Unix
    le(rest, crc32(e.data), 4);
    le(rest, 0x5A8C6000, 4);             // DOS time and date
    rest += std::string("\x14\x30", 2);  // version 2.0, stored
    le(rest, static_cast<uint32_t>(e.name.size()), 2);
    le(rest, 0100644, 4);
    rest += e.name;
    out += block(0x74, 0x8000, rest) + e.data;  // 0x8000: data follows the header
  }
  return out + block(0x7B, 0x4000, "");
}

// A RAR5 archive of stored members, names in UTF-8 as the format has them.
inline std::string write_rar5_stored(const std::vector<ArchiveEntrySpec>& entries) {
  auto vint = [](std::string& out, uint64_t v) {
    do {
      out.push_back(static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
      v >>= 7;
    } while (v != 0);
  };
  auto le32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> 8 * i & 0xFF));
  };
  // A header: CRC32 of what follows it, its size as a vint, then type and the rest.
  auto header = [&](uint64_t type, const std::string& rest) {
    std::string body;
    vint(body, type);
    body += rest;
    std::string sized;
    vint(sized, body.size());
    sized += body;
    std::string out;
    le32(out, crc32_of(sized));
    return out + sized;
  };
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  out += header(1, std::string(2, '\0'));  // main: no header flags, no archive flags
  for (const ArchiveEntrySpec& e : entries) {
    std::string rest;
    vint(rest, 0x0002);  // a data area follows
    vint(rest, e.data.size());
    vint(rest, 0x0004);  // the data's CRC32 is given
    vint(rest, e.data.size());
    vint(rest, 0100644);  // a regular file's mode
    le32(rest, crc32_of(e.data));
    vint(rest, 0);  // version 0, not solid, stored, 128 KiB window
    vint(rest, 1);  // host: Unix
    vint(rest, e.name.size());
    rest += e.name;
    out += header(2, rest) + e.data;
  }
  return out + header(5, std::string(2, '\0'));
}

// An ARJ main header: magic, size, the header's fixed part and name, its CRC-32.
inline std::string arj_main_header() {
  // Its fixed part (first size 30, versions, host, flags, file type 2, times), then name and comment.
  std::string header("\x1E\x0B\x01\x02\x10\x00\x02", 7);
  header += std::string(23, '\0');
  header += std::string("BUNDLE.ARJ\0\0", 12);
  std::string h("\x60\xEA", 2);
  h.push_back(static_cast<char>(header.size()));
  h.push_back('\0');
  h += header;
  const uint32_t crc = crc32_of(header);
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(crc >> 8 * i & 0xFF));
  return h + std::string(4, '\0');  // an empty extended header
}

// `count` empty files in one 7z: its header lists them all, and packs them in a few bytes each.
inline std::string sevenzip_of_empty_files(size_t count) {
  std::vector<ArchiveEntrySpec> entries;
  entries.reserve(count);
  char name[24];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%zx", i);
    entries.push_back({name, ""});
  }
  return write_archive(WriteFormat::sevenzip, entries);
}

inline void put_le32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> 8 * i & 0xFF);
}

// ZIP local headers: the first one's name, flags, method and sizes sit at fixed offsets.
constexpr size_t ZIP_FLAGS = 6, ZIP_METHOD = 8, ZIP_UNPACKED_SIZE = 22, ZIP_NAME = 30;

// ZIP local headers with their sizes before the data and no data descriptor, which libarchive's
// writer always adds; `method` is only what the header says: the data is stored as given.
inline std::string zip_sizes_before(const std::vector<ArchiveEntrySpec>& entries, uint16_t method = 0) {
  std::string out;
  for (const ArchiveEntrySpec& e : entries) {
    std::string h("PK\x03\x04\x14\x00\x00\x00", 8);
    h.push_back(static_cast<char>(method & 0xFF));
    h.push_back(static_cast<char>(method >> 8));
    h += std::string(4, '\0');  // time and date
    h += std::string(12, '\0');
    put_le32(h, 14, crc32_of(e.data));
    put_le32(h, 18, static_cast<uint32_t>(e.data.size()));
    put_le32(h, 22, static_cast<uint32_t>(e.data.size()));
    h.push_back(static_cast<char>(e.name.size()));
    h += std::string(3, '\0');  // the name's high byte, no extra field
    out += h + e.name + e.data;
  }
  // An end record that lists nothing: a stream reader stops at its signature.
  return out + std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

}  // namespace vornex
