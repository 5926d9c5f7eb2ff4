// The digest of a packet, event by event.
#include "diff/packet_digest.h"


namespace vornex {

namespace {

// Builds a PacketDigest from the events of one walk. A message opens in on_message_start, is
// filled through the shared message_ pointer, and gets its pairing key in end_message after its
// last text chunk. Its text is hashed either as raw bytes or, when lines are ignored or kept, line
// by line through on_line and end_line. A digester with keep_lines_ set makes the second walk,
// whose line results take_lines moves into the first digest. The chunk with index 0 must come
// first, since it resets the text state.
uint64_t mix(uint64_t hash, uint64_t value) {
  // 64-bit FNV-style step over whole words: order matters, which a text needs.
  return (hash ^ value) * 0x100000001B3ull + (hash >> 29);
}

uint64_t hash_bytes(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace

Verdict PacketDigester::on_header(const HeaderEvent& event) {
  digest_.has_header = true;
  digest_.raw = event.raw;
  return Verdict::go_on;
}

Verdict PacketDigester::on_message_start(const MessageStartEvent& event) {
  digest_.messages.emplace_back();
  // The handlers after this one write through the pointer, so no string or text event may come
  // before a message start.
  message_ = &digest_.messages.back();
  message_->index = event.index;
  message_->offset = event.offset;
  keep_ = keep_lines_.contains(event.index);
  // A walk for lines ends after the last message whose lines it keeps.
  if (!keep_lines_.empty() && event.index > *keep_lines_.rbegin()) return Verdict::abandon_packet;
  return Verdict::go_on;
}

Verdict PacketDigester::on_message_header(const MessageHeaderEvent& event) {
  message_->fixed_part = true;
  message_->orig_node = event.orig_node;
  message_->dest_node = event.dest_node;
  message_->orig_net = event.orig_net;
  message_->dest_net = event.dest_net;
  message_->attribute = event.attribute;
  message_->cost = event.cost;
  return Verdict::go_on;
}

Verdict PacketDigester::on_string(const StringFieldEvent& event) {
  if (!keep_lines_.empty()) return Verdict::go_on;  // the first walk has them
  StringDigest& s = message_->strings[static_cast<size_t>(event.field)];
  s.seen = true;
  s.offset = event.offset;
  s.bytes = digest_.store(event.bytes);
  s.accepted = event.accepted;
  return Verdict::go_on;
}

Verdict PacketDigester::on_text(const TextChunkEvent& event) {
  // On the second walk the texts of other messages are skipped; their lines_read is not set here,
  // and take_lines passes them over.
  if (!keep_ && !keep_lines_.empty()) return Verdict::go_on;
  if (event.index == 0) {
    message_->text_offset = event.offset;
    // Reading by lines costs more, so a first walk with no line ignored hashes the raw bytes and
    // only looks for the MSGID.
    by_lines_ = keep_ || ignore_.any_lines();
    if (by_lines_) {
      body_.reset();
    } else {
      kludges_.reset();
      XXH3_64bits_reset(&text_state_);
    }
  }
  if (by_lines_) {
    body_.feed(event.offset, event.bytes, *this);
  } else {
    XXH3_64bits_update(&text_state_, event.bytes.data(), event.bytes.size());
    kludges_.feed(event.offset, event.bytes, *this);
  }
  if (event.last) {
    message_->lines_read = by_lines_;
    if (by_lines_) {
      body_.finish(*this);
    } else {
      kludges_.finish(*this);
      message_->text_hash = XXH3_64bits_digest(&text_state_);
    }
    end_message();
  }
  return Verdict::go_on;
}

void PacketDigester::on_line(const BodyLine& line) {
  if (!by_lines_) {
    // The first MSGID wins, and only a line's first part carries the name to test.
    if (line.part == 0 && line.kind == BodyLineKind::kludge && message_->msgid.length == 0 && line.name == "MSGID") {
      message_->msgid = digest_.store(line.value);
    }
    return;
  }
  if (line.part == 0) {
    line_offset_ = line.offset;
    line_hash_ = 0;
    line_bytes_.clear();
    // Decided once, on the first part, and kept for the rest of a long line that comes in several
    // parts.
    line_ignored_ = (line.kind == BodyLineKind::seen_by && ignore_.seen_by) ||
                    (line.kind == BodyLineKind::path && ignore_.path) ||
                    (line.kind == BodyLineKind::kludge && ignore_.kludge(line.name));
    if (line.kind == BodyLineKind::kludge && message_->msgid.length == 0 && line.name == "MSGID" &&
        !ignore_.kludge("MSGID")) {
      message_->msgid = digest_.store(line.value);
    }
  }
  line_hash_ = mix(line_hash_, hash_bytes(line.bytes));
  if (keep_ && !line_ignored_) line_bytes_.append(line.bytes);
  if (!line.more) end_line();
}

void PacketDigester::end_line() {
  // An ignored line changes neither hash nor count, so texts that differ only in such lines come
  // out equal.
  if (line_ignored_) return;
  message_->text_hash = mix(message_->text_hash, line_hash_);
  ++message_->lines;
  if (!keep_) return;
  // Further lines are still hashed and counted, so a difference behind the limit is found, but
  // shown as a range only.
  if (message_->line_digests.size() >= MAX_DIFF_LINES) {
    message_->lines_capped = true;
    return;
  }
  message_->line_digests.push_back({line_hash_, line_offset_, std::move(line_bytes_)});
  // A string that was moved from has no specified content, so it is emptied before it is used
  // again.
  line_bytes_.clear();
}

// Messages pair on their MSGID, else on their date and the three names.
void PacketDigester::end_message() {
  // The 1 and the 2 below keep the two sorts of key apart; 0 stands for a key not made yet, which
  // on_end tests.
  uint64_t key = 0;
  if (message_->msgid.length != 0) {
    key = mix(1, hash_bytes(digest_.view(message_->msgid)));
  } else {
    key = 2;
    for (const StringDigest& s : message_->strings) key = mix(key, hash_bytes(digest_.view(s.bytes)));
  }
  message_->key = key;
}

Verdict PacketDigester::on_resync(const ResyncEvent& event) {
  // Each event stands for one byte, and neighbours join into one run: events at 100, 101 and 102
  // become offset 100, length 3, while one at 110 opens a new run.
  if (!digest_.resyncs.empty() && digest_.resyncs.back().offset + digest_.resyncs.back().length == event.offset) {
    ++digest_.resyncs.back().length;
  } else {
    digest_.resyncs.push_back({event.offset, 1});
  }
  return Verdict::go_on;
}

void PacketDigester::on_trailer(const TrailerEvent& event) { digest_.trailer_length = event.length; }

void PacketDigester::on_end(const PacketEndEvent& event) {
  // A message cut before its text still pairs on what was read of it.
  if (message_ != nullptr && message_->key == 0) end_message();
  digest_.ending = event.how;
  digest_.end_offset = event.offset;
  digest_.error = event.error;
}

// Moves the lines out of `from`, which is of no use for them afterwards. The messages of `into`
// stay where they are, so pairs that point to them remain valid.
void take_lines(PacketDigest& from, PacketDigest& into) {
  for (MessageDigest& m : from.messages) {
    if (!m.lines_read) continue;
    // Indexes count from 1, so index 3 is found at position 2; anything outside the first walk's
    // messages is passed over.
    if (m.index == 0 || m.index > into.messages.size()) continue;
    MessageDigest& target = into.messages[m.index - 1];
    // Hash and count are replaced along with the lines, since the first walk may have hashed the
    // raw bytes, which cannot be compared with a hash made by lines.
    target.text_hash = m.text_hash;
    target.lines = m.lines;
    target.lines_capped = m.lines_capped;
    target.line_digests = std::move(m.line_digests);
  }
}

}  // namespace vornex
