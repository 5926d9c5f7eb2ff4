// The decoder's events as one line each, taken through the C++ interface or the C one alike, with
// verdicts answered from a script: so the two interfaces can be compared line for line. The look
// ahead is left out, since its length is the reader's capacity.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <vornex/packet_decoder.h>
#include <vornex/vornex.h>

namespace vornex {

// Turns decoder events into text lines and answers them from a script. For most events,
// LoggingConsumer and the C callbacks unpack their own event types into plain values and share the
// builders in event_lines. The start, resync and trailer lines are spelled out in both places
// instead, so a change to one must be made in the other or the logs stop matching. Both paths end
// in EventLog::log, which stores the line and returns the scripted number for the caller to cast
// to its own verdict type. Trailer and end events take no answer.
struct EventLog {
  std::vector<std::string> lines;
  // The n-th event (from 0) that takes a verdict is answered script[n]; any value past 3 goes on.
  std::vector<uint8_t> script;
  size_t answered = 0;

  // With script {0, 2, 9} the first event gets 0, the second 2, the third 0 because 9 is past 3,
  // and later ones 0 because the script has run out.
  int next_verdict() {
    // The count goes up even past the end of the script, so answered tells how many verdicts were
    // asked for in all.
    size_t n = answered++;
    return n < script.size() && script[n] <= 3 ? script[n] : 0;
  }
  int log(std::string line, bool takes_verdict = true) {
    // An event without a verdict leaves the counter alone, so it does not use up a script entry.
    int v = takes_verdict ? next_verdict() : 0;
    // Only a nonzero answer is written out; a line without an arrow means the decoder was told 0.
    if (v != 0) line += " -> " + std::to_string(v);
    lines.push_back(std::move(line));
    return v;
  }
  std::string text() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};

namespace event_lines {

// Takes unsigned values only: a negative number would wrap to a huge one, so signed fields such as
// cost and error go through std::to_string directly.
inline std::string num(uint64_t v) { return std::to_string(v); }

// Bytes printable as they are, anything else as \xNN.
inline std::string quoted(std::string_view bytes) {
  std::string s = "'";
  // The unsigned type keeps bytes from 0x80 up positive; as a negative char, 0x80 would print as
  // ffffff80 instead of 80.
  for (unsigned char c : bytes) {
    // The backslash and the quote are escaped too, as \x5c and \x27, so a packet byte cannot be
    // mistaken for an escape or for the closing quote.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  return s + "'";
}

// Zone 2, net 280, node 100, point 0 and domain abc give 2:280/100.0@'abc'. A zero point and an
// empty domain are still written, so the shape of the line stays fixed.
inline std::string address(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, std::string_view domain) {
  return num(zone) + ":" + num(net) + "/" + num(node) + "." + num(point) + "@" + quoted(domain);
}

// The addresses arrive already formatted by address(), since the two interfaces hold them in
// different structs.
inline std::string header(uint64_t offset, int variant, const std::string& orig, const std::string& dest,
                          uint16_t product, uint16_t revision, std::string_view password, uint16_t cap,
                          uint16_t cap_valid, uint16_t baud) {
  return "header@" + num(offset) + " variant " + num(static_cast<uint64_t>(variant)) + " " + orig + " > " + dest +
         " product " + num(product) + "." + num(revision) + " password " + quoted(password) + " cap " + num(cap) +
         "/" + num(cap_valid) + " baud " + num(baud);
}

// The cost is signed here, so a stored word of 0xFFFF shows as -1.
inline std::string message_header(uint64_t offset, uint64_t index, uint16_t orig_net, uint16_t orig_node,
                                  uint16_t dest_net, uint16_t dest_node, uint16_t attribute, int16_t cost) {
  return "msg@" + num(offset) + " #" + num(index) + " " + num(orig_net) + "/" + num(orig_node) + ">" +
         num(dest_net) + "/" + num(dest_node) + " attr " + num(attribute) + " cost " + std::to_string(cost);
}

// Bytes Joe of field 1 at offset 72, accepted, with next offset 76, give "string@72 1 'Joe' ok
// next 76". The problem number appears only after "grunged", so on an accepted string a differing
// problem value does not show in the log.
inline std::string string_field(uint64_t offset, int field, std::string_view bytes, bool accepted, int problem,
                                uint64_t next) {
  return "string@" + num(offset) + " " + num(static_cast<uint64_t>(field)) + " " + quoted(bytes) +
         (accepted ? " ok" : " grunged ") + (accepted ? "" : num(static_cast<uint64_t>(problem))) + " next " +
         num(next);
}

// Only the length of the chunk is logged, not its bytes, so equal lines do not prove equal text.
inline std::string text(uint64_t offset, uint64_t index, size_t length, bool last, bool terminated, bool skipped) {
  return "text@" + num(offset) + " #" + num(index) + " len " + num(length) + (last ? " last" : "") +
         (terminated ? " nul" : "") + (skipped ? " skipped" : "");
}

inline std::string end(uint64_t offset, int how, uint64_t messages, uint64_t next, int error) {
  return "end@" + num(offset) + " how " + num(static_cast<uint64_t>(how)) + " msgs " + num(messages) + " next " +
         num(next) + " error " + std::to_string(error);
}

}  // namespace event_lines

// Logs through the C++ interface.
class LoggingConsumer : public vornex::PacketConsumer {
 public:
  // Keeps a reference, so the log must outlive the consumer.
  explicit LoggingConsumer(EventLog& log) : log_(log) {}

  vornex::Verdict on_header(const vornex::HeaderEvent& e) override {
    const vornex::PacketInfo& i = e.info;
    using event_lines::address;
    // The enum and the string views are reduced to the same plain arguments that the C callback
    // passes.
    return verdict(event_lines::header(
        e.offset, static_cast<int>(i.variant), address(i.orig.zone, i.orig.net, i.orig.node, i.orig.point, i.orig.domain),
        address(i.dest.zone, i.dest.net, i.dest.node, i.dest.point, i.dest.domain), i.product_code, i.revision,
        i.password, i.capability_word, i.capability_valid, i.baud));
  }
  vornex::Verdict on_message_start(const vornex::MessageStartEvent& e) override {
    return verdict("start@" + event_lines::num(e.offset) + " #" + event_lines::num(e.index));
  }
  vornex::Verdict on_message_header(const vornex::MessageHeaderEvent& e) override {
    return verdict(event_lines::message_header(e.offset, e.index, e.orig_net, e.orig_node, e.dest_net, e.dest_node,
                                               e.attribute, e.cost));
  }
  vornex::Verdict on_string(const vornex::StringFieldEvent& e) override {
    return verdict(event_lines::string_field(e.offset, static_cast<int>(e.field), e.bytes, e.accepted,
                                             static_cast<int>(e.problem), e.next_offset));
  }
  vornex::Verdict on_text(const vornex::TextChunkEvent& e) override {
    return verdict(event_lines::text(e.offset, e.index, e.bytes.size(), e.last, e.terminated, e.skipped));
  }
  vornex::Verdict on_resync(const vornex::ResyncEvent& e) override {
    return verdict("resync@" + event_lines::num(e.offset) + " " + event_lines::num(e.word));
  }
  void on_trailer(const vornex::TrailerEvent& e) override {
    // Passing false keeps the trailer from taking a scripted answer; the callback returns void and
    // could not deliver one.
    log_.log("trailer@" + event_lines::num(e.offset) + " len " + event_lines::num(e.length) +
                 (e.padding_only ? " padding" : ""),
             false);
  }
  void on_end(const vornex::PacketEndEvent& e) override {
    log_.log(event_lines::end(e.offset, static_cast<int>(e.how), e.messages, e.next_offset, e.error), false);
  }

 private:
  // The cast carries the script's numbers 0 to 3 over unchanged, so a script means the same
  // through both interfaces only while their verdict numbering agrees.
  vornex::Verdict verdict(std::string line) { return static_cast<vornex::Verdict>(log_.log(std::move(line))); }
  EventLog& log_;
};

// Logs through the C interface; the context is the EventLog.
namespace c_logging {

// The cast is unchecked: the context registered with CALLBACKS must be a pointer to a live
// EventLog.
inline EventLog& log_of(void* context) { return *static_cast<EventLog*>(context); }
// Borrows the bytes without copying; the callbacks format them into a line before they return.
inline std::string_view view(vornex_bytes b) { return {b.data, b.size}; }
inline vornex_verdict verdict(void* context, std::string line) {
  return static_cast<vornex_verdict>(log_of(context).log(std::move(line)));
}

inline vornex_verdict on_header(void* context, const vornex_header_event* e) {
  using event_lines::address;
  return verdict(context, event_lines::header(
                              e->offset, e->variant,
                              address(e->orig.zone, e->orig.net, e->orig.node, e->orig.point, view(e->orig.domain)),
                              address(e->dest.zone, e->dest.net, e->dest.node, e->dest.point, view(e->dest.domain)),
                              e->product_code, e->revision, view(e->password), e->capability_word,
                              e->capability_valid, e->baud));
}
inline vornex_verdict on_message_start(void* context, const vornex_message_start_event* e) {
  return verdict(context, "start@" + event_lines::num(e->offset) + " #" + event_lines::num(e->index));
}
inline vornex_verdict on_message_header(void* context, const vornex_message_header_event* e) {
  return verdict(context, event_lines::message_header(e->offset, e->index, e->orig_net, e->orig_node, e->dest_net,
                                                      e->dest_node, e->attribute, e->cost));
}
inline vornex_verdict on_string(void* context, const vornex_string_event* e) {
  // C flags are integers, so they are compared with 0 and any nonzero value counts as true, as
  // bool does on the C++ side.
  return verdict(context, event_lines::string_field(e->offset, e->field, view(e->bytes), e->accepted != 0,
                                                    e->problem, e->next_offset));
}
inline vornex_verdict on_text(void* context, const vornex_text_event* e) {
  return verdict(context, event_lines::text(e->offset, e->index, e->bytes.size, e->last != 0, e->terminated != 0,
                                            e->skipped != 0));
}
inline vornex_verdict on_resync(void* context, const vornex_resync_event* e) {
  return verdict(context, "resync@" + event_lines::num(e->offset) + " " + event_lines::num(e->word));
}
inline void on_trailer(void* context, const vornex_trailer_event* e) {
  // Goes to log() directly, since verdict() would use up a script entry.
  log_of(context).log("trailer@" + event_lines::num(e->offset) + " len " + event_lines::num(e->length) +
                          (e->padding_only != 0 ? " padding" : ""),
                      false);
}
inline void on_end(void* context, const vornex_end_event* e) {
  log_of(context).log(event_lines::end(e->offset, e->how, e->messages, e->next_offset, e->error), false);
}

// The events alone: no lines, no checks.
inline const vornex_callbacks CALLBACKS = {on_header, on_message_start, on_message_header, on_string, on_text,
                                           on_resync, on_trailer,       on_end,            nullptr,   nullptr};

}  // namespace c_logging

}  // namespace vornex
