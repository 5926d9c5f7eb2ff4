// The packet walk as events: header, messages with their strings and text chunks, resync, end.
#include "packet_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vornex {

namespace {

// Walks one packet from the reader's current offset and reports what it finds to the consumer as
// events. After the header, a loop reads one two-byte type word at a time, and each handler
// returns either an ending or nothing, which means carry on. All endings pass through end(), so
// on_end comes once and last. The position pos_ matches the reader's offset until the source runs
// out inside a string or text; it then stands past the end and further reads give nothing. Event
// views point into the reader's buffer, so bytes are consumed only after the consumer has seen
// them.
constexpr uint16_t MSG_TYPE_END = 0;
constexpr uint16_t MSG_TYPE_PACKED = 2;
constexpr size_t FIXED_PART = 12;
constexpr size_t DATE_LENGTH = 19;
// The fixed part and the look-ahead are peeked together, so their sum must stay at
// LOOKAHEAD_CAPACITY.
constexpr size_t LOOKAHEAD = LOOKAHEAD_CAPACITY - FIXED_PART;

// Low byte first, whatever the host's byte order: 02 00 gives 2.
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

size_t nul_or(const uint8_t* p, size_t n, size_t otherwise) {
  const void* nul = std::memchr(p, 0, n);
  return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : otherwise;
}

std::string_view view(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

class Walk {
 public:
  Walk(ByteReader& reader, PacketConsumer& consumer, const DecodeOptions& options)
      : reader_(reader), consumer_(consumer), options_(options), pos_(reader.offset()) {}

  Ending run() {
    const uint64_t start = pos_;
    size_t n = available(PACKET_HEADER_SIZE);
    if (n < PACKET_HEADER_SIZE) {
      std::string_view rest = view(bytes(), n);
      consume(n);
      return end(start, Ending::short_file, rest);
    }
    PacketHeader header;
    std::memcpy(header.bytes, reader_.data(), PACKET_HEADER_SIZE);
    // Nothing is consumed before this test, so the bytes handed over for a foreign file include
    // the ones just read as a header.
    if (header.packetType() != PACKET_TYPE_2) {
      if (options_.foreign_bytes) hand_over_rest();
      return end(start, Ending::not_a_packet);
    }
    consume(PACKET_HEADER_SIZE);
    if (std::optional<Ending> stop = stopped(consumer_.on_header({start, header, read_packet_info(header)}))) {
      return end(start, *stop);
    }
    // A turn that yields no ending has consumed at least one byte, so the loop comes to an end
    // with the source.
    for (;;) {
      std::optional<Ending> e = next_item();
      if (e) return *e;
    }
  }

 private:
  // The bytes at the walk's position; none once it lies past the end, where a string cut by
  // the end leaves it.
  size_t available(size_t wanted) { return pos_ == reader_.offset() ? reader_.peek(wanted) : 0; }
  const uint8_t* bytes() const { return reader_.data(); }
  void consume(size_t n) {
    reader_.advance(n);
    pos_ += n;
  }
  // May leave pos_ past the end. If the source ends at 105 and the target is 106, the reader stops
  // at 105 and pos_ becomes 106, so available() returns 0 from then on.
  void move_to(uint64_t target) {
    while (pos_ < target) {
      size_t n = available(static_cast<size_t>(std::min<uint64_t>(target - pos_, TEXT_CHUNK_SIZE)));
      if (n == 0) {
        pos_ = target;
        return;
      }
      consume(n);
    }
  }

  static std::optional<Ending> stopped(Verdict v) {
    if (v == Verdict::abandon_packet) return Ending::abandoned;
    if (v == Verdict::end_run) return Ending::ended_run;
    return std::nullopt;
  }

  // `rest`: the bytes the end cut short, still valid in the reader's buffer.
  Ending end(uint64_t at, Ending how, std::string_view rest = {}) {
    // A string or text cut by the end leaves the walk one byte past it; the ending itself lies
    // at the end, where a diagnostic can point.
    const uint64_t read = reader_.offset();
    PacketEndEvent event{std::min(at, read), how, messages_, std::min(pos_, read), reader_.error()};
    event.cut = cut_;
    // A cut text is placed at the ending itself, which is why text() passes 0 as its offset to
    // cut().
    event.cut_offset = cut_ == CutItem::text ? event.offset : cut_offset_;
    event.cut_bytes = rest;
    consumer_.on_end(event);
    return how;
  }

  // Every byte from the walk's position to the end of the source, in chunks; the position stays
  // at the end.
  void hand_over_rest() {
    for (size_t n; (n = available(TEXT_CHUNK_SIZE)) != 0; consume(n)) consumer_.on_bytes({pos_, view(bytes(), n)});
  }

  // The end of the source cut `item`, which starts at `offset`, unless an earlier item was cut.
  void cut(CutItem item, uint64_t offset) {
    // The first cut wins: after a cut "to" string, the walk goes on to find "from" missing as
    // well, and that must not replace the real place.
    if (cut_ != CutItem::none) return;
    cut_ = item;
    cut_offset_ = offset;
  }

  std::optional<Ending> next_item() {
    const uint64_t at = pos_;
    if (size_t n = available(2); n < 2) return end(at, Ending::unexpected_end, view(bytes(), n));
    uint16_t type = word_at(bytes());
    if (type == MSG_TYPE_END) {
      consume(2);
      if (options_.scan_trailer) scan_trailer();
      return end(at, Ending::terminator);
    }
    if (type != MSG_TYPE_PACKED) {
      if (std::optional<Ending> stop = stopped(consumer_.on_resync({at, type}))) return end(at, *stop);
      // One byte, not two, so that a type word at an odd distance is found: 41 02 00 reads as
      // 0x0241, then as 0x0002, a message.
      consume(1);
      return std::nullopt;
    }
    consume(2);
    return message(at);
  }

  std::optional<Ending> message(uint64_t at) {
    if (std::optional<Ending> stop = stopped(consumer_.on_message_start({at, messages_ + 1}))) {
      return end(at, *stop);
    }
    const uint64_t fixed_at = pos_;
    size_t n = available(FIXED_PART);
    if (n < FIXED_PART) {
      std::string_view rest = view(bytes(), n);
      consume(n);
      // Rounded down to the start of the word that was cut: with 7 bytes left, the offset is 6
      // bytes in.
      cut(CutItem::fixed_part, fixed_at + (n & ~size_t{1}));
      return end(fixed_at, Ending::incomplete_header, rest);
    }
    // Counted only once the fixed part is whole, so a message cut before that is announced but
    // missing from the end event's count.
    ++messages_;
    n = available(FIXED_PART + LOOKAHEAD);
    const uint8_t* f = bytes();
    MessageHeaderEvent header{at,           messages_,     word_at(f),
                              word_at(f + 2), word_at(f + 4), word_at(f + 6),
                              word_at(f + 8), static_cast<int16_t>(word_at(f + 10)),
                              view(f + FIXED_PART, n - FIXED_PART)};
    if (std::optional<Ending> stop = stopped(consumer_.on_message_header(header))) return end(at, *stop);
    consume(FIXED_PART);
    for (StringField field : {StringField::date, StringField::to, StringField::from, StringField::subject}) {
      if (std::optional<Ending> e = string_field(field)) return e;
    }
    return text();
  }

  std::optional<Ending> string_field(StringField field) {
    const uint64_t at = pos_;
    const size_t width = STRING_FIELD_WIDTH[static_cast<size_t>(field)];
    size_t n = available(width);
    StringFieldEvent e{at, field, {}, {}, false, StringProblem::none, 0};
    // Relies on CutItem listing the four strings in StringField's order, beginning at date.
    const auto item = static_cast<CutItem>(static_cast<int>(CutItem::date) + static_cast<int>(field));
    // The date is read only at its full width, while the other strings may be shorter and need
    // just one byte to be tried.
    if (field == StringField::date ? n < width : n == 0) {
      std::string_view rest = view(bytes(), n);
      consume(n);
      cut(item, at);
      return end(at, Ending::incomplete_header, rest);
    }
    e.bytes = view(bytes(), string_field_length(field, view(bytes(), n)));
    if (field == StringField::date) {
      e.accepted = e.bytes.size() == DATE_LENGTH && bytes()[DATE_LENGTH] == 0;
      if (!e.accepted) {
        e.problem = e.bytes.size() == DATE_LENGTH ? StringProblem::unterminated : StringProblem::wrong_length;
      }
    } else {
      // The size test comes first, as it keeps the index within the n bytes peeked.
      e.accepted = e.bytes.size() < n && bytes()[e.bytes.size()] == 0;
      if (!e.accepted) e.problem = StringProblem::unterminated;
      // No NUL in what is left of the packet, short of the width: the end cut the string.
      if (!e.accepted && n < width) cut(item, at);
    }
    e.raw = view(bytes(), std::min(e.bytes.size() + 1, n));
    // One is added even where no NUL was found, which takes the walk past the end when the source
    // cut the string. A rejected string does not stop the walk; only a verdict does.
    e.next_offset = at + e.bytes.size() + 1;
    if (std::optional<Ending> stop = stopped(consumer_.on_string(e))) return end(at, *stop);
    move_to(e.next_offset);
    return std::nullopt;
  }

  std::optional<Ending> text() {
    uint64_t mark = pos_;
    size_t n = available(TEXT_CHUNK_SIZE);
    if (n == 0) return end(mark, Ending::no_text);
    bool skipping = false;
    for (uint64_t index = 0;; ++index) {
      size_t length = nul_or(bytes(), n, n);
      // With 300 bytes left, less than a chunk, a NUL at 120 gives a last, terminated chunk of 120
      // bytes; no NUL gives a last chunk of 300, unterminated. A full chunk without NUL is not
      // last, and a NUL at the next chunk's start then gives an empty last one.
      TextChunkEvent e{mark, index, view(bytes(), length), length < TEXT_CHUNK_SIZE, length < n, skipping};
      Verdict v = consumer_.on_text(e);
      if (std::optional<Ending> stop = stopped(v)) return end(mark, *stop);
      // Once set it stays set. Chunks keep coming, flagged as skipped, because the NUL must still
      // be found.
      skipping = skipping || v == Verdict::skip_text;
      if (e.last) {
        if (!e.terminated) cut(CutItem::text, 0);
        move_to(mark + length + 1);
        return std::nullopt;
      }
      consume(TEXT_CHUNK_SIZE);
      mark = pos_;
      n = available(TEXT_CHUNK_SIZE);
      // The source ended exactly on a chunk boundary. A text cut inside a chunk ends in
      // next_item() as unexpected_end instead; view_ending() gives premature_end for both.
      if (n == 0) {
        cut(CutItem::text, 0);
        return end(mark, Ending::premature_end);
      }
    }
  }

  void scan_trailer() {
    const uint64_t at = pos_;
    uint64_t length = 0;
    bool padding_only = true;
    for (size_t n; (n = available(TEXT_CHUNK_SIZE)) != 0; consume(n)) {
      // Stops looking at the first byte that is neither 0x00 nor 0x1A, but the chunks are still
      // handed over and counted.
      for (size_t i = 0; i < n && padding_only; ++i) padding_only = bytes()[i] == 0 || bytes()[i] == 0x1A;
      consumer_.on_trailer_chunk({at + length, view(bytes(), n)});
      length += n;
    }
    if (length != 0) consumer_.on_trailer({at, length, padding_only});
  }

  ByteReader& reader_;
  PacketConsumer& consumer_;
  const DecodeOptions& options_;
  uint64_t pos_;
  uint64_t messages_ = 0;
  CutItem cut_ = CutItem::none;
  uint64_t cut_offset_ = 0;
};

}  // namespace

size_t text_offset(std::string_view lookahead) {
  // The walk reads the date only whole.
  if (lookahead.size() < STRING_FIELD_WIDTH[static_cast<size_t>(StringField::date)]) return std::string_view::npos;
  size_t at = 0;
  for (StringField field : {StringField::date, StringField::to, StringField::from, StringField::subject}) {
    at += string_field_length(field, lookahead.substr(at)) + 1;
    // Also keeps the next substr within range. String lengths 19, 3, 5 and 4 put the text at 35,
    // so a look-ahead of 35 bytes gives npos and one of 36 gives 35.
    if (at >= lookahead.size()) return std::string_view::npos;
  }
  return at;
}

const char* ending_name(Ending how) {
  static const char* const names[] = {"terminator",  "unexpected_end", "incomplete_header",
                                      "no_text",     "premature_end",  "abandoned",
                                      "ended_run",   "short_file",     "not_a_packet"};
  // Checks the number of names, not their order, which must follow Ending, with not_a_packet last.
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Ending::not_a_packet) + 1);
  size_t i = static_cast<size_t>(how);
  return i < sizeof names / sizeof names[0] ? names[i] : "unknown";
}

// What was cut outranks where the walk stopped: a subject without its NUL at the end of the source
// stops as no_text, but is shown as incomplete_header.
Ending view_ending(const PacketEndEvent& event) {
  if (event.cut == CutItem::text) return Ending::premature_end;
  if (event.cut != CutItem::none) return Ending::incomplete_header;
  return event.how;
}

Ending decode_packet(ByteReader& reader, PacketConsumer& consumer, const DecodeOptions& options) {
  return Walk(reader, consumer, options).run();
}

}  // namespace vornex
