// Fuzz target: the decoder alone over arbitrary bytes, through odd reads and buffer sizes and
// through the C interface, with a consumer that checks what every event claims against the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vornex/packet_decoder.h>
#include <vornex/vornex.h>

#include "decoder_event_log.h"

// Wrapped in do/while so that it stands as one statement after an unbraced if, as in the on_end
// switch. Unlike assert it stays active when NDEBUG is defined, and the abort is what makes the
// fuzzer record the input.
#define REQUIRE(cond)                                                             \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "decoder invariant broken: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

namespace {

using namespace vornex;

// Six 16-bit fields follow a message's type word: two nodes, two nets, attribute and cost.
// on_message_header reads them at f to f + 10, so the last one ends at f + 12.
constexpr size_t FIXED_PART = 12;
// What the message header's look ahead holds when the reader has room: the four strings' widths
// and a text chunk.
constexpr size_t LOOKAHEAD = 20 + 36 + 36 + 72 + TEXT_CHUNK_SIZE;

// Around the decoder's minimum, around what the look ahead needs, and the default.
constexpr size_t CAPACITIES[] = {DECODER_MIN_CAPACITY,     DECODER_MIN_CAPACITY + 1,     DECODER_MIN_CAPACITY + 3,
                                 FIXED_PART + LOOKAHEAD - 1, FIXED_PART + LOOKAHEAD,   FIXED_PART + LOOKAHEAD + 7,
                                 12289,                     ByteReader::DEFAULT_CAPACITY};

// The sizes successive source reads are cut to, in turn; 0 leaves a read as asked.
const std::vector<size_t> READ_SIZES[] = {{0}, {1}, {2}, {3}, {7}, {1, 13, 2}, {57, 1}, {58}, {59, 3},
                                          {4095}, {8191, 1}, {8192}, {8193}, {16383, 5}, {1, 65535}, {11, 8190}};

// Little-endian, so bytes 02 00 give 2. The casts to uint8_t stop a signed char from extending its
// sign into the high byte. Nothing here checks the range: callers must first know that at + 1 lies
// inside the input, mostly through CheckingConsumer::at().
uint16_t word_at(std::string_view in, uint64_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | static_cast<uint8_t>(in[at + 1]) << 8);
}

// The order matters: once at <= in.size() holds, in.size() - at cannot wrap, whereas at +
// bytes.size() could overflow on a wild offset. An empty view matches at any offset up to and
// including the end.
bool same_bytes(std::string_view in, uint64_t at, std::string_view bytes) {
  return at <= in.size() && bytes.size() <= in.size() - at && in.substr(at, bytes.size()) == bytes;
}

// Returns 0 only when the input is used up or nothing was asked for. The size list is held by
// reference, so it must outlive the source; READ_SIZES does.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::string_view bytes, const std::vector<size_t>& sizes) : bytes_(bytes), sizes_(sizes) {}
  long read(uint8_t* into, size_t size) override {
    // The list is cycled: {1, 13, 2} limits successive reads to 1, 13, 2, then 1 byte again.
    size_t cut = sizes_[turn_++ % sizes_.size()];
    // A cut of 0 is replaced by the size asked for; taken literally it would make the read return
    // nothing while input remains. Bounding by what is left keeps at_ from passing the end.
    size_t n = std::min({size, bytes_.size() - at_, cut == 0 ? size : cut});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string_view bytes_;
  const std::vector<size_t>& sizes_;
  size_t at_ = 0;
  size_t turn_ = 0;
};

// Logs every event and checks it against the input: offsets in order and inside the input, views
// equal to the bytes at their offset, the walk's rules, and each verdict's effect on what follows.
class CheckingConsumer final : public PacketConsumer {
 public:
  CheckingConsumer(EventLog& log, std::string_view input, size_t capacity, bool scan_trailer)
      : logger_(log), in_(input), capacity_(capacity), scan_trailer_(scan_trailer) {}

  // The one event that does not go through at(), which demands that an event has already been
  // answered. Since answered() counts this one, any walk that reports something else before the
  // header fails there.
  Verdict on_header(const HeaderEvent& e) override {
    REQUIRE(events_ == 0 && e.offset == 0 && in_.size() >= PACKET_HEADER_SIZE);
    REQUIRE(std::memcmp(e.raw.bytes, in_.data(), PACKET_HEADER_SIZE) == 0 && e.raw.packetType() == PACKET_TYPE_2);
    return answered(e.offset, logger_.on_header(e));
  }
  // Only compares the index with messages_ + 1 and leaves the count alone; on_message_header
  // raises it. A message cut off before its header event is therefore not counted, and expect_
  // stays at item so that the end may follow directly.
  Verdict on_message_start(const MessageStartEvent& e) override {
    at(e.offset, 2);
    REQUIRE(expect_ == Next::item && word_at(in_, e.offset) == 2 && e.index == messages_ + 1);
    start_ = e.offset;
    return answered(e.offset, logger_.on_message_start(e));
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    at(e.offset, 2 + FIXED_PART);
    REQUIRE(expect_ == Next::item && e.offset == start_ && e.index == ++messages_);
    const uint64_t f = e.offset + 2;
    REQUIRE(e.orig_node == word_at(in_, f) && e.dest_node == word_at(in_, f + 2) && e.orig_net == word_at(in_, f + 4) &&
            e.dest_net == word_at(in_, f + 6) && e.attribute == word_at(in_, f + 8) &&
            e.cost == static_cast<int16_t>(word_at(in_, f + 10)));
    const uint64_t ahead = f + FIXED_PART;
    // The look ahead is limited by the reader's buffer, by LOOKAHEAD and by the input. With a
    // capacity of FIXED_PART + LOOKAHEAD - 1 it is LOOKAHEAD - 1 bytes, if that many remain. The
    // subtraction from in_.size() cannot wrap, because at() has shown that the fixed part fits.
    REQUIRE(e.lookahead.size() == std::min<uint64_t>(std::min(capacity_, FIXED_PART + LOOKAHEAD) - FIXED_PART,
                                                     in_.size() - ahead));
    REQUIRE(same_bytes(in_, ahead, e.lookahead));
    expect_ = Next::date;
    field_at_ = ahead;
    return answered(e.offset, logger_.on_message_header(e));
  }
  Verdict on_string(const StringFieldEvent& e) override {
    at(e.offset, e.bytes.size());
    // Compares enumerators of two types by number, so Next must begin with the string fields in
    // StringField's order.
    REQUIRE(static_cast<int>(expect_) == static_cast<int>(e.field) && e.offset == field_at_);
    REQUIRE(same_bytes(in_, e.offset, e.bytes) && std::memchr(e.bytes.data(), 0, e.bytes.size()) == nullptr);
    REQUIRE(e.bytes.size() < STRING_FIELD_WIDTH[static_cast<size_t>(e.field)]);
    // Counts the NUL: a 19-byte date at offset 100 puts the next field at 120. For a string cut by
    // the end of the input this is one past the end.
    REQUIRE(e.next_offset == e.offset + e.bytes.size() + 1);
    const bool nul_follows = e.offset + e.bytes.size() < in_.size() && in_[e.offset + e.bytes.size()] == 0;
    if (e.field == StringField::date) {
      REQUIRE(e.accepted == (e.bytes.size() == 19 && nul_follows));
    } else {
      REQUIRE(e.accepted == nul_follows);
    }
    REQUIRE(e.accepted == (e.problem == StringProblem::none));
    // Steps date, to, from, subject and then text. The chunk count and the skip flag are cleared
    // at each string, so both are fresh when the first text chunk arrives.
    expect_ = static_cast<Next>(static_cast<int>(expect_) + 1);
    field_at_ = e.next_offset;
    chunk_ = 0;
    skipping_ = false;
    return answered(e.offset, logger_.on_string(e));
  }
  Verdict on_text(const TextChunkEvent& e) override {
    at(e.offset, e.bytes.size());
    // Chunks are full except the last, so the offset follows from the index alone. Because last
    // means shorter than TEXT_CHUNK_SIZE, a terminated text that fills its chunks exactly ends
    // with an extra, empty one.
    REQUIRE(expect_ == Next::text && e.index == chunk_++ && e.offset == field_at_ + e.index * TEXT_CHUNK_SIZE);
    REQUIRE(same_bytes(in_, e.offset, e.bytes) && std::memchr(e.bytes.data(), 0, e.bytes.size()) == nullptr);
    REQUIRE(e.bytes.size() <= TEXT_CHUNK_SIZE && e.last == (e.bytes.size() < TEXT_CHUNK_SIZE));
    const bool nul_follows = e.offset + e.bytes.size() < in_.size() && in_[e.offset + e.bytes.size()] == 0;
    REQUIRE(e.terminated == (e.last && nul_follows));
    REQUIRE(e.skipped == skipping_);
    if (e.last) expect_ = Next::item;
    Verdict v = answered(e.offset, logger_.on_text(e));
    // Set after the check above, so a skip_text verdict shows from the following chunk on. It then
    // holds until the next message's strings clear it.
    skipping_ = skipping_ || v == Verdict::skip_text;
    return v;
  }
  Verdict on_resync(const ResyncEvent& e) override {
    at(e.offset, 2);
    REQUIRE(expect_ == Next::item && e.word == word_at(in_, e.offset) && e.word != 0 && e.word != 2);
    return answered(e.offset, logger_.on_resync(e));
  }
  void on_trailer(const TrailerEvent& e) override {
    // Saved before at() overwrites last_offset_ with the trailer's own offset. The end event names
    // the terminator, which lies two bytes earlier and would otherwise seem to go backwards.
    const uint64_t before = last_offset_;
    at(e.offset, e.length);
    REQUIRE(scan_trailer_ && !trailer_ && e.length != 0 && e.offset + e.length == in_.size());
    REQUIRE(e.offset >= 2 && word_at(in_, e.offset - 2) == 0);
    item_offset_ = before;
    std::string_view rest = in_.substr(e.offset);
    // The explicit length 2 is needed: the literal starts with a NUL, so a view built without it
    // would be empty and every byte would count as something other than padding.
    REQUIRE(e.padding_only == (rest.find_first_not_of(std::string_view("\0\x1a", 2)) == std::string_view::npos));
    trailer_ = true;
    logger_.on_trailer(e);
  }
  void on_end(const PacketEndEvent& e) override {
    REQUIRE(!ended_ && e.error == 0 && e.messages == messages_);
    // The end names the item the walk stopped at: for a terminator, before the trailer reported.
    REQUIRE(e.offset >= (trailer_ ? item_offset_ : last_offset_));
    // A string or a last text cut by the end leaves the walk one byte past it, but the end
    // event never points past the input.
    REQUIRE(e.offset <= in_.size() && e.next_offset <= in_.size() && e.offset <= e.next_offset);
    // A verdict that stops the walk fixes both the ending and its offset, which must be that of
    // the event so answered.
    if (stop_) {
      REQUIRE(e.how == *stop_ && e.offset == stop_at_);
    } else {
      REQUIRE(e.how != Ending::abandoned && e.how != Ending::ended_run);
    }
    REQUIRE((e.how == Ending::short_file) == (in_.size() < PACKET_HEADER_SIZE));
    REQUIRE((e.how == Ending::not_a_packet) == (in_.size() >= PACKET_HEADER_SIZE && word_at(in_, 18) != PACKET_TYPE_2));
    switch (e.how) {
      case Ending::terminator:
        REQUIRE(expect_ == Next::item && word_at(in_, e.offset) == 0);
        // With a terminator at 100 in a 110-byte input, scanning leaves the walk at 110 after an
        // 8-byte trailer at 102; without scanning it stops at 102.
        REQUIRE(e.next_offset == (scan_trailer_ ? in_.size() : e.offset + 2));
        REQUIRE(trailer_ == (scan_trailer_ && e.offset + 2 < in_.size()));
        break;
      case Ending::unexpected_end: REQUIRE(expect_ == Next::item && e.offset + 2 > in_.size()); break;
      case Ending::no_text: REQUIRE(expect_ == Next::text && chunk_ == 0 && e.offset >= in_.size()); break;
      // Still expecting text after some chunk means that chunk was full, so the input ran out
      // exactly on a chunk boundary. A shorter final chunk has already moved expect_ on to item.
      case Ending::premature_end: REQUIRE(expect_ == Next::text && chunk_ != 0 && e.offset == in_.size()); break;
      default: break;
    }
    ended_ = true;
    how_ = e.how;
    next_offset_ = e.next_offset;
    logger_.on_end(e);
  }

  // After decode_packet(): exactly one end, and the reader where the walk left it.
  void finish(Ending returned, const ByteReader& reader) const {
    REQUIRE(ended_ && returned == how_);
    REQUIRE(reader.offset() == std::min<uint64_t>(next_offset_, in_.size()));
  }

 private:
  // The order is relied on twice: on_string casts between this and StringField, and adds one to
  // reach the next state, so text must come right after subject.
  enum class Next { date, to, from, subject, text, item };

  // Every event comes after the last and, but for the end, lies inside the input.
  void at(uint64_t offset, uint64_t length) {
    REQUIRE(!ended_ && !stop_ && events_ > 0);
    // Equal offsets are allowed because a message's start and header events share one.
    REQUIRE(offset >= last_offset_ && offset <= in_.size() && length <= in_.size() - offset);
    last_offset_ = offset;
  }
  Verdict answered(uint64_t offset, Verdict v) {
    ++events_;
    if (v == Verdict::abandon_packet) stop_ = Ending::abandoned;
    if (v == Verdict::end_run) stop_ = Ending::ended_run;
    // Overwritten by each answered event, yet it ends up as the stopping one's offset, since at()
    // rejects whatever follows a stop.
    stop_at_ = offset;
    return v;
  }

  LoggingConsumer logger_;
  std::string_view in_;
  size_t capacity_;
  bool scan_trailer_;
  size_t events_ = 0;
  uint64_t last_offset_ = 0;
  uint64_t messages_ = 0;
  uint64_t start_ = 0;
  uint64_t field_at_ = 0;
  uint64_t chunk_ = 0;
  bool skipping_ = false;
  Next expect_ = Next::item;
  std::optional<Ending> stop_;
  uint64_t stop_at_ = 0;
  bool trailer_ = false;
  uint64_t item_offset_ = 0;  // the last offset before the trailer's
  bool ended_ = false;
  Ending how_ = Ending::terminator;
  uint64_t next_offset_ = 0;
};

std::string decode_checked(std::string_view packet, ByteSource& source, size_t capacity, bool scan_trailer,
                           const std::vector<uint8_t>& script) {
  EventLog log{{}, script};
  CheckingConsumer consumer(log, packet, capacity, scan_trailer);
  ByteReader reader(source, capacity);
  DecodeOptions options;
  options.scan_trailer = scan_trailer;
  // The decode runs as an argument, before finish() starts, and the reader is passed by reference,
  // so finish() sees the offset the walk left.
  consumer.finish(decode_packet(reader, consumer, options), reader);
  return log.text();
}

// The C interface's views are checked against the input too; the rest by comparing the log.
struct CRun {
  EventLog log;
  std::string_view input;
  ChunkedSource* source;
};

vornex_verdict c_on_string(void* context, const vornex_string_event* e) {
  CRun& run = *static_cast<CRun*>(context);
  REQUIRE(same_bytes(run.input, e->offset, {e->bytes.data, e->bytes.size}));
  REQUIRE(same_bytes(run.input, e->offset, {e->raw.data, e->raw.size}) && e->raw.size >= e->bytes.size);
  return c_logging::on_string(&run.log, e);
}
vornex_verdict c_on_text(void* context, const vornex_text_event* e) {
  CRun& run = *static_cast<CRun*>(context);
  REQUIRE(same_bytes(run.input, e->offset, {e->bytes.data, e->bytes.size}));
  return c_logging::on_text(&run.log, e);
}
vornex_verdict c_on_header(void* context, const vornex_header_event* e) {
  CRun& run = *static_cast<CRun*>(context);
  REQUIRE(std::memcmp(e->raw, run.input.data(), PACKET_HEADER_SIZE) == 0);
  return c_logging::on_header(&run.log, e);
}
// The lines and the checks run beside the events and change none of them.
void c_on_line(void* context, const vornex_line_event* e) {
  CRun& run = *static_cast<CRun*>(context);
  REQUIRE(same_bytes(run.input, e->offset, {e->bytes.data, e->bytes.size}));
}
void c_on_problem(void* context, const vornex_problem_event* e) {
  CRun& run = *static_cast<CRun*>(context);
  REQUIRE(e->offset <= run.input.size() && e->code[0] != 0 && e->text[0] != 0);
  REQUIRE(std::strchr(e->text, '\n') == nullptr);
}
// Shares the CRun with the event callbacks, so run and source must both live until decoding is
// over.
long c_read(void* context, unsigned char* into, size_t size) {
  return static_cast<CRun*>(context)->source->read(into, size);
}
// A lambda without captures converts to a plain C function pointer. It unwraps the CRun because
// the c_logging functions take the log itself as context.
#define C_FORWARD(name, type)                                                                      \
  [](void* context, const type* e) { return c_logging::name(&static_cast<CRun*>(context)->log, e); }

std::string decode_through_c(std::string_view packet, const std::vector<size_t>& reads, size_t capacity,
                             bool scan_trailer, const std::vector<uint8_t>& script) {
  ChunkedSource source(packet, reads);
  CRun run{{{}, script}, packet, &source};
  vornex_reader* reader = vornex_reader_from_callback(c_read, &run, capacity);
  REQUIRE(reader != nullptr);
  // Filled by position, so the entries must keep the order of the struct's fields.
  vornex_callbacks callbacks = {c_on_header,
                                C_FORWARD(on_message_start, vornex_message_start_event),
                                C_FORWARD(on_message_header, vornex_message_header_event),
                                c_on_string,
                                c_on_text,
                                C_FORWARD(on_resync, vornex_resync_event),
                                C_FORWARD(on_trailer, vornex_trailer_event),
                                C_FORWARD(on_end, vornex_end_event),
                                c_on_line,
                                c_on_problem};
  vornex_ending how = vornex_decode_packet(reader, &callbacks, &run, scan_trailer ? VORNEX_SCAN_TRAILER : 0);
  // The returned ending must agree with the last logged event. The space after the number keeps a
  // returned 1 from matching a logged 12.
  REQUIRE(run.log.lines.back().find("end@") == 0 &&
          run.log.lines.back().find(" how " + std::to_string(how) + " ") != std::string::npos);
  vornex_reader_free(reader);
  return run.log.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: scan the trailer (bit 0), the capacity (bits 1-3), the read sizes (bits 4-7).
  // Byte 1: how many verdict bytes follow (0-3 are verdicts, any other value goes on); then the
  // packet.
  if (size < 2) return 0;
  const bool scan_trailer = (data[0] & 1) != 0;
  // Three bits and four bits cover the eight capacities and sixteen size lists exactly, so no
  // index is out of range. A first byte of 0xB5 scans the trailer, takes DECODER_MIN_CAPACITY + 3
  // and cuts reads to 8192.
  const size_t capacity = CAPACITIES[(data[0] >> 1) & 7];
  const std::vector<size_t>& reads = READ_SIZES[data[0] >> 4];
  // Clamped to what is there: a count of 200 in a 50-byte input gives 48 verdict bytes and an
  // empty packet.
  const size_t script_length = std::min<size_t>(data[1], size - 2);
  const std::vector<uint8_t> script(data + 2, data + 2 + script_length);
  const std::string_view packet(reinterpret_cast<const char*>(data + 2 + script_length), size - 2 - script_length);

  MemorySource whole(packet.data(), packet.size());
  // One decode from memory at the default capacity sets the expected log. The two that follow
  // replay the same verdicts with other reads and buffers, so any difference means that events
  // depend on how the bytes arrived.
  const std::string reference =
      decode_checked(packet, whole, ByteReader::DEFAULT_CAPACITY, scan_trailer, script);
  ChunkedSource chunked(packet, reads);
  REQUIRE(decode_checked(packet, chunked, capacity, scan_trailer, script) == reference);
  // The C interface raises a capacity below the minimum, so the smallest is asked for as 1.
  REQUIRE(decode_through_c(packet, reads, capacity == DECODER_MIN_CAPACITY ? 1 : capacity, scan_trailer, script) ==
          reference);
  return 0;
}
