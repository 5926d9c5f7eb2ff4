// The salvage walk: sound messages copied through, everything else left out and said.
#include "build/salvage.h"

#include <string>

namespace vornex {

namespace {

// Writes each message to the output as its events arrive and takes it back when it proves unsound,
// so no whole message is held in memory. The message start records the output size in `mark_`; a
// bad string or a missing end cuts the output back to it. Skipped bytes gather into one gap,
// reported when the next message starts or the packet ends. `end_packet()` runs once, from the
// first trailer chunk or else from the end event, and the bytes after it go through `rest()`,
// whose verdict `say_rest()` gives last.
constexpr const char* FIELD_NAMES[] = {"date", "to", "from", "subject"};
constexpr size_t PACKET_TYPE_OFFSET = 18;

std::string bytes_text(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string string_fault(const StringFieldEvent& e) {
  const size_t field = static_cast<size_t>(e.field);
  if (e.problem == StringProblem::wrong_length) {
    return "its date is " + std::to_string(e.bytes.size()) + " characters long, not 19";
  }
  // Equal sizes mean `raw` holds no NUL beyond the text; being also shorter than the field's
  // width, it can only have run out of input.
  if (e.raw.size() < STRING_FIELD_WIDTH[field] && e.raw.size() == e.bytes.size()) {
    return std::string("its ") + FIELD_NAMES[field] + " is cut off by the end of the file";
  }
  return std::string("its ") + FIELD_NAMES[field] + " has no NUL within its " + std::to_string(STRING_FIELD_WIDTH[field]) +
         " bytes";
}

const char* ending_fault(Ending how) {
  switch (how) {
    case Ending::incomplete_header: return "its header is cut off by the end of the file";
    case Ending::no_text: return "the file ends after its subject, with no text";
    default: return "its text is cut off by the end of the file, with no NUL";
  }
}

}  // namespace

Verdict SalvageConsumer::on_header(const HeaderEvent& e) {
  // Without this flag the trailer and end events do nothing, so input with no header gets neither
  // a terminator nor notes.
  has_header_ = true;
  out_.write({reinterpret_cast<const char*>(e.raw.bytes), PACKET_HEADER_SIZE});
  return Verdict::go_on;
}

Verdict SalvageConsumer::on_message_start(const MessageStartEvent& e) {
  // The gap before this message is reported first, which keeps the notes in input order.
  end_gap();
  in_message_ = true;
  message_sound_ = true;
  fault_.clear();
  message_offset_ = e.offset;
  message_index_ = e.index;
  mark_ = out_.size();
  ++seen_;
  return Verdict::go_on;
}

Verdict SalvageConsumer::on_message_header(const MessageHeaderEvent& e) {
  // Nodes come before nets, and each word goes out low byte first: node 5020 (0x139C) becomes 9C
  // 13. The cast keeps a negative cost's bits, so -1 becomes FF FF.
  const uint16_t words[] = {2, e.orig_node, e.dest_node, e.orig_net, e.dest_net, e.attribute, static_cast<uint16_t>(e.cost)};
  char head[MESSAGE_FIXED_PART];
  for (size_t i = 0; i < std::size(words); ++i) {
    head[2 * i] = static_cast<char>(words[i] & 0xFF);
    head[2 * i + 1] = static_cast<char>(words[i] >> 8);
  }
  out_.write({head, sizeof head});
  return Verdict::go_on;
}

Verdict SalvageConsumer::on_string(const StringFieldEvent& e) {
  // Only the first fault is kept as the reason; later strings of the same message are ignored.
  if (!message_sound_) return Verdict::go_on;
  if (!e.accepted) {
    message_sound_ = false;
    fault_ = string_fault(e);
    // A text after a bad string is still walked, but nothing of the message is kept.
    out_.cut_back(mark_);
    return Verdict::go_on;
  }
  out_.write(e.raw);
  return Verdict::go_on;
}

Verdict SalvageConsumer::on_text(const TextChunkEvent& e) {
  if (message_sound_) out_.write(e.bytes);
  if (e.last && e.terminated) {
    if (message_sound_) {
      out_.write(std::string_view("\0", 1));
      ++kept_;
      in_message_ = false;
    } else {
      // The 1 counts the text's NUL: a message at 58 whose last chunk starts at 200 with 10 bytes
      // ends at 211, 153 bytes in all.
      drop_message(e.offset + e.bytes.size() + 1, fault_);
    }
  }
  return Verdict::go_on;
}

Verdict SalvageConsumer::on_resync(const ResyncEvent& e) {
  if (gap_length_ == 0) gap_offset_ = e.offset;
  ++gap_length_;
  return Verdict::go_on;
}

void SalvageConsumer::on_trailer_chunk(const TrailerChunkEvent& e) {
  if (!has_header_) return;
  // The terminator was read; the end event comes after the trailer.
  if (!ended_) end_packet(true, e.offset, Ending::terminator);
  rest(e.offset, e.bytes);
}

void SalvageConsumer::on_end(const PacketEndEvent& e) {
  if (!has_header_) return;
  if (!ended_) end_packet(e.how == Ending::terminator, e.next_offset, e.how);
  // Too few bytes for an item's type stay unread: they are the rest. A read error ended it
  // otherwise, and the run says so.
  if (e.how == Ending::unexpected_end && e.error == 0) rest(e.next_offset, e.cut_bytes);
  say_rest();
}

void SalvageConsumer::end_packet(bool terminator, uint64_t offset, Ending how) {
  ended_ = true;
  // An open message must be dropped before the terminator is written, since the cut would take the
  // terminator with it. A string fault found earlier outranks the way the input ended.
  if (in_message_) drop_message(offset, fault_.empty() ? ending_fault(how) : fault_);
  end_gap();
  terminated_ = terminator;
  out_.write(std::string_view("\0\0", 2));
  if (!terminated_) notes_.on_note({offset, 0, "no terminator: one is added"});
  trailer_mark_ = out_.size();
}

void SalvageConsumer::drop_message(uint64_t end_offset, const std::string& why) {
  out_.cut_back(mark_);
  in_message_ = false;
  const uint64_t length = end_offset > message_offset_ ? end_offset - message_offset_ : 0;
  notes_.on_note({message_offset_, length,
                  "message " + std::to_string(message_index_) + " left out (" + bytes_text(length) + "): " + why});
}

void SalvageConsumer::end_gap() {
  if (gap_length_ == 0) return;
  notes_.on_note({gap_offset_, gap_length_, bytes_text(gap_length_) + " between messages left out"});
  gap_length_ = 0;
}

void SalvageConsumer::rest(uint64_t offset, std::string_view bytes) {
  if (!has_header_ || bytes.empty()) return;
  if (rest_length_ == 0) rest_offset_ = offset;
  rest_length_ += bytes.size();
  if (!terminated_) return;
  if (rest_head_.size() < PACKET_HEADER_SIZE) rest_head_.append(bytes.substr(0, PACKET_HEADER_SIZE - rest_head_.size()));
  // Padding is written as it comes, so a later chunk with any other byte must undo it: after 1A
  // 1A, a chunk holding "A" cuts the output back to just past the terminator. `rest_padding_`
  // never turns true again, so this happens once.
  const bool was_padding = rest_padding_;
  for (size_t i = 0; i < bytes.size() && rest_padding_; ++i) rest_padding_ = bytes[i] == 0 || bytes[i] == 0x1A;
  if (rest_padding_) {
    out_.write(bytes);
  } else if (was_padding) {
    out_.cut_back(trailer_mark_);
  }
}

void SalvageConsumer::say_rest() {
  if (rest_length_ == 0 || (terminated_ && rest_padding_)) return;
  std::string text;
  if (!terminated_) {
    text = bytes_text(rest_length_) + " at the end, too few for an item, left out";
  } else if (rest_head_.size() == PACKET_HEADER_SIZE && rest_head_[PACKET_TYPE_OFFSET] == 2 &&
             rest_head_[PACKET_TYPE_OFFSET + 1] == 0) {
    text = "an appended packet of " + bytes_text(rest_length_) + " after the terminator left out";
  } else {
    text = bytes_text(rest_length_) + " after the terminator left out";
  }
  notes_.on_note({rest_offset_, rest_length_, text});
}

}  // namespace vornex
