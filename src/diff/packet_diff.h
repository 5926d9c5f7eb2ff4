// Two packets' digests compared field by field: messages paired, then each change in order.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diff/diff_ignore.h"
#include "diff/packet_digest.h"

namespace vornex {

enum class ChangeKind { changed, added, removed };

// One line of a text change: ' ' is not used, '-' a line of A only, '+' a line of B only.
struct HunkLine {
  char side;
  std::string bytes;
};

struct Change {
  std::string path;  // "header.password", "message.3.subject", "message.3.text", "message.3", "resync.1", "end"
  ChangeKind kind = ChangeKind::changed;
  std::optional<uint64_t> index_a, index_b;    // the message's index in each packet
  std::optional<uint64_t> offset_a, offset_b;
  std::string a, b;                            // the values; empty where a side has none
  bool packet_bytes = false;                   // a and b are bytes of the packets, not text of ours
  bool grunged_a = false, grunged_b = false;   // a string the decoder did not accept
  // A text change: lines [line_a, line_a + count_a) of A stand where those of B stand, 1-based.
  uint64_t line_a = 0, count_a = 0, line_b = 0, count_b = 0;
  std::vector<HunkLine> lines;  // empty when the texts were too long to hold: a range only
};

// A message of A and the one of B it pairs with; either is null for a message on one side only.
struct MessagePair {
  const MessageDigest* a;
  const MessageDigest* b;
};

// Pairs on each message's key by a shortest edit script, duplicate keys in order; within a run of
// unpaired messages the first of A pairs with the first of B, and so on, so that a changed key
// (a new subject, say) shows as one changed message.
std::vector<MessagePair> align_messages(const PacketDigest& a, const PacketDigest& b);

// The messages of each side whose texts differ from their partner's: their lines are needed.
void texts_to_read(const std::vector<MessagePair>& pairs, std::set<uint64_t>& a, std::set<uint64_t>& b);

// Every change in file order: the header, then message by message, then resyncs and the end.
std::vector<Change> compare_packets(const PacketDigest& a, const PacketDigest& b, const std::vector<MessagePair>& pairs,
                                    const DiffIgnore& ignore);

}  // namespace vornex
