// Reading a 7z header's structure (streams, folders, coders, the file list's size) and unpacking
// an encoded header through liblzma.
#include "archive/sevenzip_header.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

namespace vornex {

namespace {

// The header's property IDs.
enum : uint8_t {
  // Also the value byte() returns after a failure, so meeting END proves nothing until ok() is
  // checked as well.
  END = 0x00,
  HEADER = 0x01,
  ARCHIVE_PROPERTIES = 0x02,
  ADDITIONAL_STREAMS_INFO = 0x03,
  MAIN_STREAMS_INFO = 0x04,
  FILES_INFO = 0x05,
  PACK_INFO = 0x06,
  UNPACK_INFO = 0x07,
  SUBSTREAMS_INFO = 0x08,
  SIZE = 0x09,
  CRC = 0x0A,
  FOLDER = 0x0B,
  CODERS_UNPACK_SIZE = 0x0C,
  NUM_UNPACK_STREAM = 0x0D,
  EMPTY_STREAM = 0x0E,
  ENCODED_HEADER = 0x17,
};

// More than any writer uses; the bound keeps a folder's loops short.
constexpr uint64_t MAX_CODERS = 64;
// Applies to a coder's inputs and outputs separately, so a folder's sums stay at or below 64 * 64
// = 4096.
constexpr uint64_t MAX_CODER_STREAMS = 64;

// Only the first size bytes of id count; the rest is padding.
struct MethodId {
  std::array<uint8_t, 3> id;
  size_t size;
  SevenZipMethod method;
};

constexpr std::array<MethodId, 4> METHODS{{
    {{0x00, 0, 0}, 1, SevenZipMethod::copy},
    {{0x03, 0x01, 0x01}, 3, SevenZipMethod::lzma},
    {{0x21, 0, 0}, 1, SevenZipMethod::lzma2},
    {{0x03, 0x04, 0x01}, 3, SevenZipMethod::ppmd},
}};

SevenZipMethod method_of(std::span<const uint8_t> id) {
  for (const MethodId& m : METHODS) {
    // Lengths are compared first, so a two-byte ID 21 00 does not pass for the one-byte 21.
    if (id.size() == m.size && std::equal(id.begin(), id.end(), m.id.begin())) return m.method;
  }
  return SevenZipMethod::other;
}

// Little-endian value of at most 8 bytes. Nothing is checked here: the caller makes sure that at +
// bytes lies inside b.
uint64_t le(std::span<const uint8_t> b, size_t at, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}

// The header's bytes with bounds checked: a read past the end or a wrong ID sets it failed, and
// every later read gives zeros, so a loop over a declared count ends with the bytes.
class HeaderBytes {
 public:
  explicit HeaderBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Moving to the end is what makes a failure last: every later byte() runs out again, and ok_ is
  // never set back.
  void fail() {
    ok_ = false;
    at_ = bytes_.size();
  }

  uint8_t byte() {
    if (at_ >= bytes_.size()) {
      fail();
      return 0;
    }
    return bytes_[at_++];
  }
  // The format's number: the first byte's leading one bits count the little-endian bytes after it.
  uint64_t number() {
    // For 81 02 the top bit of 81 announces one more byte, giving 2; the next bit is clear, so the
    // remaining low bits (1) go above it: 0x102, or 258. A first byte of FF is followed by all
    // eight bytes.
    const uint8_t first = byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
      value |= static_cast<uint64_t>(byte()) << (8 * i);
      mask = static_cast<uint8_t>(mask >> 1);
    }
    return value;
  }
  std::span<const uint8_t> take(uint64_t count) {
    // Compared with what is left, since at_ + count could wrap for a huge declared count. at_
    // never passes the size, so the subtraction cannot.
    if (count > bytes_.size() - at_) {
      fail();
      return {};
    }
    std::span<const uint8_t> taken = bytes_.subspan(at_, static_cast<size_t>(count));
    at_ += static_cast<size_t>(count);
    return taken;
  }
  void expect(uint8_t id) {
    if (byte() != id) fail();
  }
  // Rounds up to whole bytes, 9 bits taking 2, without the overflow that count + 7 could have.
  std::span<const uint8_t> bits(uint64_t count) { return take(count / 8 + (count % 8 != 0)); }
  // A digest list of `count` items: which are defined, each defined one's CRC.
  std::vector<bool> digests(uint64_t count) {
    std::vector<bool> defined;
    uint64_t defined_count = count;
    // A zero byte means a bit vector follows; any other value means that all items are defined and
    // no vector is stored.
    if (byte() == 0) {
      std::span<const uint8_t> vector = bits(count);
      if (!ok()) return {};
      defined_count = 0;
      for (uint64_t i = 0; i < count; ++i) {
        defined.push_back(bit(vector, i));
        defined_count += defined.back();
      }
    }
    // Dividing what is left avoids overflow in 4 * defined_count, and it bounds count before the
    // list is filled below.
    if (defined_count > (bytes_.size() - at_) / 4) {
      fail();
      return {};
    }
    // The CRC values are stepped over; callers get only which items have one.
    take(4 * defined_count);
    if (defined.empty() && count <= bytes_.size()) defined.assign(static_cast<size_t>(count), true);
    return defined;
  }
  // Bits run from the most significant down: item 9 is mask 0x40 of byte 1. An item past the
  // vector reads as false, so an absent vector means none is set.
  static bool bit(std::span<const uint8_t> vector, uint64_t i) {
    return i / 8 < vector.size() && (vector[static_cast<size_t>(i / 8)] & (0x80 >> (i % 8))) != 0;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

struct Folder {
  SevenZipMethod method = SevenZipMethod::other;  // of its one coder; other for a chain
  std::vector<uint8_t> properties;
  bool ppmd = false;  // a PPMd coder anywhere in it
  uint64_t out_streams = 0;
  uint64_t unpack_size = 0;  // its largest stream
  bool crc = false;
  // Stays 1 when the header gives no counts, each folder then holding a single file.
  uint64_t unpack_streams = 1;  // the files it holds
};

struct Streams {
  uint64_t pack_position = 0;
  std::vector<uint64_t> pack_sizes;
  std::vector<Folder> folders;
};

void read_pack_info(HeaderBytes& h, Streams& s) {
  s.pack_position = h.number();
  const uint64_t count = h.number();
  uint8_t id = h.byte();
  if (id == SIZE) {
    // Grown item by item rather than reserved from count: each number takes at least one byte, so
    // the list cannot outgrow the header.
    for (uint64_t i = 0; i < count && h.ok(); ++i) s.pack_sizes.push_back(h.number());
    id = h.byte();
  }
  if (id == CRC) {
    h.digests(count);
    id = h.byte();
  }
  if (id != END) h.fail();
}

// Reads the coders, then the pairs that bind one coder's output to another's input, then the
// indices of the packed inputs. The indices are only stepped over; the counts decide how many
// there are.
Folder read_folder(HeaderBytes& h) {
  Folder f;
  const uint64_t coders = h.number();
  if (coders == 0 || coders > MAX_CODERS) h.fail();
  uint64_t in_streams = 0;
  for (uint64_t i = 0; i < coders && h.ok(); ++i) {
    const uint8_t flags = h.byte();
    if (flags & 0x80) h.fail();  // alternative methods: never written, read by no one
    // The low four bits of flags are the length of the method ID.
    const SevenZipMethod method = method_of(h.take(flags & 0x0F));
    uint64_t in = 1, out = 1;
    // Without this bit a coder has one input and one output, and no counts are stored.
    if (flags & 0x10) {
      in = h.number();
      out = h.number();
      if (in > MAX_CODER_STREAMS || out > MAX_CODER_STREAMS) h.fail();
    }
    std::span<const uint8_t> properties;
    if (flags & 0x20) properties = h.take(h.number());
    in_streams += in;
    f.out_streams += out;
    f.ppmd = f.ppmd || method == SevenZipMethod::ppmd;
    // A chain keeps method other, which unpack_sevenzip_header refuses; ppmd above is still noted
    // for every coder.
    if (coders == 1) {
      f.method = method;
      f.properties.assign(properties.begin(), properties.end());
    }
  }
  if (!h.ok() || f.out_streams == 0) {
    h.fail();
    return f;
  }
  // Every output but the folder's final one feeds an input. The check at the top keeps out_streams
  // from being 0 here, where the subtraction would wrap.
  const uint64_t bind_pairs = f.out_streams - 1;
  for (uint64_t i = 0; i < bind_pairs && h.ok(); ++i) {
    h.number();
    h.number();
  }
  if (in_streams < bind_pairs) {
    h.fail();
    return f;
  }
  // Inputs not fed by a coder come from packed streams. Seven inputs and four outputs make 3 pairs
  // and 4 packed streams, so four indices follow; a single packed stream has no index stored.
  const uint64_t packed = in_streams - bind_pairs;
  if (packed > 1) {
    for (uint64_t i = 0; i < packed && h.ok(); ++i) h.number();
  }
  return f;
}

void read_unpack_info(HeaderBytes& h, Streams& s) {
  h.expect(FOLDER);
  const uint64_t count = h.number();
  if (h.byte() != 0) h.fail();  // folders kept in another stream: written by no one
  for (uint64_t i = 0; i < count && h.ok(); ++i) s.folders.push_back(read_folder(h));
  h.expect(CODERS_UNPACK_SIZE);
  // Sizes come after all the folder definitions, one for each output in folder order, so
  // out_streams must be known by now.
  for (Folder& f : s.folders) {
    for (uint64_t i = 0; i < f.out_streams && h.ok(); ++i) f.unpack_size = std::max(f.unpack_size, h.number());
  }
  uint8_t id = h.byte();
  if (id == CRC) {
    const std::vector<bool> defined = h.digests(s.folders.size());
    for (size_t i = 0; i < s.folders.size() && i < defined.size(); ++i) s.folders[i].crc = defined[i];
    id = h.byte();
  }
  if (id != END) h.fail();
}

// Tells how the folders divide into files. It changes the folders read_unpack_info made, so it
// must come after it.
void read_substreams_info(HeaderBytes& h, Streams& s) {
  uint8_t id = h.byte();
  if (id == NUM_UNPACK_STREAM) {
    for (Folder& f : s.folders) f.unpack_streams = h.number();
    id = h.byte();
  }
  if (id == SIZE) {
    // A folder of n files stores n - 1 sizes, the last being what remains of the folder: three
    // files take two numbers, one file none.
    for (const Folder& f : s.folders) {
      for (uint64_t i = 1; i < f.unpack_streams && h.ok(); ++i) h.number();
    }
    id = h.byte();
  }
  if (id == CRC) {
    uint64_t unknown = 0;
    // A folder with one file and a CRC of its own has no digest repeated here; the files of all
    // other folders do.
    for (const Folder& f : s.folders) {
      if (f.unpack_streams != 1 || !f.crc) unknown = std::min<uint64_t>(unknown + f.unpack_streams, UINT32_MAX);
    }
    h.digests(unknown);
    id = h.byte();
  }
  if (id != END) h.fail();
}

// Each part may be absent, but the order is fixed: id holds the next unread tag, and one out of
// place reaches the END check and fails. The result may be half filled, so callers check ok().
Streams read_streams(HeaderBytes& h) {
  Streams s;
  uint8_t id = h.byte();
  if (id == PACK_INFO) {
    read_pack_info(h, s);
    id = h.byte();
  }
  if (id == UNPACK_INFO) {
    read_unpack_info(h, s);
    id = h.byte();
  }
  if (id == SUBSTREAMS_INFO) {
    read_substreams_info(h, s);
    id = h.byte();
  }
  if (id != END) h.fail();
  return s;
}

// The streams here describe the packed header itself, which must be a single folder. Its position
// counts from the end of the start header and is turned into an offset in the file.
SevenZipHeader read_encoded(HeaderBytes& h) {
  const Streams s = read_streams(h);
  if (!h.ok() || s.folders.size() != 1 || s.pack_sizes.empty() ||
      s.pack_position > UINT64_MAX - SEVENZIP_START_HEADER_SIZE)
    return SevenZipDamaged{};
  const Folder& f = s.folders.front();
  return SevenZipEncodedHeader{s.pack_position + SEVENZIP_START_HEADER_SIZE, s.pack_sizes.front(), f.unpack_size,
                               f.method, f.properties};
}

// The entries whose data a PPMd folder holds: the folders' files in order, entries without data
// (empty files, directories) passed over.
std::vector<uint64_t> ppmd_entries(const Streams& s, uint64_t entries, std::span<const uint8_t> empty) {
  // With folders of 2 LZMA files and 1 PPMd file, and four entries of which the second is empty,
  // entries 1 and 3 use up the first folder and entry 4 is found.
  std::vector<uint64_t> found;
  if (std::none_of(s.folders.begin(), s.folders.end(), [](const Folder& f) { return f.ppmd; })) return found;
  size_t folder = 0;
  uint64_t left = s.folders.empty() ? 0 : s.folders.front().unpack_streams;
  for (uint64_t i = 0; i < entries; ++i) {
    if (HeaderBytes::bit(empty, i)) continue;
    while (left == 0 && folder + 1 < s.folders.size()) left = s.folders[++folder].unpack_streams;
    // The folders have no files left, so later entries belong to none.
    if (left == 0) break;
    // Numbered from 1, as BundleMember::index is.
    if (s.folders[folder].ppmd) found.push_back(i + 1);
    --left;
  }
  return found;
}

SevenZipHeader read_plain(HeaderBytes& h, uint64_t entry_limit) {
  uint8_t id = h.byte();
  if (id == ARCHIVE_PROPERTIES) {
    while (h.ok() && h.byte() != END) h.take(h.number());
    id = h.byte();
  }
  if (id == ADDITIONAL_STREAMS_INFO) {
    // Parsed only to get past it; its streams are dropped.
    read_streams(h);
    id = h.byte();
  }
  Streams main;
  if (id == MAIN_STREAMS_INFO) {
    main = read_streams(h);
    id = h.byte();
  }
  SevenZipListing listing;
  if (id == FILES_INFO) {
    listing.entries = h.number();
    // Returns before the list is walked, with entries over the limit and ppmd_entries empty, so
    // the caller must compare entries itself.
    if (h.ok() && listing.entries > entry_limit) return listing;
    std::span<const uint8_t> empty;
    // Each property carries its length, so those not needed are stepped over whole.
    for (uint8_t property = h.byte(); h.ok() && property != END; property = h.byte()) {
      std::span<const uint8_t> value = h.take(h.number());
      if (property == EMPTY_STREAM) empty = value;
    }
    listing.ppmd_entries = ppmd_entries(main, listing.entries, empty);
    id = h.byte();
  }
  if (id != END || !h.ok()) return SevenZipDamaged{};
  return listing;
}

}  // namespace

std::optional<SevenZipStart> sevenzip_start(std::span<const uint8_t> head) {
  if (head.size() < SEVENZIP_START_HEADER_SIZE) return std::nullopt;
  // The CRC at byte 8 covers the 20 bytes from 12 on: the header's offset, its size and its own
  // CRC.
  if (lzma_crc32(head.data() + 12, 20, 0) != le(head, 8, 4)) return std::nullopt;
  const uint64_t offset = le(head, 12, 8);
  if (offset > UINT64_MAX - SEVENZIP_START_HEADER_SIZE) return std::nullopt;
  return SevenZipStart{offset + SEVENZIP_START_HEADER_SIZE, le(head, 20, 8)};
}

// An encoded header only tells where the real one lies and how it is packed; once unpacked, its
// bytes are again input for this function.
SevenZipHeader read_sevenzip_header(std::span<const uint8_t> bytes, uint64_t entry_limit) {
  HeaderBytes h(bytes);
  const uint8_t id = h.byte();
  if (id == ENCODED_HEADER) return read_encoded(h);
  if (id == HEADER) return read_plain(h, entry_limit);
  return SevenZipDamaged{};
}

// The output is allocated at the declared unpack_size before anything is read, so the caller must
// have bounded that size. Gives nothing unless the output is filled completely.
std::optional<std::vector<uint8_t>> unpack_sevenzip_header(const SevenZipEncodedHeader& header, ByteSource& packed) {
  std::vector<uint8_t> out(static_cast<size_t>(header.unpack_size));
  std::vector<uint8_t> in(1 << 14);
  uint64_t left = header.pack_size;
  // Reads no further than pack_size. An end or error sets left to 0, so every later call gives 0
  // too; the decoder relies on this, as liblzma does not accept LZMA_RUN again after LZMA_FINISH.
  auto refill = [&](size_t& available) {
    const long n = left == 0 ? 0 : packed.read(in.data(), static_cast<size_t>(std::min<uint64_t>(in.size(), left)));
    available = n > 0 ? static_cast<size_t>(n) : 0;
    left = n > 0 ? left - static_cast<uint64_t>(n) : 0;
  };

  if (header.method == SevenZipMethod::copy) {
    size_t filled = 0;
    while (filled < out.size()) {
      size_t available = 0;
      refill(available);
      if (available == 0) return std::nullopt;
      const size_t n = std::min(available, out.size() - filled);
      std::copy_n(in.begin(), n, out.begin() + static_cast<ptrdiff_t>(filled));
      filled += n;
    }
    return out;
  }
  if (header.method != SevenZipMethod::lzma && header.method != SevenZipMethod::lzma2) return std::nullopt;

  lzma_filter filters[2] = {{header.method == SevenZipMethod::lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  // liblzma allocates the options with malloc when given no allocator, hence the free below on
  // every path after this succeeds.
  if (lzma_properties_decode(&filters[0], nullptr, header.properties.data(), header.properties.size()) != LZMA_OK)
    return std::nullopt;
  // A 500,000-byte header declaring a 16 MiB dictionary gets 500,000 bytes; one of 300 bytes gets
  // liblzma's minimum of 4096.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // A window wider than what is unpacked holds nothing more; the declared one may be 4 GiB.
  options->dict_size = static_cast<uint32_t>(
      std::clamp<uint64_t>(header.unpack_size, LZMA_DICT_SIZE_MIN, std::max(options->dict_size, LZMA_DICT_SIZE_MIN)));
  lzma_stream stream = LZMA_STREAM_INIT;
  bool whole = false;
  if (lzma_raw_decoder(&stream, filters) == LZMA_OK) {
    stream.next_out = out.data();
    stream.avail_out = out.size();
    // The loop runs on the output still due, because a raw LZMA stream need not carry an end
    // marker. When input runs out early, LZMA_FINISH makes no progress and liblzma soon returns an
    // error, which ends the loop.
    while (stream.avail_out > 0) {
      if (stream.avail_in == 0) {
        size_t available = 0;
        refill(available);
        stream.next_in = in.data();
        stream.avail_in = available;
      }
      const lzma_ret status = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
      if (status != LZMA_OK) break;
    }
    // Judged by the output, not the status: LZMA_STREAM_END also leaves the loop by break, and is
    // a success if the buffer is full.
    whole = stream.avail_out == 0;
  }
  lzma_end(&stream);
  std::free(options);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace vornex
