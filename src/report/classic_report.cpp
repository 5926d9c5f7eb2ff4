// The classic report as a consumer of the decoder's events: header, messages, damage, endings.
#include "report/classic_report.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/redirected_output.h"
#include "console/video_writer.h"
#include "packet/attribute_names.h"
#include "platform/console_device.h"
#include "report/header_display.h"
#include "report/plain_in_place.h"
#include "report/renderers.h"
#include "report/text_in_place.h"

namespace vornex {

using vornex::Ending;
using vornex::Verdict;

namespace {

// Prints a packet's events as the classic report and turns what the renderers return into verdicts
// for the decoder. on_message_header() fills the recap, settles the charset and counts the
// message; on_string() and on_text() then rely on that charset. Where plain_and_buffered() holds,
// lines are built straight in the report's buffer, otherwise they go through cs.print(); a change
// to the wording of one path must be made in the other too. The console state is shared, and
// cur_attr is set just before the text it is meant for.
ConsoleState& cs = console_state;

using vornex::ATTRIBUTE_NAMES;

// A label padded to the widest, so that the plain pair copies it in one fixed-size move.
struct Label {
  char text[9];
  // The characters that count. The copy moves all eight, and the next write starts at `size`, over
  // the padding.
  size_t size;
};
constexpr size_t LABEL_WIDTH = sizeof Label::text - 1;
struct FieldLabels {
  Label label;
  Label grunged_label;
};
// on_string() indexes this by the field's value, so the rows must stand in the order of
// StringField. The second label of a row follows the word "Grunged".
constexpr FieldLabels FIELD_LABELS[] = {
    {{"\r\nDate: ", 8}, {" date: ", 7}},
    {{"\r\nTo:   ", 8}, {" to: ", 5}},
    {{"\r\nFrom: ", 8}, {" from: ", 7}},
    {{"\r\nSubj: ", 8}, {" subj: ", 7}},
};
// Checks the sizes typed by hand when compiling: one too small would cut a label, one too large
// would let its padding into the report.
constexpr bool labels_sized() {
  for (const FieldLabels& l : FIELD_LABELS) {
    if (std::string_view(l.label.text).size() != l.label.size) return false;
    if (std::string_view(l.grunged_label.text).size() != l.grunged_label.size) return false;
  }
  return true;
}
static_assert(labels_sized());

char* recap_string(MessageRecap& m, vornex::StringField field) {
  switch (field) {
    case vornex::StringField::date: return m.date;
    case vornex::StringField::to: return m.addressee;
    case vornex::StringField::from: return m.sender;
    case vornex::StringField::subject: return m.subject;
  }
  return m.subject;
}

// Any result but the two stop codes means go on, byte counts included.
Verdict verdict_of(int16_t rendered) {
  if (rendered == RENDER_ABANDON) return Verdict::abandon_packet;
  if (rendered == RENDER_END_RUN) return Verdict::end_run;
  return Verdict::go_on;
}

// Low byte first whatever the host's own order: 0x1234 is stored as 34 12.
void put_word(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

// An attribute's name and the space after it, padded so that it is copied in one fixed-size move.
struct PaddedName {
  // A name may have at most 15 characters, as the space needs the last place; a longer one stops
  // the build, since the table is made at compile time.
  char text[16];
  size_t size;
};
constexpr std::array<PaddedName, 16> padded_names() {
  std::array<PaddedName, 16> names{};
  for (size_t bit = 0; bit < names.size(); ++bit) {
    std::string_view name = ATTRIBUTE_NAMES[bit];
    for (size_t i = 0; i < name.size(); ++i) names[bit].text[i] = name[i];
    names[bit].text[name.size()] = ' ';
    names[bit].size = name.size() + 1;
  }
  return names;
}
constexpr std::array<PaddedName, 16> PADDED_ATTRIBUTE_NAMES = padded_names();

// "\r\n\r\nMsg #..." up to the attribute names, as on_message_header's calls make it.
void plain_message_lines(const vornex::MessageHeaderEvent& e, uint64_t index) {
  // The numbers at their widest and all sixteen names come to under 300, the last name's
  // padding included.
  constexpr size_t MOST = 512;
  // The reservation must cover what is written, not only what is kept: each name is copied as 16
  // bytes though `o` moves by less. Only the length up to `o` is committed.
  char* out = report_reserve(MOST);
  char* o = put_literal(out, "\r\n\r\nMsg #");
  o = put_decimal(o, index);
  o = put_literal(o, " from ");
  o = put_decimal(o, e.orig_net);
  *o++ = '/';
  o = put_decimal(o, e.orig_node);
  o = put_literal(o, " to ");
  o = put_decimal(o, e.dest_net);
  *o++ = '/';
  o = put_decimal(o, e.dest_node);
  o = put_literal(o, "  *  Attrib: ");
  o = put_decimal(o, e.attribute);
  o = put_literal(o, "  Cost: ");
  if (e.cost < 0) *o++ = '-';
  // Negating as unsigned avoids signed overflow at the lowest value: -32768 gives '-' and then
  // 32768.
  o = put_decimal(o, e.cost < 0 ? 0u - static_cast<unsigned>(e.cost) : static_cast<unsigned>(e.cost));
  if (e.attribute != 0) {
    o = put_literal(o, "\r\n");
    // Each step clears the lowest bit set, so the names come in the same order as in
    // on_message_header(): 5 gives bit 0, then bit 2.
    for (unsigned bits = e.attribute; bits != 0; bits &= bits - 1) {
      const PaddedName& name = PADDED_ATTRIBUTE_NAMES[std::countr_zero(bits)];
      std::memcpy(o, name.text, sizeof name.text);
      o += name.size;
    }
  }
  report_commit(static_cast<size_t>(o - out));
}

// A header string's label and the string in quotes, as on_string's calls make them.
void plain_string_line(const vornex::StringFieldEvent& e, const FieldLabels& labels) {
  const Label& label = e.accepted ? labels.label : labels.grunged_label;
  // Nine for "\r\nGrunged", the label at its full copied width, the string, and two quotes.
  char* out = report_reserve(9 + LABEL_WIDTH + e.bytes.size() + 2);
  char* o = out;
  if (!e.accepted) o = put_literal(o, "\r\nGrunged");
  std::memcpy(o, label.text, LABEL_WIDTH);
  o += label.size;
  *o++ = '"';
  o = put_short(o, e.bytes.data(), e.bytes.size());
  *o++ = '"';
  report_commit(static_cast<size_t>(o - out));
}

}  // namespace

ClassicReport::ClassicReport(ProductList& products, ReportOptions options) : products_(products), options_(options) {
  // The console state holds a bare pointer to this object's recap, so the destructor has to take
  // it back.
  cs.recap = &recap_;
}

ClassicReport::~ClassicReport() {
  // Cleared only if it is still this report's own; a report made later may have put its recap
  // there.
  if (cs.recap == &recap_) cs.recap = nullptr;
}

Verdict ClassicReport::on_header(const vornex::HeaderEvent& e) {
  show_packet_header(e.raw, e.info, file_name_.c_str(), products_);
  return Verdict::go_on;
}

Verdict ClassicReport::on_message_start(const vornex::MessageStartEvent& e) {
  // In paged mode every message after the first starts on a fresh screen.
  if (cs.nonstop == 0 && e.index > 1 && cs.redirected == 0) {
    pause_for_key();
    clear_screen();
  }
  return Verdict::go_on;
}

Verdict ClassicReport::on_message_header(const vornex::MessageHeaderEvent& e) {
  MessageRecap& m = recap_;
  // Six words, low byte first, with both nodes before both nets, unlike the net/node order in
  // which they are printed.
  put_word(m.fixed, e.orig_node);
  put_word(m.fixed + 2, e.dest_node);
  put_word(m.fixed + 4, e.orig_net);
  put_word(m.fixed + 6, e.dest_net);
  put_word(m.fixed + 8, e.attribute);
  put_word(m.fixed + 10, static_cast<uint16_t>(e.cost));
  if (cs.charsets != nullptr) {
    // Decided before any string is shown, from the kludges in the look-ahead.
    charset_ = vornex::decide_message_charset(e.lookahead, cs.charset_fallback).charset;
    m.charset = charset_;
    // Drops the decoder of the message before, so that no sequence left open there runs into this
    // text; on_text() makes a new one.
    text_.reset();
  }
  // This path must leave the same state as the one below: colour, message number and total.
  if (plain_and_buffered()) {
    cs.cur_attr = ATTR_MSGHDR;
    in_packet_ = e.index;
    ++total_;
    plain_message_lines(e, in_packet_);
    return Verdict::go_on;
  }
  cs.print("\r\n\r\n");
  cs.cur_attr = ATTR_MSGHDR;
  in_packet_ = e.index;
  cs.print("Msg #%lu from %u/%u to %u/%u", static_cast<unsigned long>(in_packet_), e.orig_net, e.orig_node,
           e.dest_net, e.dest_node);
  cs.print("  *  Attrib: %u  Cost: %d", e.attribute, e.cost);
  ++total_;
  if (e.attribute != 0) {
    cs.print("\r\n");
    for (int bit = 0; bit < 16; ++bit) {
      if (e.attribute & (1u << bit)) cs.print("%s ", ATTRIBUTE_NAMES[bit]);
    }
  }
  return Verdict::go_on;
}

Verdict ClassicReport::on_string(const vornex::StringFieldEvent& e) {
  const FieldLabels& labels = FIELD_LABELS[static_cast<size_t>(e.field)];
  if (plain_and_buffered()) {
    char* recap = recap_string(recap_, e.field);
    copy_short(recap, e.bytes.data(), e.bytes.size());
    recap[e.bytes.size()] = 0;
    // The plain line carries no colours, so only the colour that the longer path ends with is set;
    // ATTR_SERIOUS would leave no trace.
    if (!e.accepted) cs.cur_attr = ATTR_MSGHDR;
    plain_string_line(e, labels);
    cs.paging_armed = 0;
    return Verdict::go_on;
  }
  if (e.accepted) {
    cs.print("%s", labels.label.text);
  } else {
    cs.print("\r\n");
    cs.cur_attr = ATTR_SERIOUS;
    cs.print("Grunged");
    cs.cur_attr = ATTR_MSGHDR;
    cs.print("%s", labels.grunged_label.text);
  }
  // Copied before rendering, so a page break inside it shows it in the recap.
  char* recap = recap_string(recap_, e.field);
  std::memcpy(recap, e.bytes.data(), e.bytes.size());
  recap[e.bytes.size()] = 0;
  if (cs.charsets != nullptr) return verdict_of(print_decoded_field(e.bytes, charset_));
  return verdict_of(print_field(e.bytes));
}

Verdict ClassicReport::on_text(const vornex::TextChunkEvent& e) {
  bool decoded = cs.charsets != nullptr;
  // Made at the first chunk and kept for the rest, so that a sequence cut between two chunks can
  // be completed.
  if (decoded && e.index == 0) text_.emplace(*cs.charsets, charset_);
  // An empty chunk returns before the line end is printed, so a message with no text adds no blank
  // line here.
  if (e.bytes.empty()) {
    // A sequence cut by the end of the chunk before, with nothing after it.
    if (decoded && e.last && !e.skipped) return verdict_of(print_decoded_text(e.bytes, true, *text_));
    return Verdict::go_on;
  }
  cs.cur_attr = ATTR_TEXT;
  if (plain_and_buffered()) {
    // The line end as plain_print() would put it, without reading a format.
    char* out = report_reserve(2);
    report_commit(static_cast<size_t>(put_literal(out, "\r\n") - out));
  } else {
    cs.print("\r\n");
  }
  // A skipped text still gets its line end, but none of its bytes are shown.
  if (e.skipped) return Verdict::go_on;
  int16_t r = decoded ? print_decoded_text(e.bytes, e.last, *text_) : print_text(e.bytes);
  // Stop codes must be taken out before the cast below, where a negative number would turn huge
  // and pass for a chunk shown whole.
  if (r < 0) return verdict_of(r);
  // A result of 100 for a chunk of 4096 asks the decoder to skip the rest of the text; 4096 goes
  // on to the next chunk.
  return static_cast<size_t>(r) < e.bytes.size() ? Verdict::skip_text : Verdict::go_on;
}

Verdict ClassicReport::on_resync(const vornex::ResyncEvent&) {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SERIOUS;
  cs.print("Grunged packet: attempting resync, expect some garbage");
  platform::ConsoleDevice* dev = platform::active_console();
  // The key is read only when one is waiting, so a resync does not stop for input. A key other
  // than 'A' is used up and the resync goes on.
  if (dev != nullptr && dev->key_waiting() && key_upper(get_key()) == 'A') {
    cs.print("\r\nKeyboard abort\r\n");
    return Verdict::abandon_packet;
  }
  return Verdict::go_on;
}

// The message is printed while the recap still holds its strings; they are cleared before the last
// line end, which is already in the text colour.
void ClassicReport::error_tail(const char* message) {
  cs.print("\r\n");
  cs.cur_attr = ATTR_SERIOUS;
  cs.print("%s", message);
  cs.cur_attr = ATTR_TEXT;
  recap_.clear_strings();
  cs.print("\r\n");
}

void ClassicReport::on_end(const vornex::PacketEndEvent& e) {
  // A file that is no packet is not counted as one.
  if (e.how == Ending::not_a_packet) --packets_found_;
  if (e.how == Ending::ended_run) ended_ = true;
  switch (e.how) {
    case Ending::terminator:
      if (plain_and_buffered()) {
        cs.cur_attr = ATTR_SUMMARY;
        // Room to spare: 17 characters, at most 20 digits for a 64-bit count and five for " msgs"
        // come to 42.
        char* out = report_reserve(64);
        char* o = put_literal(out, "\r\nEnd of packet: ");
        o = put_decimal(o, in_packet_);
        o = put_literal(o, " msg");
        // The same rule as plural(): "0 msgs", "1 msg", "2 msgs".
        if (in_packet_ != 1) *o++ = 's';
        report_commit(static_cast<size_t>(o - out));
        break;
      }
      cs.print("\r\n");
      cs.cur_attr = ATTR_SUMMARY;
      cs.print("End of packet: %lu msg%s", static_cast<unsigned long>(in_packet_), plural(in_packet_));
      break;
    case Ending::unexpected_end:
      error_tail("Unexpected end of packet");
      break;
    case Ending::incomplete_header:
      error_tail("Incomplete msg header");
      break;
    case Ending::no_text:
      error_tail("No msg text");
      break;
    // Unlike the endings that use error_tail(), this one keeps the recap's strings, adds no
    // closing line end and leaves the colour at ATTR_SERIOUS.
    case Ending::premature_end:
      cs.print("\r\n");
      cs.cur_attr = ATTR_SERIOUS;
      cs.print("Premature end of message");
      break;
    case Ending::short_file:
      cs.print("\r\n");
      cs.cur_attr = ATTR_SERIOUS;
      // The offset serves as the file's length here, narrowed to fit %u.
      cs.print("Packet %s short:  %u byte%s", file_name_.c_str(), static_cast<unsigned>(e.next_offset),
               plural(e.next_offset));
      break;
    case Ending::not_a_packet:
      cs.print("\r\n");
      cs.cur_attr = ATTR_SERIOUS;
      cs.print("\"%s\" not version 2.x; may not be a packet", file_name_.c_str());
      break;
    // Neither adds a closing line; an ended run has already been noted in ended_ above.
    case Ending::abandoned:
    case Ending::ended_run:
      break;
  }
}

}  // namespace vornex
