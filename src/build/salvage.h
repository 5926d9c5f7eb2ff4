// Salvage: a new packet of the header and every message read whole and sound, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packet/packet_decoder.h"

namespace vornex {

// Where the salvaged packet goes; a message found unsound after its first bytes went out is
// cut back off.
class SalvageOutput {
 public:
  virtual ~SalvageOutput() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual uint64_t size() const = 0;
  virtual void cut_back(uint64_t size) = 0;
};

// One thing the salvage left out, or added, at its offset in the input.
struct SalvageNote {
  uint64_t offset;
  uint64_t length;  // bytes of the input left out; 0 for what was added
  std::string text;
};

class SalvageNotes {
 public:
  virtual ~SalvageNotes() = default;
  virtual void on_note(const SalvageNote& note) = 0;
};

// Fed one packet's walk, decoded with DecodeOptions::scan_trailer so that the bytes after the
// terminator come too; its notes are all said by the end event. The header is copied as it stands; a message is kept when its four strings are sound and its text ends in
// its NUL, and is then the same bytes as in the input; what lies between messages is left out;
// a terminator ends the packet, the input's own or one added; a trailer stays only when it is
// NUL or Ctrl-Z padding.
class SalvageConsumer final : public PacketConsumer {
 public:
  SalvageConsumer(SalvageOutput& out, SalvageNotes& notes) : out_(out), notes_(notes) {}

  Verdict on_header(const HeaderEvent& e) override;
  Verdict on_message_start(const MessageStartEvent& e) override;
  Verdict on_message_header(const MessageHeaderEvent& e) override;
  Verdict on_string(const StringFieldEvent& e) override;
  Verdict on_text(const TextChunkEvent& e) override;
  Verdict on_resync(const ResyncEvent& e) override;
  void on_trailer_chunk(const TrailerChunkEvent& e) override;
  void on_end(const PacketEndEvent& e) override;

  // False for a file with no packet header: nothing can be salvaged.
  bool has_header() const { return has_header_; }
  uint64_t messages_kept() const { return kept_; }
  uint64_t messages_seen() const { return seen_; }

 private:
  void drop_message(uint64_t end_offset, const std::string& why);
  void end_gap();
  // The packet's end, at a terminator or where the walk stopped: what it keeps is written.
  void end_packet(bool terminator, uint64_t offset, Ending how);
  // The input's bytes after what the walk consumed, in order, from `offset`.
  void rest(uint64_t offset, std::string_view bytes);
  void say_rest();

  SalvageOutput& out_;
  SalvageNotes& notes_;
  bool has_header_ = false;
  bool in_message_ = false;
  bool message_sound_ = true;
  std::string fault_;
  uint64_t message_offset_ = 0, message_index_ = 0, mark_ = 0;
  uint64_t gap_offset_ = 0, gap_length_ = 0;  // a run of bytes between messages
  uint64_t kept_ = 0, seen_ = 0;
  bool terminated_ = false;
  bool ended_ = false;
  // What follows the walk: a trailer after a terminator, else bytes no item holds.
  uint64_t rest_offset_ = 0, rest_length_ = 0, trailer_mark_ = 0;
  bool rest_padding_ = true;
  std::string rest_head_;  // the first bytes, to tell an appended packet
};

}  // namespace vornex
