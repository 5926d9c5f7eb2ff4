// Fuzz target: arbitrary bytes as a bundle, read as a file and as a pipe, members decoded or read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/bundle_reader.h"
#include "packet/packet_decoder.h"

namespace {

using namespace vornex;

class FuzzSource : public vornex::SeekableSource {
 public:
  FuzzSource(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  long read(uint8_t* into, size_t size) override {
    const size_t n = std::min({size, chunk_, size_ - at_});
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  int64_t seek(int64_t offset, int whence) override {
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(at_)
                                              : static_cast<int64_t>(size_);
    if (base + offset < 0 || base + offset > static_cast<int64_t>(size_)) return -1;
    at_ = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(at_);
  }

 private:
  const uint8_t* data_;
  size_t size_, chunk_;
  size_t at_ = 0;
};

// Decodes every other member as a packet; reads the rest in reads of varied size, some only in
// part. Checks the reader's own promises: the limits hold and a finished reader stays finished.
void read_bundle(vornex::BundleReader& reader, const vornex::BundleLimits& limits) {
  std::vector<uint8_t> buffer(4096);
  vornex::PacketConsumer walk_all;
  while (reader.next()) {
    const vornex::BundleMember& member = reader.member();
    if (member.index % 2 == 1) {
      vornex::ByteReader bytes(reader.data(), 4096);
      vornex::decode_packet(bytes, walk_all, {.scan_trailer = true});
    } else {
      const size_t step = 1 + member.index * 97 % buffer.size();
      const bool partly = member.index % 3 == 0;
      for (int reads = 0; !(partly && reads == 2); ++reads) {
        if (reader.data().read(buffer.data(), step) <= 0) break;
      }
    }
    if (member.bytes_read > limits.max_member_size || member.index > limits.max_members) std::abort();
  }
  if (reader.next()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vornex::BundleLimits limits;
  limits.max_member_size = 1 << 20;
  limits.max_unpacked = 4 << 20;
  limits.ratio_floor = 256 << 10;
  limits.max_members = 256;

  FuzzSource file(data, size, 1 << 16);
  vornex::BundleReader as_file(file, limits);
  read_bundle(as_file, limits);

  FuzzSource pipe(data, size, 3);
  vornex::BundleReader as_pipe(static_cast<vornex::ByteSource&>(pipe), limits);
  read_bundle(as_pipe, limits);
  return 0;
}
