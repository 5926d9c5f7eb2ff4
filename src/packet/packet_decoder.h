// The packet decoder: a type-2 packet as events in file order, each with its byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_reader.h"
#include "packet_header.h"

namespace vornex {

// Text is handed over in chunks of at most this many bytes, counted from the text's start.
inline constexpr size_t TEXT_CHUNK_SIZE = 8192;

// The consumer's answer to each event.
enum class Verdict {
  go_on,
  skip_text,       // the rest of this message's text is still walked, its chunks marked skipped
  abandon_packet,  // the packet ends here as `abandoned`; the run goes on
  end_run,         // the packet ends here and decode_packet() returns end_run
};

enum class Variant { fsc0045, fsc0048, fsc0039, stoneage };

struct Address {
  uint16_t zone, net, node, point;
  std::string_view domain;  // empty where the variant carries none
};

// The header's fields as its variant reads them, the same values the classic report shows.
struct PacketInfo {
  Variant variant;
  Address orig, dest;
  uint16_t product_code, revision;  // revision: major in the low byte where the variant has a minor
  std::string_view password;        // up to its NUL, at most 8 bytes
  uint16_t capability_word, capability_valid;
  uint16_t year, month, day, hour, minute, second;  // month as stored, 0-11 by the standard
  uint16_t baud;
};

struct HeaderEvent {
  uint64_t offset;  // always 0
  const PacketHeader& raw;
  PacketInfo info;  // the fields as the variant reads them
};

// A type word of 2: a packed message begins. Nothing of it has been read yet.
struct MessageStartEvent {
  uint64_t offset;  // of the type word
  uint64_t index;   // 1 for the packet's first message
};

// The 14-byte fixed part after the type word.
struct MessageHeaderEvent {
  uint64_t offset;  // of the type word
  uint64_t index;
  uint16_t orig_node, dest_node, orig_net, dest_net, attribute;
  int16_t cost;
  // The bytes after the fixed part as far as the reader holds them (at least the four strings
  // and the first text chunk, unless the packet ends first): a look ahead for the text's kludges.
  std::string_view lookahead;
};

enum class StringField { date, to, from, subject };
inline constexpr size_t STRING_FIELD_WIDTH[] = {20, 36, 36, 72};

enum class StringProblem {
  none,
  unterminated,  // no NUL within the field's width
  wrong_length,  // the date is not 19 characters and its NUL
};

struct StringFieldEvent {
  uint64_t offset;
  StringField field;
  std::string_view bytes;  // the string as shown: up to its NUL, at most width - 1 bytes
  bool accepted;           // false: "grunged"
  StringProblem problem;
  uint64_t next_offset;    // where the next field is read from
};

struct TextChunkEvent {
  uint64_t offset;
  uint64_t index;          // 0 for the message's first chunk
  std::string_view bytes;  // up to the NUL or TEXT_CHUNK_SIZE bytes
  bool last;               // the text ends with this chunk (its NUL, or the packet's end)
  bool terminated;         // a NUL ended the text
  bool skipped;            // after a skip_text verdict
};

// A type word that is neither 0 nor 2: the walk slides on by one byte.
struct ResyncEvent {
  uint64_t offset;  // of the word
  uint16_t word;
};

enum class Ending {
  terminator,         // a type word of 0
  unexpected_end,     // no whole type word
  incomplete_header,  // the fixed part or a string cut off
  no_text,            // nothing after the subject
  premature_end,      // a full chunk without NUL, then nothing
  abandoned,          // the consumer's verdict
  ended_run,          // the consumer's verdict
  short_file,         // fewer than 58 bytes
  not_a_packet,       // packet type other than 2
  read_error,         // the source failed; reader.error() says why
};

struct PacketEndEvent {
  uint64_t offset;    // where the walk stopped
  Ending how;
  uint64_t messages;  // messages begun in this packet
};

// Bytes after the terminator, when DecodeOptions::scan_trailer asks for them.
struct TrailerEvent {
  uint64_t offset;
  uint64_t length;
  bool padding_only;  // every byte NUL or Ctrl-Z
};

// One method per event kind; each answers with a verdict. The defaults go on.
class PacketConsumer {
 public:
  virtual ~PacketConsumer() = default;
  virtual Verdict on_header(const HeaderEvent&) { return Verdict::go_on; }
  virtual Verdict on_message_start(const MessageStartEvent&) { return Verdict::go_on; }
  virtual Verdict on_message_header(const MessageHeaderEvent&) { return Verdict::go_on; }
  virtual Verdict on_string(const StringFieldEvent&) { return Verdict::go_on; }
  virtual Verdict on_text(const TextChunkEvent&) { return Verdict::go_on; }
  virtual Verdict on_resync(const ResyncEvent&) { return Verdict::go_on; }
  virtual void on_trailer(const TrailerEvent&) {}
  virtual void on_end(const PacketEndEvent&) {}
};

struct DecodeOptions {
  bool scan_trailer = false;  // read on after the terminator to report what follows it
};

// Walks one packet from the reader's position, which is the packet's first byte. Ends with
// exactly one on_end(), whatever happens, and returns its Ending.
Ending decode_packet(ByteReader& reader, PacketConsumer& consumer, const DecodeOptions& options = {});

}  // namespace vornex
