// Writing a packet: each variant's header layout, the checks of widths and ranges, the order.
#include "packet_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace vornex {

namespace {

constexpr uint16_t MSG_TYPE_PACKED = 2;
constexpr size_t DATE_LENGTH = 19;
constexpr size_t HEADER_STRING_WIDTH = 8;
constexpr uint16_t FSC0045_BAUD = 2;
constexpr uint16_t FROM_A_POINT = 0xFFFF;  // FSC-0048's origin net of a point, whose net is at 38
// Swapped it is 0x0100, so the words at 44 and 40 differ, which is what classify_packet_header()
// needs for FSC-0039 or a point's FSC-0048.
constexpr uint16_t DEFAULT_CAPABILITY = 0x0001;
// It reads the same with its bytes swapped, so the words at 40 and 44 come out equal and mark
// FSC-0048 whatever the origin net is.
constexpr uint16_t SYMMETRIC_CAPABILITY = 0x0101;

// Lays fields straight into the caller's array, low byte first as PacketHeader::word() reads them.
// chars() checks no bounds and writes no NUL: the text must already have passed check_width(), and
// the bytes after it keep what they held.
struct HeaderBytes {
  uint8_t (&b)[PACKET_HEADER_SIZE];
  void word(size_t offset, uint16_t value) {
    b[offset] = static_cast<uint8_t>(value & 0xFF);
    b[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void chars(size_t offset, const std::string& text) { std::memcpy(b + offset, text.data(), text.size()); }
};

WriteError error_of(std::string field, std::string reason) { return {std::move(field), std::move(reason)}; }

std::string number(uint64_t value) { return std::to_string(value); }

// Six characters and the NUL take 7 of the 8 bytes, since a 16-bit value never needs more than
// four hex digits.
std::string hex_word(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// `longest` itself is allowed. For a NUL-ended string the caller passes the width less one, for a
// header string the whole width, since chars8() accepts a field with no NUL.
std::optional<WriteError> check_width(const char* field, std::string_view text, size_t longest) {
  if (text.find('\0') != std::string_view::npos) return error_of(field, "holds a NUL, which would end it early");
  if (text.size() > longest) {
    return error_of(field, "is " + number(text.size()) + " bytes, longer than the " + number(longest) + " its field holds");
  }
  return std::nullopt;
}

std::optional<WriteError> check_range(const char* field, uint16_t value, uint16_t lowest, uint16_t highest) {
  if (value >= lowest && value <= highest) return std::nullopt;
  return error_of(field, number(value) + " is out of its range " + number(lowest) + "-" + number(highest));
}

// Months run from 0 to 11 while days start at 1. The checks all run as the list is built, and the
// first failure in list order is the one reported.
std::optional<WriteError> check_date(const PacketDate& d) {
  for (std::optional<WriteError> e : {check_range("created.month", d.month, 0, 11), check_range("created.day", d.day, 1, 31),
                                      check_range("created.hour", d.hour, 0, 23),
                                      check_range("created.minute", d.minute, 0, 59),
                                      check_range("created.second", d.second, 0, 59)}) {
    if (e) return e;
  }
  return std::nullopt;
}

// The checks that depend on the variant, before anything is laid out.
std::optional<WriteError> check_variant_fields(const PacketFields& f) {
  const char* name = variant_name(f.variant);
  const bool one_byte_product = f.variant == Variant::fsc0045 || f.variant == Variant::stoneage;
  if (one_byte_product) {
    if (f.product_code > 0xFF) return error_of("product.code", number(f.product_code) + " does not fit the one byte " + name + " keeps");
    if (f.revision > 0xFF) return error_of("revision", number(f.revision) + " does not fit the one byte " + name + " keeps");
    // A capability word that is set is refused even when it is 0: presence counts here, not the
    // value.
    if (f.capability_word) return error_of("capability.word", std::string(name) + " has no capability word");
  }
  if (f.variant == Variant::fsc0045) {
    if (f.created) return error_of("created", "FSC-0045 has no creation date: its bytes hold the points");
    // Zero passes as "not given"; the layout writes 2 in either case.
    if (f.baud != 0 && f.baud != FSC0045_BAUD) return error_of("baud", "FSC-0045 keeps 2 there, its sub-version");
  } else {
    // encode_packet_header() dereferences `created` for these variants without testing it again,
    // so this refusal has to come first.
    if (!f.created) return error_of("created", std::string(name) + " needs a creation date");
    if (std::optional<WriteError> e = check_date(*f.created)) return e;
    // classify_packet_header() looks at the baud before anything else, so a 2 here would make the
    // header read back as FSC-0045.
    if (f.baud == FSC0045_BAUD) return error_of("baud", "2 marks an FSC-0045 header, not " + std::string(name));
  }
  // FTS-0001's filler at 38 reads as a destination domain, but a reader of a capability word
  // looks there too: only FSC-0045 carries domains.
  if (f.variant != Variant::fsc0045 && !f.orig.domain.empty()) return error_of("orig.domain", std::string(name) + " has no origin domain");
  if (f.variant != Variant::fsc0045 && !f.dest.domain.empty()) {
    return error_of("dest.domain", std::string(name) + " has no destination domain");
  }
  return std::nullopt;
}

// What the layout reads back as: a field the variant cannot carry shows as a difference.
std::optional<WriteError> check_read_back(const PacketFields& f, const PacketHeader& header, uint16_t capability) {
  // This catches a capability word given by the caller that contradicts the variant. FSC-0048 from
  // a node with 0x0001 stores 0x0100 at 40 and reads as FSC-0039; FSC-0039 with 0x0101 reads as
  // FSC-0048; a word of 0 reads as FTS-0001.
  if (classify_packet_header(header) != f.variant) {
    return error_of("capability.word", hex_word(capability) + " does not mark a " + variant_name(f.variant) +
                                           " header from this origin");
  }
  PacketInfo info = read_packet_info(header);
  struct Part {
    const char* field;
    uint16_t wanted, read;
  } parts[] = {{"orig.zone", f.orig.zone, info.orig.zone},   {"orig.net", f.orig.net, info.orig.net},
               {"orig.point", f.orig.point, info.orig.point}, {"dest.zone", f.dest.zone, info.dest.zone},
               {"dest.net", f.dest.net, info.dest.net},      {"dest.point", f.dest.point, info.dest.point}};
  // Example: FSC-0048 with origin net 65535 and point 0 keeps 0xFFFF at 20, which the reader takes
  // for a point and looks for the net at 38. That word is 0, so orig.net is refused as reading
  // back 0.
  for (const Part& p : parts) {
    if (p.wanted != p.read) {
      return error_of(p.field, number(p.wanted) + " cannot be written in " + variant_name(f.variant) +
                                   ": it reads back as " + number(p.read));
    }
  }
  return std::nullopt;
}

}  // namespace

// Works on a local header and copies it out at the end, so `bytes` is untouched when an error is
// returned. The width checks must precede the layout, because HeaderBytes::chars() copies whatever
// length it is given.
std::optional<WriteError> encode_packet_header(const PacketFields& f, uint8_t (&bytes)[PACKET_HEADER_SIZE]) {
  if (std::optional<WriteError> e = check_width("password", f.password, HEADER_STRING_WIDTH)) return e;
  if (std::optional<WriteError> e = check_width("orig.domain", f.orig.domain, HEADER_STRING_WIDTH)) return e;
  if (std::optional<WriteError> e = check_width("dest.domain", f.dest.domain, HEADER_STRING_WIDTH)) return e;
  if (std::optional<WriteError> e = check_variant_fields(f)) return e;

  // Starts zero-filled: that gives short strings their NUL, and makes fields a variant does not
  // use read as 0.
  PacketHeader header;
  HeaderBytes h{header.bytes};
  h.word(0, f.orig.node);
  h.word(2, f.dest.node);
  h.word(18, PACKET_TYPE_2);
  h.word(20, f.orig.net);
  h.word(22, f.dest.net);
  h.chars(26, f.password);
  h.word(34, f.orig.zone);
  h.word(36, f.dest.zone);
  header.bytes[24] = static_cast<uint8_t>(f.product_code & 0xFF);
  header.bytes[25] = static_cast<uint8_t>(f.revision & 0xFF);
  uint16_t capability = 0;
  if (f.variant == Variant::fsc0045) {
    h.word(4, f.orig.point);
    h.word(6, f.dest.point);
    h.word(16, FSC0045_BAUD);
    h.chars(38, f.orig.domain);
    h.chars(46, f.dest.domain);
  } else {
    const PacketDate& d = *f.created;
    for (auto [offset, value] : {std::pair<size_t, uint16_t>{4, d.year}, {6, d.month}, {8, d.day}, {10, d.hour},
                                 {12, d.minute}, {14, d.second}}) {
      h.word(offset, value);
    }
    h.word(16, f.baud);
    // Both copies of each zone, so a reader of either finds it.
    h.word(46, f.orig.zone);
    h.word(48, f.dest.zone);
    h.word(50, f.orig.point);
    h.word(52, f.dest.point);
    if (f.variant != Variant::stoneage) {
      header.bytes[42] = static_cast<uint8_t>(f.product_code >> 8);
      header.bytes[43] = static_cast<uint8_t>(f.revision >> 8);
      const bool point_origin = f.variant == Variant::fsc0048 && f.orig.point != 0;
      // A word from the caller wins. Otherwise a node's FSC-0048 gets 0x0101, while FSC-0039 and a
      // point's FSC-0048 get 0x0001; the point is still recognised because its origin net is
      // 0xFFFF.
      capability = f.capability_word.value_or(f.variant == Variant::fsc0048 && !point_origin ? SYMMETRIC_CAPABILITY
                                                                                              : DEFAULT_CAPABILITY);
      h.word(44, capability);
      // The copy at 40 is byte-swapped: 0x0001 at 44 goes with 0x0100 here.
      h.word(40, swap_word(capability));
      if (point_origin) {
        // Overwrites the net written at 20 above. The real net moves to 38, where
        // read_packet_info() takes it from when it sees 0xFFFF.
        h.word(20, FROM_A_POINT);
        h.word(38, f.orig.net);
      }
    }
  }
  if (std::optional<WriteError> e = check_read_back(f, header, capability)) return e;
  std::memcpy(bytes, header.bytes, PACKET_HEADER_SIZE);
  return std::nullopt;
}

// The date must be exactly 19 bytes, so that its NUL fills the 20-byte field. The others may be
// shorter, and the width less one leaves room for the NUL: 35 bytes for to and from, 71 for the
// subject.
std::optional<WriteError> check_message_strings(const MessageFields& f) {
  if (f.date.size() != DATE_LENGTH || f.date.find('\0') != std::string_view::npos) {
    return error_of("date", "is " + number(f.date.size()) + " bytes; a message date is 19 characters and no NUL");
  }
  if (std::optional<WriteError> e = check_width("to", f.to, STRING_FIELD_WIDTH[1] - 1)) return e;
  if (std::optional<WriteError> e = check_width("from", f.from, STRING_FIELD_WIDTH[2] - 1)) return e;
  return check_width("subject", f.subject, STRING_FIELD_WIDTH[3] - 1);
}

// Keeps the first error and drops later ones. It returns false so that a caller can report and
// leave in one statement.
bool PacketWriter::fail(std::string field, std::string reason) {
  if (!error_) error_ = WriteError{std::move(field), std::move(reason)};
  return false;
}

// The gate in front of the staged calls. Once an error is set it refuses everything without a new
// message, so a caller may check once at the end. WHERE is indexed by the current stage and must
// follow the order of Stage's values.
bool PacketWriter::at(Stage expected, const char* what) {
  if (error_) return false;
  if (stage_ == expected) return true;
  static const char* const WHERE[] = {"before the header", "between messages", "inside a message", "after the end"};
  return fail("", std::string(what) + " cannot come " + WHERE[static_cast<size_t>(stage_)]);
}

// An empty piece succeeds without reaching the sink. `written_` grows only after the sink took the
// bytes, and a refusal becomes the writer's lasting error.
bool PacketWriter::put(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  if (!sink_.write(data, size)) return fail("", "the sink did not take the bytes");
  written_ += size;
  return true;
}

bool PacketWriter::header(const PacketFields& fields) {
  if (!at(Stage::before_header, "a header")) return false;
  uint8_t bytes[PACKET_HEADER_SIZE];
  if (std::optional<WriteError> e = encode_packet_header(fields, bytes)) return fail(e->field, e->reason);
  return header_bytes(bytes);
}

// Takes the 58 bytes as they are, with none of the checks of encode_packet_header(). The stage
// moves on only once the sink has them.
bool PacketWriter::header_bytes(const uint8_t (&bytes)[PACKET_HEADER_SIZE]) {
  if (!at(Stage::before_header, "a header") || !put(bytes, PACKET_HEADER_SIZE)) return false;
  stage_ = Stage::between_messages;
  return true;
}

bool PacketWriter::message_head(const MessageFields& f) {
  uint8_t head[MESSAGE_FIXED_PART];
  // Seven words fill the 14 bytes of MESSAGE_FIXED_PART exactly; a word added here would overrun
  // `head`. The cast keeps the bit pattern of a negative cost: -1 is written as FF FF.
  const uint16_t words[] = {MSG_TYPE_PACKED, f.orig_node, f.dest_node, f.orig_net, f.dest_net, f.attribute,
                            static_cast<uint16_t>(f.cost)};
  for (size_t i = 0; i < std::size(words); ++i) {
    head[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    head[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return put(head, sizeof head);
}

bool PacketWriter::message(const MessageFields& fields) {
  if (!at(Stage::between_messages, "a message")) return false;
  // Checked before the first byte goes out, so a bad string leaves no half-written message in the
  // sink. The error still ends the writer's use.
  if (std::optional<WriteError> e = check_message_strings(fields)) return fail(e->field, e->reason);
  if (!message_head(fields)) return false;
  static const uint8_t nul = 0;
  // The order is the one the decoder reads: date, to, from, subject. Each string is followed by
  // its own NUL.
  for (std::string_view s : {fields.date, fields.to, fields.from, fields.subject}) {
    if (!put(reinterpret_cast<const uint8_t*>(s.data()), s.size()) || !put(&nul, 1)) return false;
  }
  stage_ = Stage::in_message;
  text_length_ = 0;
  return true;
}

// The caller supplies the strings with their NULs, and nothing about them is checked. The
// conditions run left to right, so the strings are not written if the fixed part failed.
bool PacketWriter::message_with_raw_strings(const MessageFields& fields, std::string_view strings) {
  if (!at(Stage::between_messages, "a message") || !message_head(fields) || !raw(strings)) return false;
  stage_ = Stage::in_message;
  text_length_ = 0;
  return true;
}

// May be called repeatedly, as pieces of one text. `text_length_` counts the bytes of earlier
// pieces, so after 100 bytes a NUL at index 5 of the next piece is reported as byte 105.
bool PacketWriter::text(std::string_view bytes) {
  if (!at(Stage::in_message, "text")) return false;
  if (size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
    return fail("text", "holds a NUL at byte " + number(text_length_ + nul) + ", which would end the text there");
  }
  text_length_ += bytes.size();
  return put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Writes the NUL that ends the text. Called straight after message(), it gives a message with an
// empty text.
bool PacketWriter::end_message() {
  static const uint8_t nul = 0;
  if (!at(Stage::in_message, "the end of a message") || !put(&nul, 1)) return false;
  stage_ = Stage::between_messages;
  return true;
}

// The terminator is a type word of 0 and is accepted only between messages, so an open message
// must be closed with end_message() first.
bool PacketWriter::end() {
  static const uint8_t terminator[2] = {0, 0};
  if (!at(Stage::between_messages, "the terminator") || !put(terminator, sizeof terminator)) return false;
  stage_ = Stage::ended;
  return true;
}

// Neither checks nor changes the stage, so it works at any point, even after end(), as long as no
// error is set. The bytes count in `written_` but not in `text_length_`.
bool PacketWriter::raw(std::string_view bytes) {
  return !error_ && put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vornex
