// What the view targets share: the input form, a run of a view into memory or a failing sink.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/byte_reader.h"
#include "packet/charset.h"
#include "packet/packet_decoder.h"
#include "packet/packet_header.h"
#include "platform/output_sink.h"

#define REQUIRE(cond)                                                                  \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "view invariant broken: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace vornex::view_fuzz {

// Byte 0 of an input: where the output goes (bit 0: /dev/full), whether the size is known
// (bit 1), a source that fails after the packet's bytes instead of ending (bit 2), the reader's
// capacity (bits 3-4), --raw for the JSON view (bit 5), the fallback charset (bits 6-7). Byte 1:
// how many bytes of path follow (the check target reads it as 0, with its own path); then the
// packet.
struct Input {
  bool full_sink = false;
  bool size_known = false;
  bool failing_source = false;
  size_t capacity = vornex::ByteReader::DEFAULT_CAPACITY;
  bool raw = false;
  vornex::Charset fallback = vornex::Charset::cp437;
  std::string path;
  std::string_view packet;
};

inline constexpr size_t CAPACITIES[] = {vornex::ByteReader::DEFAULT_CAPACITY, vornex::DECODER_MIN_CAPACITY,
                                        vornex::DECODER_MIN_CAPACITY + 57, 12289};
// The default, an 8-bit set whose table has gaps, one the common codecs disagree on, and UTF-8.
inline constexpr vornex::Charset FALLBACKS[] = {vornex::Charset::cp437, vornex::Charset::cp1251,
                                                vornex::Charset::cp10000, vornex::Charset::utf8};

inline std::optional<Input> parse_input(const uint8_t* data, size_t size, bool take_path) {
  if (size < 2) return std::nullopt;
  Input in;
  in.full_sink = (data[0] & 1) != 0;
  in.size_known = (data[0] & 2) != 0;
  in.failing_source = (data[0] & 4) != 0;
  in.capacity = CAPACITIES[(data[0] >> 3) & 3];
  in.raw = (data[0] & 0x20) != 0;
  in.fallback = FALLBACKS[data[0] >> 6];
  size_t path_length = take_path ? std::min<size_t>(data[1], size - 2) : 0;
  in.path.assign(reinterpret_cast<const char*>(data + 2), path_length);
  if (in.path.empty()) in.path = "FUZZ.PKT";
  in.packet = std::string_view(reinterpret_cast<const char*>(data + 2 + path_length), size - 2 - path_length);
  return in;
}

// The packet's bytes, then a read error where the file would end.
class FailingSource final : public vornex::ByteSource {
 public:
  explicit FailingSource(std::string_view bytes) : bytes_(bytes) {}
  long read(uint8_t* into, size_t size) override {
    if (at_ == bytes_.size()) return -1;
    size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  int error() const override { return EIO; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// One file descriptor in memory for the whole process, emptied before every run.
inline int empty_memory_fd() {
  static int fd = [] {
    int f = ::memfd_create("vornex-view-fuzz", 0);
    REQUIRE(f >= 0);
    return f;
  }();
  REQUIRE(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

inline int full_fd() {
  static int fd = ::open("/dev/full", O_WRONLY);
  REQUIRE(fd >= 0);
  return fd;
}

inline std::string contents_of(int fd) {
  off_t size = ::lseek(fd, 0, SEEK_END);
  std::string out(static_cast<size_t>(size), '\0');
  REQUIRE(::pread(fd, out.data(), out.size(), 0) == size);
  return out;
}

// What a decode came to, seen beside the view.
struct Decoded {
  vornex::PacketEndEvent end{};
  uint64_t message_starts = 0;
  uint64_t resync_steps = 0;
  std::optional<vornex::TrailerEvent> trailer;
};

// Passes every event on, keeping what Decoded holds.
class DecodeSpy final : public vornex::PacketConsumer {
 public:
  explicit DecodeSpy(vornex::PacketConsumer& inner) : inner_(inner) {}
  vornex::Verdict on_header(const vornex::HeaderEvent& e) override { return inner_.on_header(e); }
  vornex::Verdict on_message_start(const vornex::MessageStartEvent& e) override {
    ++seen.message_starts;
    return inner_.on_message_start(e);
  }
  vornex::Verdict on_message_header(const vornex::MessageHeaderEvent& e) override {
    return inner_.on_message_header(e);
  }
  vornex::Verdict on_string(const vornex::StringFieldEvent& e) override { return inner_.on_string(e); }
  vornex::Verdict on_text(const vornex::TextChunkEvent& e) override { return inner_.on_text(e); }
  vornex::Verdict on_resync(const vornex::ResyncEvent& e) override {
    ++seen.resync_steps;
    return inner_.on_resync(e);
  }
  void on_trailer(const vornex::TrailerEvent& e) override {
    seen.trailer = e;
    inner_.on_trailer(e);
  }
  void on_trailer_chunk(const vornex::TrailerChunkEvent& e) override { inner_.on_trailer_chunk(e); }
  void on_bytes(const vornex::BytesEvent& e) override { inner_.on_bytes(e); }
  void on_end(const vornex::PacketEndEvent& e) override {
    seen.end = e;
    inner_.on_end(e);
  }
  Decoded seen;

 private:
  vornex::PacketConsumer& inner_;
};

// Decodes the packet as the views' driver does: `begin(reader, head_length)` announces the file.
template <class Begin>
Decoded decode_file(vornex::PacketConsumer& consumer, const Input& in, Begin begin) {
  vornex::MemorySource plain(in.packet.data(), in.packet.size());
  FailingSource failing(in.packet);
  vornex::ByteSource& source = in.failing_source ? static_cast<vornex::ByteSource&>(failing) : plain;
  vornex::ByteReader reader(source, in.capacity);
  begin(reader);
  // The bytes the JSON view writes besides the walk's events; a view that wants none passes them over.
  vornex::DecodeOptions options;
  options.scan_trailer = true;
  options.foreign_bytes = true;
  DecodeSpy spy(consumer);
  vornex::decode_packet(reader, spy, options);
  return spy.seen;
}

// The lines of an output, each without its line feed; the output must end in one.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  REQUIRE(text.empty() || text.back() == '\n');
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

}  // namespace vornex::view_fuzz
