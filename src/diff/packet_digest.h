// What a packet comparison keeps of a packet: its header, and of each message its fields, its
// strings and hashes of its text, in memory that grows with the number of messages only.
#pragma once

// Compiled in, not linked: a shared library costs every mode resident memory; and the digester
// keeps the streaming state inside, so its size must be known.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_ignore.h"
#include "packet/message_body.h"
#include "packet/packet_decoder.h"

namespace vornex {

// Bytes kept in the digest's one store of strings, where they begin and how many.
struct StoredBytes {
  uint64_t at = 0;
  uint32_t length = 0;
};

struct StringDigest {
  uint64_t offset = 0;
  StoredBytes bytes;
  bool seen = false;
  bool accepted = true;
};

// A text line as the comparison sees it; its bytes are kept only when asked for.
struct LineDigest {
  uint64_t hash;
  uint64_t offset;
  std::string bytes;
};

struct MessageDigest {
  uint64_t index = 0, offset = 0;
  bool fixed_part = false;  // the 12 bytes after the type word were read whole
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0;
  int16_t cost = 0;
  StringDigest strings[4];  // date, to, from, subject
  uint64_t text_offset = 0;
  // Of the text's bytes; of its lines, ignored ones left out, when lines are read.
  uint64_t text_hash = 0;
  uint64_t lines = 0;       // lines compared, when lines are read
  bool lines_read = false;
  StoredBytes msgid;
  uint64_t key = 0;         // what pairs it with a message of the other packet
  // With the lines asked for: every line compared, up to MAX_DIFF_LINES.
  std::vector<LineDigest> line_digests;
  bool lines_capped = false;
};

struct ResyncDigest {
  uint64_t offset = 0, length = 0;
};

// The lines of one message a comparison holds to diff them; a longer text is said as a range.
inline constexpr size_t MAX_DIFF_LINES = 20000;

struct PacketDigest {
  // Every message's strings and MSGID, one after another: one block, not four for each message.
  std::string stored;
  std::string_view view(StoredBytes b) const { return {stored.data() + b.at, b.length}; }
  StoredBytes store(std::string_view bytes) {
    StoredBytes b{stored.size(), static_cast<uint32_t>(bytes.size())};
    stored.append(bytes);
    return b;
  }

  bool has_header = false;
  PacketHeader raw{};
  std::vector<MessageDigest> messages;
  std::vector<ResyncDigest> resyncs;
  Ending ending = Ending::short_file;
  uint64_t end_offset = 0;
  uint64_t trailer_length = 0;
  int error = 0;
};

// Builds a digest from the decoder's events. Given message indexes, it reads those messages'
// lines and no other text, and stops after the last of them: a second walk over a packet whose
// texts were found to differ, whose lines take_lines() then adds to the first walk's digest.
class PacketDigester final : public PacketConsumer, private BodyLineSink {
 public:
  PacketDigester(PacketDigest& digest, const DiffIgnore& ignore, std::set<uint64_t> keep_lines = {})
      : digest_(digest), ignore_(ignore), keep_lines_(std::move(keep_lines)) {}

  Verdict on_header(const HeaderEvent& event) override;
  Verdict on_message_start(const MessageStartEvent& event) override;
  Verdict on_message_header(const MessageHeaderEvent& event) override;
  Verdict on_string(const StringFieldEvent& event) override;
  Verdict on_text(const TextChunkEvent& event) override;
  Verdict on_resync(const ResyncEvent& event) override;
  void on_trailer(const TrailerEvent& event) override;
  void on_end(const PacketEndEvent& event) override;

 private:
  void on_line(const BodyLine& line) override;
  void end_line();
  void end_message();

  PacketDigest& digest_;
  const DiffIgnore& ignore_;
  std::set<uint64_t> keep_lines_;
  // A text is read as lines only where lines are kept or some are ignored; else its bytes are
  // hashed whole and only its kludges read, for the MSGID.
  MessageBodyParser body_;
  MessageBodyParser kludges_{true};
  XXH3_state_t text_state_{};
  MessageDigest* message_ = nullptr;
  bool keep_ = false;
  bool by_lines_ = false;
  // The line being read, whose parts may come in several calls.
  bool line_ignored_ = false;
  uint64_t line_hash_ = 0, line_offset_ = 0;
  std::string line_bytes_;
};

// Moves the lines of the messages `from` holds them for into the same messages of `into`.
void take_lines(PacketDigest& from, PacketDigest& into);

}  // namespace vornex
