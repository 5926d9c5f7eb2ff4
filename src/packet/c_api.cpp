// The C interface of <vornex/vornex.h>: the decoder's events turned into C structs and callbacks.
#include "vornex.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "byte_reader.h"
#include "packet_decoder.h"

using namespace vornex;

// The C enums are the C++ ones by value, so a cast is the whole conversion.
static_assert(VORNEX_GO_ON == static_cast<int>(Verdict::go_on) && VORNEX_END_RUN == static_cast<int>(Verdict::end_run));
static_assert(VORNEX_STONEAGE == static_cast<int>(Variant::stoneage));
static_assert(VORNEX_FIELD_SUBJECT == static_cast<int>(StringField::subject));
static_assert(VORNEX_STRING_WRONG_LENGTH == static_cast<int>(StringProblem::wrong_length));
static_assert(VORNEX_END_NOT_A_PACKET == static_cast<int>(Ending::not_a_packet));

namespace {

class CallbackSource final : public ByteSource {
 public:
  CallbackSource(vornex_read_fn read_fn, void* context) : read_(read_fn), context_(context) {}
  long read(uint8_t* into, size_t size) override {
    long n = read_(context_, into, size);
    if (n >= 0) return std::min(n, static_cast<long>(size));
    error_ = n == -1L || n < -4095L ? EIO : static_cast<int>(-n);
    return -1;
  }
  int error() const override { return error_; }

 private:
  vornex_read_fn read_;
  void* context_;
  int error_ = 0;
};

vornex_bytes bytes_of(std::string_view s) { return {s.data(), s.size()}; }

vornex_address address_of(const Address& a) { return {a.zone, a.net, a.node, a.point, bytes_of(a.domain)}; }

// Forwards each event to its callback, if the caller gave one.
class CallbackConsumer final : public PacketConsumer {
 public:
  CallbackConsumer(const vornex_callbacks& callbacks, void* context) : c_(callbacks), context_(context) {}

  Verdict on_header(const HeaderEvent& e) override {
    if (c_.on_header == nullptr) return Verdict::go_on;
    const PacketInfo& i = e.info;
    vornex_header_event h{e.offset,
                          e.raw.bytes,
                          static_cast<vornex_variant>(i.variant),
                          address_of(i.orig),
                          address_of(i.dest),
                          i.product_code,
                          i.revision,
                          bytes_of(i.password),
                          i.capability_word,
                          i.capability_valid,
                          i.year,
                          i.month,
                          i.day,
                          i.hour,
                          i.minute,
                          i.second,
                          i.baud};
    return verdict(c_.on_header(context_, &h));
  }
  Verdict on_message_start(const MessageStartEvent& e) override {
    if (c_.on_message_start == nullptr) return Verdict::go_on;
    vornex_message_start_event s{e.offset, e.index};
    return verdict(c_.on_message_start(context_, &s));
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    if (c_.on_message_header == nullptr) return Verdict::go_on;
    vornex_message_header_event m{e.offset,   e.index,     e.orig_node, e.dest_node,           e.orig_net,
                                  e.dest_net, e.attribute, e.cost,      bytes_of(e.lookahead)};
    return verdict(c_.on_message_header(context_, &m));
  }
  Verdict on_string(const StringFieldEvent& e) override {
    if (c_.on_string == nullptr) return Verdict::go_on;
    vornex_string_event s{e.offset,          static_cast<vornex_string_field>(e.field),
                          bytes_of(e.bytes), e.accepted ? 1 : 0,
                          static_cast<vornex_string_problem>(e.problem), e.next_offset,
                          bytes_of(e.raw)};
    return verdict(c_.on_string(context_, &s));
  }
  Verdict on_text(const TextChunkEvent& e) override {
    if (c_.on_text == nullptr) return Verdict::go_on;
    vornex_text_event t{e.offset, e.index, bytes_of(e.bytes), e.last ? 1 : 0, e.terminated ? 1 : 0, e.skipped ? 1 : 0};
    return verdict(c_.on_text(context_, &t));
  }
  Verdict on_resync(const ResyncEvent& e) override {
    if (c_.on_resync == nullptr) return Verdict::go_on;
    vornex_resync_event r{e.offset, e.word};
    return verdict(c_.on_resync(context_, &r));
  }
  void on_trailer(const TrailerEvent& e) override {
    if (c_.on_trailer == nullptr) return;
    vornex_trailer_event t{e.offset, e.length, e.padding_only ? 1 : 0};
    c_.on_trailer(context_, &t);
  }
  void on_end(const PacketEndEvent& e) override {
    if (c_.on_end == nullptr) return;
    vornex_end_event end{e.offset, static_cast<vornex_ending>(e.how), e.messages, e.next_offset, e.error};
    c_.on_end(context_, &end);
  }

 private:
  // A value outside the enum, which C lets a callback return, goes on.
  static Verdict verdict(vornex_verdict v) {
    int raw = static_cast<int>(v);
    return raw >= VORNEX_GO_ON && raw <= VORNEX_END_RUN ? static_cast<Verdict>(raw) : Verdict::go_on;
  }

  const vornex_callbacks& c_;
  void* context_;
};

}  // namespace

struct vornex_reader {
  vornex_reader(std::unique_ptr<ByteSource> s, size_t capacity)
      : source(std::move(s)),
        reader(*source, capacity == 0 ? ByteReader::DEFAULT_CAPACITY : std::max(capacity, DECODER_MIN_CAPACITY)) {}
  std::unique_ptr<ByteSource> source;
  ByteReader reader;
};

namespace {

// No exception may cross into C: running out of memory is a NULL handle.
template <typename Source>
vornex_reader* make_reader(Source source, size_t capacity) noexcept {
  try {
    return new vornex_reader(std::make_unique<Source>(source), capacity);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

vornex_reader* vornex_reader_from_memory(const void* data, size_t size, size_t capacity) {
  return make_reader(MemorySource(data, size), capacity);
}

vornex_reader* vornex_reader_from_callback(vornex_read_fn read, void* context, size_t capacity) {
  return make_reader(CallbackSource(read, context), capacity);
}

void vornex_reader_free(vornex_reader* reader) { delete reader; }

uint64_t vornex_reader_offset(const vornex_reader* reader) { return reader->reader.offset(); }

vornex_ending vornex_decode_packet(vornex_reader* reader, const vornex_callbacks* callbacks, void* context,
                                   unsigned flags) {
  static const vornex_callbacks none{};
  CallbackConsumer consumer(callbacks != nullptr ? *callbacks : none, context);
  DecodeOptions options;
  options.scan_trailer = (flags & VORNEX_SCAN_TRAILER) != 0;
  return static_cast<vornex_ending>(decode_packet(reader->reader, consumer, options));
}

const char* vornex_ending_name(vornex_ending how) {
  static const char* const names[] = {"terminator", "unexpected end", "incomplete header",
                                      "no text",    "premature end",  "abandoned",
                                      "ended run",  "short file",     "not a packet"};
  int raw = static_cast<int>(how);
  return raw >= VORNEX_END_TERMINATOR && raw <= VORNEX_END_NOT_A_PACKET ? names[raw] : "unknown";
}

}  // extern "C"
