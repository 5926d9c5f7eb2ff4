// Field-by-field comparison of two digests.
#include "diff/packet_diff.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "diff/sequence_diff.h"
#include "packet/attribute_names.h"

namespace vornex {

namespace {

// Compares two packet digests and lists what differs as Change records. align_messages pairs the
// messages on their keys, texts_to_read names those whose lines a second walk must fetch, and
// compare_packets then runs one Comparison over header, pairs, resyncs and end, each step
// appending to the same vector, so the order of the calls is the order of the output. The pairs
// point into the digests' own messages: both digests must outlive them, and their message lists
// must not grow or shrink in between. The small functions at the top make values into text.
std::string number_text(uint64_t value) { return std::to_string(value); }

std::string hex_word(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The point is written even when it is 0, as in "1:2/3.0"; the domain follows after '@' only when
// there is one.
std::string address_text(const Address& a) {
  std::string text = number_text(a.zone) + ":" + number_text(a.net) + "/" + number_text(a.node) + "." + number_text(a.point);
  if (!a.domain.empty()) (text += '@') += a.domain;
  return text;
}

std::string date_text(const PacketInfo& i) {
  char text[48];
  std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", i.year, i.month, i.day, i.hour, i.minute, i.second);
  return text;
}

// One row for each header field that is compared: the name ends the change's path, and `value`
// makes the text that is both compared and shown. A field added here is compared without further
// code, but needs a line in header_field_ignored if it is to be ignored on its own.
struct HeaderField {
  const char* name;
  std::string (*value)(const PacketInfo& info);
  // Set where the text holds bytes from the packet itself, such as a password or an address's
  // domain, so that the output escapes them.
  bool packet_bytes;
};

// In the order of the header's own fields.
const HeaderField HEADER_FIELDS[] = {
    {"variant", [](const PacketInfo& i) { return std::string(variant_name(i.variant)); }, false},
    {"orig", [](const PacketInfo& i) { return address_text(i.orig); }, true},
    {"dest", [](const PacketInfo& i) { return address_text(i.dest); }, true},
    {"date", date_text, false},
    {"baud", [](const PacketInfo& i) { return number_text(i.baud); }, false},
    {"product", [](const PacketInfo& i) { return hex_word(i.product_code); }, false},
    {"revision", [](const PacketInfo& i) { return number_text(i.revision); }, false},
    {"password", [](const PacketInfo& i) { return std::string(i.password); }, true},
    {"capability", [](const PacketInfo& i) { return hex_word(i.capability_word); }, false},
    {"capability_valid", [](const PacketInfo& i) { return hex_word(i.capability_valid); }, false},
};

// The names are compared with those in HEADER_FIELDS, so a field renamed there must be renamed
// here, or its switch stops working.
bool header_field_ignored(std::string_view name, const DiffIgnore& ignore) {
  return ignore.header || (name == "date" && ignore.header_date) || (name == "password" && ignore.password);
}

// Names the set bits from the lowest up: 0x0003 gives the first two names with a comma between. No
// bit set gives "0", so the value is never an empty text.
std::string attribute_text(uint16_t attribute) {
  std::string text;
  for (int bit = 0; bit < 16; ++bit) {
    if ((attribute & (1u << bit)) == 0) continue;
    if (!text.empty()) text += ",";
    text += ATTRIBUTE_NAMES[bit];
  }
  return text.empty() ? "0" : text;
}

// Indexed like MessageDigest::strings, which the digester fills by the field's enum value; the
// order must stay the same in both, and the subject must stay at 3, where message() looks for it.
const char* const STRING_NAMES[] = {"date", "to", "from", "subject"};

// Holds references only, so the digests, the switches and the output vector must outlive it. Each
// public method appends its own changes and leaves the earlier ones alone.
class Comparison {
 public:
  Comparison(const PacketDigest& a, const PacketDigest& b, const DiffIgnore& ignore, std::vector<Change>& out)
      : a_(a), b_(b), ignore_(ignore), out_(out) {}

  void header(const PacketDigest& a, const PacketDigest& b) {
    // Ignoring the header hides differences in its fields, but not a header that only one side
    // has: that is still reported below.
    if ((ignore_.header || !a.has_header) && a.has_header == b.has_header) return;
    if (!a.has_header || !b.has_header) {
      Change c = at("header", 0, 0);
      c.kind = a.has_header ? ChangeKind::removed : ChangeKind::added;
      out_.push_back(c);
      return;
    }
    // The fields are read from the raw header only here, when both sides have one.
    const PacketInfo ia = read_packet_info(a.raw), ib = read_packet_info(b.raw);
    for (const HeaderField& field : HEADER_FIELDS) {
      if (header_field_ignored(field.name, ignore_)) continue;
      std::string va = field.value(ia), vb = field.value(ib);
      // Compared as text, so two values that print alike count as equal.
      if (va == vb) continue;
      Change c = at(std::string("header.") + field.name, 0, 0);
      c.a = std::move(va);
      c.b = std::move(vb);
      c.packet_bytes = field.packet_bytes;
      out_.push_back(std::move(c));
    }
  }

  void message(const MessagePair& pair) {
    if (pair.a == nullptr || pair.b == nullptr) {
      // Exactly one side is set here. The change is a whole message added or removed, shown by its
      // subject, with index and offset on its own side only.
      const MessageDigest& m = pair.a != nullptr ? *pair.a : *pair.b;
      Change c;
      c.path = "message." + number_text(m.index);
      c.kind = pair.a != nullptr ? ChangeKind::removed : ChangeKind::added;
      (pair.a != nullptr ? c.index_a : c.index_b) = m.index;
      (pair.a != nullptr ? c.offset_a : c.offset_b) = m.offset;
      (pair.a != nullptr ? c.a : c.b) = (pair.a != nullptr ? a_ : b_).view(m.strings[3].bytes);
      c.packet_bytes = true;
      out_.push_back(std::move(c));
      return;
    }
    const MessageDigest& a = *pair.a;
    const MessageDigest& b = *pair.b;
    // The path carries A's index even when the partner in B stands elsewhere; B's own index goes
    // into index_b.
    const std::string base = "message." + number_text(a.index) + ".";
    // Values are made into text only where they differ.
    auto field = [&](const char* name, bool same, auto text_of) {
      if (same) return;
      Change c = in_message(base + name, a, b, a.offset, b.offset);
      c.a = text_of(a);
      c.b = text_of(b);
      out_.push_back(std::move(c));
    };
    // Without its fixed part a message has no numbers read from it, and this line tells the reader
    // why the ones below may differ.
    field("fixed_part", a.fixed_part == b.fixed_part, [](const MessageDigest& m) { return m.fixed_part ? "whole" : "cut"; });
    field("orig", a.orig_net == b.orig_net && a.orig_node == b.orig_node,
          [](const MessageDigest& m) { return number_text(m.orig_net) + "/" + number_text(m.orig_node); });
    field("dest", a.dest_net == b.dest_net && a.dest_node == b.dest_node,
          [](const MessageDigest& m) { return number_text(m.dest_net) + "/" + number_text(m.dest_node); });
    field("attributes", a.attribute == b.attribute, [](const MessageDigest& m) { return attribute_text(m.attribute); });
    field("cost", a.cost == b.cost, [](const MessageDigest& m) { return std::to_string(m.cost); });
    for (size_t i = 0; i < 4; ++i) {
      const StringDigest& sa = a.strings[i];
      const StringDigest& sb = b.strings[i];
      const std::string_view va = a_.view(sa.bytes), vb = b_.view(sb.bytes);
      // Whether the string was seen counts too: a missing string and an empty one have the same
      // bytes, yet are a change.
      if (sa.seen == sb.seen && va == vb && sa.accepted == sb.accepted) continue;
      // A string that was never reached has no offset of its own, so the start of its message
      // stands in.
      Change c = in_message(base + STRING_NAMES[i], a, b, sa.seen ? sa.offset : a.offset, sb.seen ? sb.offset : b.offset);
      // Seen on both sides is a changed string; seen in A alone is removed, in B alone added.
      c.kind = sa.seen == sb.seen ? ChangeKind::changed : sa.seen ? ChangeKind::removed : ChangeKind::added;
      c.a = va;
      c.b = vb;
      c.packet_bytes = true;
      // A string that was not seen is not accepted either, but that does not make it grunged.
      c.grunged_a = sa.seen && !sa.accepted;
      c.grunged_b = sb.seen && !sb.accepted;
      out_.push_back(std::move(c));
    }
    // The line count is compared beside the hash; after take_lines both come from the line by line
    // reading of the second walk, so texts whose lines turn out equal there yield no change.
    if (a.text_hash != b.text_hash || a.lines != b.lines) text(base + "text", a, b);
  }

  void resyncs(const PacketDigest& a, const PacketDigest& b) {
    // Resyncs have no key, so they pair by position: the first with the first, and the surplus of
    // the longer list is added or removed. One extra resync early on can thus shift all pairs
    // after it.
    for (size_t i = 0; i < std::max(a.resyncs.size(), b.resyncs.size()); ++i) {
      const ResyncDigest* ra = i < a.resyncs.size() ? &a.resyncs[i] : nullptr;
      const ResyncDigest* rb = i < b.resyncs.size() ? &b.resyncs[i] : nullptr;
      // Only the length counts. A different offset follows from any earlier change in size and is
      // no change by itself.
      if (ra != nullptr && rb != nullptr && ra->length == rb->length) continue;
      Change c;
      c.path = "resync." + number_text(i + 1);
      c.kind = ra == nullptr ? ChangeKind::added : rb == nullptr ? ChangeKind::removed : ChangeKind::changed;
      if (ra != nullptr) {
        c.offset_a = ra->offset;
        c.a = number_text(ra->length) + " bytes";
      }
      if (rb != nullptr) {
        c.offset_b = rb->offset;
        c.b = number_text(rb->length) + " bytes";
      }
      out_.push_back(std::move(c));
    }
  }

  void end(const PacketDigest& a, const PacketDigest& b) {
    // The same holds for the end: end_offset is shown but not compared.
    if (a.ending != b.ending) {
      Change c = at("end", a.end_offset, b.end_offset);
      c.a = ending_name(a.ending);
      c.b = ending_name(b.ending);
      out_.push_back(std::move(c));
    }
    if (a.trailer_length != b.trailer_length) {
      Change c = at("trailer", a.end_offset, b.end_offset);
      c.a = number_text(a.trailer_length) + " bytes";
      c.b = number_text(b.trailer_length) + " bytes";
      out_.push_back(std::move(c));
    }
  }

 private:
  static Change at(std::string path, uint64_t offset_a, uint64_t offset_b) {
    Change c;
    c.path = std::move(path);
    c.offset_a = offset_a;
    c.offset_b = offset_b;
    return c;
  }
  static Change in_message(std::string path, const MessageDigest& a, const MessageDigest& b, uint64_t offset_a,
                           uint64_t offset_b) {
    Change c = at(std::move(path), offset_a, offset_b);
    c.index_a = a.index;
    c.index_b = b.index;
    return c;
  }

  // The lines that differ, as hunks of a unified diff; held lines only, else the range.
  void text(const std::string& path, const MessageDigest& a, const MessageDigest& b) {
    // Lines are held when the second walk kept them all: nothing was capped, and there are as many
    // digests as lines counted. A hunk needs this on both sides.
    const bool held = !a.lines_capped && !b.lines_capped && a.line_digests.size() == a.lines &&
                      b.line_digests.size() == b.lines;
    if (!held) {
      Change c = in_message(path, a, b, a.text_offset, b.text_offset);
      c.line_a = 1;
      c.line_b = 1;
      c.count_a = a.lines;
      c.count_b = b.lines;
      // The first line that differs, as far as lines are held on both sides.
      size_t first = 0;
      // Stops at the end of the shorter held list, so when all held lines agree, the first line
      // past them is taken as the start.
      while (first < a.line_digests.size() && first < b.line_digests.size() &&
             a.line_digests[first].hash == b.line_digests[first].hash) {
        ++first;
      }
      c.line_a = c.line_b = first + 1;
      // The counts are unsigned, so a side with no lines left gives 0 here instead of wrapping
      // round to a huge number.
      c.count_a = a.lines > first ? a.lines - first : 0;
      c.count_b = b.lines > first ? b.lines - first : 0;
      out_.push_back(std::move(c));
      return;
    }
    // The diff runs on the hashes alone; the bytes are needed only for the runs that differ.
    std::vector<uint64_t> ha, hb;
    for (const LineDigest& l : a.line_digests) ha.push_back(l.hash);
    for (const LineDigest& l : b.line_digests) hb.push_back(l.hash);
    for (const DiffRun& run : diff_sequences(ha, hb)) {
      if (run.same) continue;
      // A run with no lines in A takes the offset of the line it stands before; behind A's last
      // line there is none, so the start of the text serves. B is treated alike below.
      uint64_t oa = run.a_count > 0 ? a.line_digests[run.a_start].offset
                    : run.a_start < a.line_digests.size() ? a.line_digests[run.a_start].offset
                                                          : a.text_offset;
      uint64_t ob = run.b_count > 0 ? b.line_digests[run.b_start].offset
                    : run.b_start < b.line_digests.size() ? b.line_digests[run.b_start].offset
                                                          : b.text_offset;
      Change c = in_message(path, a, b, oa, ob);
      c.packet_bytes = true;
      // Runs count from 0 and changes from 1. For a pure insertion line_a is the line before which
      // B's lines go, with count_a 0.
      c.line_a = run.a_start + 1;
      c.count_a = run.a_count;
      c.line_b = run.b_start + 1;
      c.count_b = run.b_count;
      for (size_t i = 0; i < run.a_count; ++i) {
        const std::string& bytes = a.line_digests[run.a_start + i].bytes;
        // All removed lines go in before the added ones, the usual order in a hunk.
        c.lines.push_back({'-', bytes});
        // The bytes are also joined into one value, which the JSON output writes; the carriage
        // return stands between lines, not after the last.
        if (i > 0) c.a += '\r';
        c.a += bytes;
      }
      for (size_t i = 0; i < run.b_count; ++i) {
        const std::string& bytes = b.line_digests[run.b_start + i].bytes;
        c.lines.push_back({'+', bytes});
        if (i > 0) c.b += '\r';
        c.b += bytes;
      }
      out_.push_back(std::move(c));
    }
  }

  const PacketDigest& a_;
  const PacketDigest& b_;
  const DiffIgnore& ignore_;
  std::vector<Change>& out_;
};

}  // namespace

std::vector<MessagePair> align_messages(const PacketDigest& a, const PacketDigest& b) {
  std::vector<uint64_t> ka, kb;
  for (const MessageDigest& m : a.messages) ka.push_back(m.key);
  for (const MessageDigest& m : b.messages) kb.push_back(m.key);
  std::vector<MessagePair> pairs;
  // Changed runs are paired as well as equal ones, so a run of 3 messages in A against 1 in B
  // gives one pair and two messages of A alone.
  for (const DiffRun& run : diff_sequences(ka, kb)) {
    // Two unsigned counts: the smaller bounds the pairs, and at most one of the two loops after it
    // has anything left to do.
    size_t paired = std::min(run.a_count, run.b_count);
    for (size_t i = 0; i < paired; ++i) pairs.push_back({&a.messages[run.a_start + i], &b.messages[run.b_start + i]});
    for (size_t i = paired; i < run.a_count; ++i) pairs.push_back({&a.messages[run.a_start + i], nullptr});
    for (size_t i = paired; i < run.b_count; ++i) pairs.push_back({nullptr, &b.messages[run.b_start + i]});
  }
  return pairs;
}

void texts_to_read(const std::vector<MessagePair>& pairs, std::set<uint64_t>& a, std::set<uint64_t>& b) {
  for (const MessagePair& p : pairs) {
    // A message without a partner is reported whole, so its lines are not needed.
    if (p.a == nullptr || p.b == nullptr) continue;
    // The same test that Comparison::message makes before it compares texts. The two must stay
    // alike: a difference passed over here would have no lines held and come out as a bare range.
    if (p.a->text_hash == p.b->text_hash && p.a->lines == p.b->lines) continue;
    // Both sides go in together, so one set is empty exactly when the other is, and both texts get
    // hashes made in the same way.
    a.insert(p.a->index);
    b.insert(p.b->index);
  }
}

std::vector<Change> compare_packets(const PacketDigest& a, const PacketDigest& b, const std::vector<MessagePair>& pairs,
                                    const DiffIgnore& ignore) {
  std::vector<Change> changes;
  Comparison comparison(a, b, ignore, changes);
  comparison.header(a, b);
  for (const MessagePair& pair : pairs) comparison.message(pair);
  comparison.resyncs(a, b);
  comparison.end(a, b);
  return changes;
}

}  // namespace vornex
