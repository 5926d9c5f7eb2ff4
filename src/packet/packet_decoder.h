// The packet decoder: a type-2 packet as events in file order, each with its byte offset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_reader.h"
#include "packet_header.h"

namespace vornex {

struct BodyLine;
struct CharsetDecision;

// Text is handed over in chunks of at most this many bytes, counted from the text's start.
inline constexpr size_t TEXT_CHUNK_SIZE = 8192;

// The consumer's answer to each event.
enum class Verdict {
  go_on,
  skip_text,       // the rest of this message's text is still walked, its chunks marked skipped
  abandon_packet,  // the packet ends here as `abandoned`; the run goes on
  end_run,         // the packet ends here and decode_packet() returns end_run
};

struct HeaderEvent {
  uint64_t offset;  // the packet's first byte: 0 for a file of its own
  const PacketHeader& raw;
  PacketInfo info;  // the fields as the variant reads them
};

// A type word of 2: a packed message begins. Nothing of it has been read yet.
struct MessageStartEvent {
  uint64_t offset;  // of the type word
  uint64_t index;   // 1 for the packet's first message
};

// The type word and the fixed part: a message's look-ahead starts this many bytes after its offset.
inline constexpr size_t MESSAGE_FIXED_PART = 14;

// The 12-byte fixed part after the type word.
struct MessageHeaderEvent {
  uint64_t offset;  // of the type word
  uint64_t index;
  uint16_t orig_node, dest_node, orig_net, dest_net, attribute;
  int16_t cost;
  // The bytes after the fixed part as far as the reader holds them: a look ahead for the text's
  // kludges. A reader of at least LOOKAHEAD_CAPACITY holds the four strings and the first text
  // chunk, unless the packet ends first; the smallest reader holds less.
  // Valid only during the call, like every view in an event.
  std::string_view lookahead;
};

enum class StringField { date, to, from, subject };
inline constexpr size_t STRING_FIELD_WIDTH[] = {20, 36, 36, 72};

enum class StringProblem {
  none,
  unterminated,  // no NUL within the field's width
  wrong_length,  // the date is not 19 characters and its NUL
};

// The date is looked at whole (20 bytes, or the packet ends); the others up to their NUL. The
// next field starts after the string's NUL, or right after the width when there is none: so
// after a short date the next field re-reads bytes the date looked at. A string cut by the end
// of the packet is shown as far as it goes, and the next field is then looked for one byte
// past the end, where nothing is.
struct StringFieldEvent {
  uint64_t offset;
  StringField field;
  std::string_view bytes;  // the string as shown: up to its NUL, at most width - 1 bytes
  // Every byte the field takes in the file: the string and its NUL, all `width` bytes when it
  // has none, or what is left of the packet when it ends first.
  std::string_view raw;
  bool accepted;           // false: "grunged"
  StringProblem problem;
  uint64_t next_offset;    // where the next field is read from: offset + bytes.size() + 1
};

// Where the first NUL of the `size` bytes at `p` is; `size` when there is none. For a header
// string (at most 72 bytes): sixteen bytes a step, the last step ending at the last byte so that
// none is read past it, where a call of memchr would cost as much as the scan.
inline size_t short_nul_scan(const char* p, size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0;; i += 16) {
      const size_t at = std::min(i, size - 16);
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), zero)));
      if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
      if (at == size - 16) return size;
    }
  }
#endif
  size_t i = 0;
  while (i < size && p[i] != 0) ++i;
  return i;
}

// The bytes a string field shows, read from `at` (what the packet holds from the field's
// start): up to its NUL, the date at most 19 bytes, the others at most their width less one.
// The next field starts one byte after them.
// Inline: the walk calls it four times a message.
inline size_t string_field_length(StringField field, std::string_view at) {
  const size_t longest = STRING_FIELD_WIDTH[static_cast<size_t>(field)] - 1;  // the date's 19 too
  const size_t scan = std::min(at.size(), longest + 1);
  const size_t nul = short_nul_scan(at.data(), scan);
  return nul != scan ? nul : std::min(at.size(), longest);
}

// Where a message's text starts in its look-ahead (MessageHeaderEvent::lookahead), the four
// strings passed over as the walk reads them; npos when the look-ahead ends first.
size_t text_offset(std::string_view lookahead);

// Every message whose subject was read has at least one chunk, empty for an empty text. The
// bytes are a view into the reader's buffer.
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
};

// A stable name for each ending, such as "unexpected_end", as the JSON view writes it.
const char* ending_name(Ending how);

// What the end of the source cut short, whatever the chunking: the report's endings tell a cut
// text by where its chunks fell (premature_end after a full chunk, else unexpected_end) and a
// cut subject as no_text; the views name the item.
enum class CutItem : uint8_t {
  none,
  fixed_part,  // the 12 bytes after the type word
  date,
  to,
  from,
  subject,
  text,  // before its NUL
};

struct PacketEndEvent {
  // The item the walk stopped at: the terminator, the item cut short, the event whose verdict
  // ended it; the header for short_file and not_a_packet. Neither offset lies past the last byte
  // read: an item cut by the end of the source ends there.
  uint64_t offset;
  Ending how;
  uint64_t messages;     // messages whose fixed part was read whole
  uint64_t next_offset;  // the first byte not consumed: after the terminator, the short file's size
  int error;             // an errno value when a failing source cut the packet short, else 0
  CutItem cut = CutItem::none;
  // Where the cut item starts: a string's first byte, the fixed part's field (2 bytes each)
  // that the end falls in; for a text, where the walk stopped, as `offset`.
  uint64_t cut_offset = 0;
  // The bytes from `offset` that the end cut short and no other event handed over: a short
  // file's, a type word's lone byte, a cut fixed part (after its type word), a date cut before
  // its 20 bytes. Empty otherwise.
  std::string_view cut_bytes = {};
};

// The ending as the views name it: a cut text is premature_end, a cut fixed part or string
// incomplete_header; else the decoder's.
Ending view_ending(const PacketEndEvent& event);

// Bytes after the terminator, when DecodeOptions::scan_trailer asks for them. It comes before
// the end event, whose offset is the terminator's.
struct TrailerEvent {
  uint64_t offset;
  uint64_t length;
  bool padding_only;  // every byte NUL or Ctrl-Z
};

// Bytes no other event hands over: every byte of a file that is not a packet, when
// DecodeOptions asks for them; from the BodyLines stage, the bytes a text passes over.
struct BytesEvent {
  uint64_t offset;
  std::string_view bytes;  // at most TEXT_CHUNK_SIZE
};

// A piece of the bytes after the terminator, in file order, before the TrailerEvent that counts
// them: at most TEXT_CHUNK_SIZE bytes, a view valid only during the call.
struct TrailerChunkEvent {
  uint64_t offset;
  std::string_view bytes;
};

// Events above a packet, sent by the input walker around decode_packet(), which sends none of
// them. Every view in them is valid only during the call.

// The classic search takes its patterns one at a time: each one's beginning and end.
struct SearchEvent {
  std::string_view pattern;  // as given
  bool first;                // the run's first pattern
  bool named;                // given on the command line, not one of the default patterns
  uint64_t matches;          // the files it matched: 0 at its beginning
};

// What an input's first bytes make of it.
enum class InputKind { packet, short_file, not_a_packet, unreadable };

// An input was opened, or a member of an archive reached; its packet is decoded next.
struct InputBeginEvent {
  std::string_view path;         // as named; BUNDLE:MEMBER for a member
  std::string_view name;         // as the classic report shows it: without the directory searched
  std::optional<uint64_t> size;  // empty for a stream, or a member whose archive does not say
  InputKind kind;
  uint16_t type_word;            // the header's packet type word; 0 when the input is shorter
  bool member;                   // inside an archive
};

struct ArchiveBeginEvent {
  std::string_view path;
  std::optional<uint64_t> size;
  std::string_view format;  // "ZIP", "7z", ...
  bool again = false;       // opened before in the run for other members of it: one archive still
};

struct ArchiveEndEvent {
  std::string_view path;
  uint64_t members;  // the entries seen, those passed over included
};

enum class InputProblemKind {
  cannot_open,          // `error` says why
  cannot_read,          // a read failed after the input or archive began; `error` says why
  cannot_list,          // `path` is a directory that cannot be listed; `error` says why
  no_match,             // a name that is no file and that no file matches
  no_such_member,       // BUNDLE:MEMBER whose archive holds no member of that name
  member_too_large,     // a member over the limit, passed over or cut there
  member_damaged,       // a member whose data failed to unpack
  member_skipped,       // a member passed over: a directory, link, encrypted
  member_unsupported,   // a member packed by a method that is not read here
  member_unread,        // a member its archive stopped at before a byte of it came; the archive's problem follows
  archive_damaged,      // the archive stopped at damage
  archive_unsupported,  // a format that cannot be read here
  archive_unreadable,   // an archive that can be read from a file only, given as a stream: nothing of it is checked
  archive_limit,        // the archive stopped at one of the limits on archives
};

// A problem of an input or an archive, outside any packet.
struct InputProblemEvent {
  std::string_view path;    // the input, the member (BUNDLE:MEMBER) or the directory
  std::string_view name;    // as the classic report shows it: without the directory searched
  InputProblemKind kind;
  uint64_t offset;          // in a member: the bytes read of it; else 0
  int error;                // an errno value for cannot_open, cannot_read and cannot_list
  std::string_view format;  // the archive's format, for member and archive problems
  std::string_view detail;  // what went wrong, for member and archive problems
};

// One method per event kind; each answers with a verdict. The defaults go on.
class PacketConsumer {
 public:
  virtual ~PacketConsumer() = default;
  // The run, its searches, inputs and archives, from the input walker.
  virtual void on_run_begin() {}
  virtual void on_search_begin(const SearchEvent&) {}
  virtual void on_search_end(const SearchEvent&) {}
  virtual void on_input_begin(const InputBeginEvent&) {}
  virtual void on_archive_begin(const ArchiveBeginEvent&) {}
  virtual void on_archive_end(const ArchiveEndEvent&) {}
  virtual void on_input_problem(const InputProblemEvent&) {}
  virtual void on_run_end() {}
  // True once the consumer can take nothing more (its output failed): no further input is opened.
  virtual bool stopped() const { return false; }

  // A packet, from decode_packet().
  virtual Verdict on_header(const HeaderEvent&) { return Verdict::go_on; }
  virtual Verdict on_message_start(const MessageStartEvent&) { return Verdict::go_on; }
  virtual Verdict on_message_header(const MessageHeaderEvent&) { return Verdict::go_on; }
  virtual Verdict on_string(const StringFieldEvent&) { return Verdict::go_on; }
  virtual Verdict on_text(const TextChunkEvent&) { return Verdict::go_on; }
  // From a BodyLines stage in front of the consumer (body_lines.h): the charset of the message
  // whose fixed part came last, decided from the kludges its look-ahead holds, before its
  // strings; and each line of a message's text.
  virtual void on_message_charset(const CharsetDecision&) {}
  virtual void on_body_line(const BodyLine&) {}
  virtual Verdict on_resync(const ResyncEvent&) { return Verdict::go_on; }
  virtual void on_trailer_chunk(const TrailerChunkEvent&) {}
  virtual void on_trailer(const TrailerEvent&) {}
  virtual void on_bytes(const BytesEvent&) {}
  // From the BodyLines stage: bytes a text passes over before a line or its end (the LFs after a
  // CR, a soft CR where the charset has no character there), in pieces as they come.
  virtual void on_ignored_bytes(const BytesEvent&) {}
  virtual void on_end(const PacketEndEvent&) {}
};

struct DecodeOptions {
  bool scan_trailer = false;  // read on after the terminator to report what follows it
  bool foreign_bytes = false;  // hand over every byte of a file that is not a packet
};

// The reader must hold a whole text chunk and the fixed part after it.
inline constexpr size_t DECODER_MIN_CAPACITY = TEXT_CHUNK_SIZE + 16;
// The fixed part, the four strings at their widths and a text chunk.
inline constexpr size_t LOOKAHEAD_CAPACITY = 12 + 20 + 36 + 36 + 72 + TEXT_CHUNK_SIZE;

// Walks one packet from the reader's position, which is the packet's first byte. Ends with
// exactly one on_end(), whatever happens, and returns its Ending. Every view in an event is
// valid only during the call that hands it over.
Ending decode_packet(ByteReader& reader, PacketConsumer& consumer, const DecodeOptions& options = {});

}  // namespace vornex
