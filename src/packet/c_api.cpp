// The C interface of <vornex/vornex.h>: the reader handle, and the decoder's events, the text's
// lines and the checks' problems turned into C structs and callbacks.
#include "vornex.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "body_lines.h"
#include "byte_reader.h"
#include "consumer_tee.h"
#include "packet_decoder.h"
// The C interface is the whole library's face: the checks sit above the decoder they read.
#include "problems/packet_checks.h"

using namespace vornex;

// The C enums are the C++ ones by value, so a cast is the whole conversion.
static_assert(VORNEX_GO_ON == static_cast<int>(Verdict::go_on) && VORNEX_END_RUN == static_cast<int>(Verdict::end_run));
static_assert(VORNEX_STONEAGE == static_cast<int>(Variant::stoneage));
static_assert(VORNEX_FIELD_SUBJECT == static_cast<int>(StringField::subject));
static_assert(VORNEX_STRING_WRONG_LENGTH == static_cast<int>(StringProblem::wrong_length));
static_assert(VORNEX_END_NOT_A_PACKET == static_cast<int>(Ending::not_a_packet));
static_assert(VORNEX_LINE_TEXT == static_cast<int>(BodyLineKind::text) &&
              VORNEX_LINE_PATH == static_cast<int>(BodyLineKind::path));
static_assert(VORNEX_SEVERITY_ERROR == static_cast<int>(Severity::error) &&
              VORNEX_SEVERITY_WARNING == static_cast<int>(Severity::warning));

namespace {

// A reader's state between the calls that use it: a walk running on it, and a free asked for
// by one of the walk's callbacks, which waits for the walk to return.
struct ReaderLife {
  bool walking = false;
  bool freed = false;
};

class CallbackSource final : public ByteSource {
 public:
  CallbackSource(vornex_read_fn read_fn, void* context) : read_(read_fn), context_(context) {}
  // Once the reader is freed the callback's context may be gone: the source ends instead.
  void stop_when_freed(const ReaderLife& life) { life_ = &life; }
  long read(uint8_t* into, size_t size) override {
    if (life_ != nullptr && life_->freed) return 0;
    long n = read_(context_, into, size);
    if (n >= 0) return std::min(n, static_cast<long>(size));
    error_ = n == -1L || n < -4095L ? EIO : static_cast<int>(-n);
    return -1;
  }
  int error() const override { return error_; }

 private:
  vornex_read_fn read_;
  void* context_;
  const ReaderLife* life_ = nullptr;
  int error_ = 0;
};

vornex_bytes bytes_of(std::string_view s) { return {s.data(), s.size()}; }

vornex_address address_of(const Address& a) { return {a.zone, a.net, a.node, a.point, bytes_of(a.domain)}; }

// Forwards each event, line and problem to its callback, if the caller gave one. Calls nothing
// more once a callback has freed the reader, and answers end_run instead.
class CallbackConsumer final : public PacketConsumer, public ProblemSink {
 public:
  CallbackConsumer(const vornex_callbacks& callbacks, void* context, const ReaderLife& life)
      : c_(callbacks), context_(context), life_(life) {}

  Verdict on_header(const HeaderEvent& e) override {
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
    return settled(forward(c_.on_header, h));
  }
  Verdict on_message_start(const MessageStartEvent& e) override {
    message_ = e.index;
    return settled(forward(c_.on_message_start, vornex_message_start_event{e.offset, e.index}));
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    vornex_message_header_event m{e.offset,   e.index,     e.orig_node, e.dest_node,           e.orig_net,
                                  e.dest_net, e.attribute, e.cost,      bytes_of(e.lookahead)};
    return settled(forward(c_.on_message_header, m));
  }
  Verdict on_string(const StringFieldEvent& e) override {
    vornex_string_event s{e.offset,          static_cast<vornex_string_field>(e.field),
                          bytes_of(e.bytes), e.accepted ? 1 : 0,
                          static_cast<vornex_string_problem>(e.problem), e.next_offset,
                          bytes_of(e.raw)};
    return settled(forward(c_.on_string, s));
  }
  Verdict on_text(const TextChunkEvent& e) override {
    vornex_text_event t{e.offset, e.index, bytes_of(e.bytes), e.last ? 1 : 0, e.terminated ? 1 : 0, e.skipped ? 1 : 0};
    return settled(forward(c_.on_text, t));
  }
  Verdict on_resync(const ResyncEvent& e) override {
    return settled(forward(c_.on_resync, vornex_resync_event{e.offset, e.word}));
  }
  void on_trailer(const TrailerEvent& e) override {
    forward(c_.on_trailer, vornex_trailer_event{e.offset, e.length, e.padding_only ? 1 : 0});
  }
  void on_end(const PacketEndEvent& e) override {
    forward(c_.on_end, vornex_end_event{e.offset, static_cast<vornex_ending>(e.how), e.messages, e.next_offset, e.error});
  }

  void on_body_line(const BodyLine& line) override {
    forward(c_.on_line, vornex_line_event{line.offset, message_, line.number, static_cast<vornex_line_kind>(line.kind),
                                          bytes_of(line.bytes), bytes_of(line.name), bytes_of(line.value), line.part,
                                          line.more ? 1 : 0});
  }

  void on_problem(const Problem& problem) override {
    const CheckInfo& info = check_info(problem.code);
    text_.clear();
    describe_problem(problem, text_);
    forward(c_.on_problem, vornex_problem_event{problem.offset, problem.message, info.name,
                                                static_cast<vornex_severity>(info.severity), text_.c_str(),
                                                problem.cause.c_str()});
  }

 private:
  // Calls the caller's callback, if there is one and the reader was not freed; a value outside
  // the enum, which C lets a callback return, goes on.
  template <typename Event>
  Verdict forward(vornex_verdict (*callback)(void*, const Event*), const Event& event) const {
    if (callback == nullptr || life_.freed) return Verdict::go_on;
    int raw = static_cast<int>(callback(context_, &event));
    return raw >= VORNEX_GO_ON && raw <= VORNEX_END_RUN ? static_cast<Verdict>(raw) : Verdict::go_on;
  }
  template <typename Event>
  void forward(void (*callback)(void*, const Event*), const Event& event) const {
    if (callback != nullptr && !life_.freed) callback(context_, &event);
  }
  // Once a callback has freed the reader, the walk stops.
  Verdict settled(Verdict v) const { return life_.freed ? Verdict::end_run : v; }

  const vornex_callbacks& c_;
  void* context_;
  const ReaderLife& life_;
  uint64_t message_ = 0;
  std::string text_;
};

}  // namespace

struct vornex_reader {
  vornex_reader(std::unique_ptr<ByteSource> s, size_t capacity)
      : source(std::move(s)),
        reader(*source, capacity == 0 ? ByteReader::DEFAULT_CAPACITY : std::max(capacity, DECODER_MIN_CAPACITY)) {}
  std::unique_ptr<ByteSource> source;
  ByteReader reader;
  ReaderLife life;
};

namespace {

// No exception may cross into C: running out of memory is a NULL handle.
template <typename Source>
vornex_reader* make_reader(Source source, size_t capacity) noexcept {
  try {
    return new vornex_reader(std::make_unique<Source>(source), capacity);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

// Marks the reader as walking for as long as a decode runs, whatever way it leaves.
class Walking {
 public:
  explicit Walking(ReaderLife& life) : life_(life) { life_.walking = true; }
  ~Walking() { life_.walking = false; }
  Walking(const Walking&) = delete;
  Walking& operator=(const Walking&) = delete;

 private:
  ReaderLife& life_;
};

// The callbacks behind the stages they ask for: the checks before them, as the views have them,
// so an event's problems come before its own callback; the lines in front of both.
class Chain {
 public:
  Chain(const vornex_callbacks& c, CallbackConsumer& calls) : front_(&calls) {
    if (c.on_problem != nullptr) {
      checks_.emplace(calls);
      tee_.emplace(*checks_, calls);
      front_ = &*tee_;
    }
    // The checks read only kludge lines, which one scan for ^A finds.
    if (c.on_line != nullptr || checks_) {
      lines_.emplace(*front_, c.on_line == nullptr, Charset::cp437);
      front_ = &*lines_;
    }
  }

  // A new input for the stages: the checks name the type word of a header they reject.
  void begin(ByteReader& reader) {
    if (!lines_) return;
    size_t n = reader.peek(PACKET_HEADER_SIZE);
    uint16_t type = n >= 20 ? static_cast<uint16_t>(reader.data()[18] | reader.data()[19] << 8) : 0;
    InputKind kind = n < PACKET_HEADER_SIZE ? InputKind::short_file
                     : type != PACKET_TYPE_2  ? InputKind::not_a_packet
                                              : InputKind::packet;
    front_->on_input_begin({{}, {}, std::nullopt, kind, type, false});
  }
  PacketConsumer& front() { return *front_; }

 private:
  std::optional<PacketChecks> checks_;
  std::optional<ConsumerTee> tee_;
  std::optional<BodyLines> lines_;
  PacketConsumer* front_;
};

vornex_ending refuse(int error) {
  errno = error;
  return VORNEX_END_REFUSED;
}

}  // namespace

extern "C" {

vornex_reader* vornex_reader_from_memory(const void* data, size_t size, size_t capacity) {
  if (data == nullptr && size != 0) {
    errno = EINVAL;
    return nullptr;
  }
  return make_reader(MemorySource(data, size), capacity);
}

vornex_reader* vornex_reader_from_callback(vornex_read_fn read, void* context, size_t capacity) {
  if (read == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  vornex_reader* reader = make_reader(CallbackSource(read, context), capacity);
  if (reader != nullptr) static_cast<CallbackSource&>(*reader->source).stop_when_freed(reader->life);
  return reader;
}

void vornex_reader_free(vornex_reader* reader) {
  if (reader == nullptr) return;
  if (reader->life.walking) {
    reader->life.freed = true;  // the walk on the stack below still uses it
    return;
  }
  delete reader;
}

uint64_t vornex_reader_offset(const vornex_reader* reader) { return reader != nullptr ? reader->reader.offset() : 0; }

int vornex_reader_at_end(vornex_reader* reader) {
  if (reader == nullptr) return 1;
  if (reader->life.walking) return 0;
  return reader->reader.at_end() ? 1 : 0;
}

uint64_t vornex_reader_skip(vornex_reader* reader, uint64_t count) {
  if (reader == nullptr || reader->life.walking) return 0;
  uint64_t done = 0;
  while (done < count) {
    size_t n = reader->reader.peek(static_cast<size_t>(std::min<uint64_t>(count - done, ByteReader::DEFAULT_CAPACITY)));
    if (n == 0) break;
    reader->reader.advance(n);
    done += n;
  }
  return done;
}

int vornex_reader_error(const vornex_reader* reader) { return reader != nullptr ? reader->reader.error() : EINVAL; }

vornex_ending vornex_decode_packet(vornex_reader* reader, const vornex_callbacks* callbacks, void* context,
                                   unsigned flags) {
  if (reader == nullptr) return refuse(EINVAL);
  if (reader->life.walking) return refuse(EBUSY);
  static const vornex_callbacks none{};
  vornex_ending how;
  try {
    Walking walking(reader->life);
    const vornex_callbacks& c = callbacks != nullptr ? *callbacks : none;
    CallbackConsumer calls(c, context, reader->life);
    Chain chain(c, calls);
    chain.begin(reader->reader);
    DecodeOptions options;
    options.scan_trailer = (flags & VORNEX_SCAN_TRAILER) != 0;
    how = static_cast<vornex_ending>(decode_packet(reader->reader, chain.front(), options));
  } catch (const std::bad_alloc&) {
    how = refuse(ENOMEM);
  }
  if (reader->life.freed) {
    delete reader;
    return VORNEX_END_ENDED_RUN;
  }
  return how;
}

const char* vornex_ending_name(vornex_ending how) {
  static const char* const names[] = {"terminator", "unexpected end", "incomplete header",
                                      "no text",    "premature end",  "abandoned",
                                      "ended run",  "short file",     "not a packet"};
  if (how == VORNEX_END_REFUSED) return "refused";
  int raw = static_cast<int>(how);
  return raw >= VORNEX_END_TERMINATOR && raw <= VORNEX_END_NOT_A_PACKET ? names[raw] : "unknown";
}

}  // extern "C"
