// The packet writer: header, messages, text in chunks and the terminator, into a caller's sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "packet_decoder.h"
#include "packet_header.h"

namespace vornex {

// Where the bytes go; the writer does no I/O of its own. False when the bytes could not be
// taken: the writer then fails and writes nothing more.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual bool write(const uint8_t* data, size_t size) = 0;
};

struct WriterAddress {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string domain;  // FSC-0045 only; empty elsewhere
};

struct PacketDate {
  uint16_t year = 0, month = 0, day = 1, hour = 0, minute = 0, second = 0;  // month 0-11
};

// A header by its fields, as read_packet_info() reads them back.
struct PacketFields {
  Variant variant = Variant::fsc0039;
  WriterAddress orig, dest;
  uint16_t product_code = 0;  // FTS-0001 and FSC-0045 keep one byte of it
  uint16_t revision = 0;      // major in the low byte, minor in the high one where the variant has it
  std::string password;       // at most 8 bytes
  // FSC-0039 and FSC-0048; the copy at byte 40 is written byte-swapped. Without it: 0x0001,
  // and for FSC-0048 from a node 0x0101, the one word that reads the same swapped, since only
  // that tells such a header from FSC-0039's.
  std::optional<uint16_t> capability_word;
  std::optional<PacketDate> created;  // every variant but FSC-0045, which keeps points there
  uint16_t baud = 0;                  // FSC-0045 writes its 2 here
};

struct MessageFields {
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0;
  int16_t cost = 0;
  std::string_view date;  // 19 characters, "DD Mon YY  HH:MM:SS"
  std::string_view to, from;  // at most 35 bytes each
  std::string_view subject;   // at most 71 bytes
};

// What went wrong: the field, named as the JSON view names it ("subject", "orig.domain",
// "created.month"), empty for the order of calls or the sink; and why.
struct WriteError {
  std::string field;
  std::string reason;
};

// Writes one packet in order: header, then for each message message(), text() any number of
// times and end_message(), then end(). Bytes go to the sink as they come, so memory stays the
// same whatever the text's size. A call that breaks a rule writes nothing and fails; after a
// failure every call fails with the first error.
class PacketWriter {
 public:
  explicit PacketWriter(PacketSink& sink) : sink_(sink) {}

  bool header(const PacketFields& fields);
  // The 58 bytes as they are, for rebuilding a header exactly; only the place is checked.
  bool header_bytes(const uint8_t (&bytes)[PACKET_HEADER_SIZE]);
  bool message(const MessageFields& fields);
  // The type word and fixed part of `fields`, then `strings` as they are, for rebuilding a
  // message whose strings are damaged; its text follows as for message().
  bool message_with_raw_strings(const MessageFields& fields, std::string_view strings);
  // Text bytes; a NUL would end the text, so it is refused.
  bool text(std::string_view bytes);
  bool end_message();
  bool end();
  // Bytes as they are, anywhere, for rebuilding damage: resync runs, a trailer, a cut item. The
  // order of calls stays where it was.
  bool raw(std::string_view bytes);

  const std::optional<WriteError>& error() const { return error_; }
  uint64_t written() const { return written_; }

 private:
  enum class Stage { before_header, between_messages, in_message, ended };

  bool fail(std::string field, std::string reason);
  bool at(Stage expected, const char* what);
  bool put(const uint8_t* data, size_t size);
  bool message_head(const MessageFields& fields);

  PacketSink& sink_;
  Stage stage_ = Stage::before_header;
  std::optional<WriteError> error_;
  uint64_t written_ = 0;
  uint64_t text_length_ = 0;  // of the open message, for the place a refused NUL is said at
};

// The 58 header bytes for `fields`, or the error in them; writes nothing.
std::optional<WriteError> encode_packet_header(const PacketFields& fields, uint8_t (&bytes)[PACKET_HEADER_SIZE]);
// The checks message() makes of the four strings.
std::optional<WriteError> check_message_strings(const MessageFields& fields);

}  // namespace vornex
