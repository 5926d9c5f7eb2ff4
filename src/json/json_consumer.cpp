// Writing the JSON Lines objects: file, packet, message, text lines, problems, end, summary.
#include "json/json_consumer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "json/message_fields.h"
#include "problems/input_problems.h"

namespace vornex {

namespace {

// Indexed by the value of Variant, so the order must follow that enum; STRING_KEYS follows
// StringField in the same way.
constexpr const char* VARIANT_NAMES[] = {"FSC-0045", "FSC-0048", "FSC-0039", "FTS-0001"};
constexpr const char* STRING_KEYS[] = {"date", "to", "from", "subject"};
// In the order of InputKind.
constexpr const char* INPUT_KIND_NAMES[] = {"packet", "short_file", "not_a_packet", "unreadable"};

// Without a domain the key is still written, as null, so an address has the same keys in every
// variant.
void write_address(JsonLines& out, const char* name, const Address& a, bool has_domain) {
  out.begin_object(name);
  out.number("zone", a.zone);
  out.number("net", a.net);
  out.number("node", a.node);
  out.number("point", a.point);
  if (has_domain) {
    out.packet_string("domain", a.domain);
  } else {
    out.null("domain");
  }
  out.end_object();
}

// What a bytes object holds.
constexpr const char* RESYNC = "resync";
// The code compares these kinds by address, not by text, so add_bytes() must be given the
// constants themselves and not an equal literal.
constexpr const char* TRAILER = "trailer";
constexpr const char* FOREIGN = "file";
constexpr const char* IGNORED = "ignored";

const char* source_name(CharsetSource source) {
  switch (source) {
    case CharsetSource::chrs: return "chrs";
    case CharsetSource::codepage: return "codepage";
    case CharsetSource::fallback: return "fallback";
  }
  return "fallback";
}

}  // namespace

JsonConsumer::JsonConsumer(platform::OutputSink& sink, Charset fallback, bool raw)
    : fallback_(fallback), sink_(sink), out_(sink, tables_) {
  out_.set_raw(raw);
}

// Clears what the previous input may have left half gathered: a pending message, an open text end,
// held bytes and a trailer. The counters go on, as they belong to the whole run.
void JsonConsumer::on_input_begin(const InputBeginEvent& event) {
  path_ = event.path;
  out_.set_path(path_);
  message_pending_ = false;
  text_ending_ = false;
  drop_bytes();
  trailer_.reset();
  ++files_;
  out_.begin("file");
  out_.path_string("path");
  out_.number_or_null("size", event.size);
  out_.text("kind", INPUT_KIND_NAMES[static_cast<size_t>(event.kind)]);
  out_.end();
  write_held();
}

Verdict JsonConsumer::on_header(const HeaderEvent& event) {
  ++packets_;
  // The last message of an earlier packet may have left its own charset set; the header's strings
  // are written in the fallback.
  out_.set_charset(fallback_);
  const PacketInfo& info = event.info;
  bool fsc0045 = info.variant == Variant::fsc0045;
  out_.begin("packet");
  out_.path_string("path");
  out_.number("offset", event.offset);
  out_.text("variant", VARIANT_NAMES[static_cast<size_t>(info.variant)]);
  write_address(out_, "orig", info.orig, fsc0045);
  // A stoneage packet has a domain for its destination only, so orig gets a null there.
  write_address(out_, "dest", info.dest, fsc0045 || info.variant == Variant::stoneage);
  out_.begin_object("product");
  out_.number("code", info.product_code);
  const std::string* entry = products_.name(info.product_code);
  // A product code without an entry is looked up as an empty string, and its name is written as
  // null below.
  ProductFields fields = product_fields(entry != nullptr ? *entry : std::string_view());
  if (entry != nullptr) {
    out_.packet_string("name", fields.name);
  } else {
    out_.null("name");
  }
  for (auto [name, field] : {std::pair{"os", fields.os}, std::pair{"type", fields.type}}) {
    if (field) {
      out_.packet_string(name, *field);
    } else {
      out_.null(name);
    }
  }
  out_.end_object();
  out_.number("revision", info.revision);
  out_.packet_string("password", info.password);
  // This variant has neither field, and null keeps that apart from a value of zero.
  if (fsc0045) {
    out_.null("capability");
    out_.null("created");
  } else {
    out_.begin_object("capability");
    out_.number("word", info.capability_word);
    out_.number("valid_copy", info.capability_valid);
    out_.end_object();
    out_.begin_object("created");
    out_.number("year", info.year);
    out_.number("month", info.month);
    out_.number("day", info.day);
    out_.number("hour", info.hour);
    out_.number("minute", info.minute);
    out_.number("second", info.second);
    out_.end_object();
  }
  out_.number("baud", info.baud);
  out_.text("charset", charset_name(fallback_));
  out_.base64("raw", {reinterpret_cast<const char*>(event.raw.bytes), PACKET_HEADER_SIZE});
  out_.end();
  write_held();
  return Verdict::go_on;
}

// A message is gathered over several events and written as one object: this one resets the state,
// on_message_header() and on_string() fill it, and write_message() sends it.
Verdict JsonConsumer::on_message_start(const MessageStartEvent& event) {
  // Damage before the message (a run of resync steps) is reported before it, after its bytes.
  end_text();
  flush_bytes();
  write_held();
  message_pending_ = true;
  // Stays false if the input ends before the fixed part is read; the addresses are then written as
  // null.
  has_fixed_part_ = false;
  start_ = event;
  set_message_charset({fallback_, CharsetSource::fallback, {}});
  // Only the flag is reset. The other members keep the previous message's values, so they may be
  // read only once `seen` is true.
  for (StringSeen& s : strings_) s.seen = false;
  return Verdict::go_on;
}

Verdict JsonConsumer::on_message_header(const MessageHeaderEvent& event) {
  header_ = event;
  header_.lookahead = {};
  has_fixed_part_ = true;
  return Verdict::go_on;
}

// The bytes are copied because the message is written at a later event. The raw bytes are kept
// only for a string that was not accepted, as write_string() needs them just there.
Verdict JsonConsumer::on_string(const StringFieldEvent& event) {
  StringSeen& s = strings_[static_cast<size_t>(event.field)];
  s.seen = true;
  s.offset = event.offset;
  s.bytes.assign(event.bytes);
  s.raw.assign(event.accepted ? std::string_view() : event.raw);
  s.accepted = event.accepted;
  s.problem = event.problem;
  // The subject is the last of the four strings, so the message is complete here and goes out
  // before its text.
  if (event.field == StringField::subject) write_message();
  return Verdict::go_on;
}

void JsonConsumer::write_string(size_t index) {
  const char* name = STRING_KEYS[index];
  const StringSeen& field = strings_[index];
  // A string the input ended before is null, which differs from an empty one: that is an object
  // with an empty text.
  if (!field.seen) return out_.null(name);
  out_.begin_object(name);
  out_.number("offset", field.offset);
  out_.packet_string("text", field.bytes);
  out_.boolean("accepted", field.accepted);
  if (!field.accepted) {
    // Without its NUL and short of its width: the end of the file cut it.
    const bool cut = field.raw.size() < STRING_FIELD_WIDTH[index];
    out_.text("problem", field.problem == StringProblem::wrong_length ? "wrong_length"
                         : cut                                         ? "cut_off"
                                                                       : "unterminated");
    // What is shown of a grunged string is not every byte its field takes: those come here.
    std::string raw;
    append_base64(field.raw, raw);
    out_.text("raw_base64", raw);
  }
  out_.end_object();
}

// Called at the subject, at each text chunk and at the end of the packet; the flag lets only the
// first of these write. The later calls serve a message that broke off before its subject.
void JsonConsumer::write_message() {
  if (!message_pending_) return;
  message_pending_ = false;
  out_.set_charset(charset_.charset);
  // The fast way is tried first; when it returns false the whole object is written key by key from
  // begin() on.
  if (write_message_in_place()) return write_held();
  out_.begin("message");
  out_.path_string("path");
  out_.number("index", start_.index);
  out_.number("offset", start_.offset);
  if (has_fixed_part_) {
    out_.begin_object("orig");
    out_.number("net", header_.orig_net);
    out_.number("node", header_.orig_node);
    out_.end_object();
    out_.begin_object("dest");
    out_.number("net", header_.dest_net);
    out_.number("node", header_.dest_node);
    out_.end_object();
  } else {
    out_.null("orig");
    out_.null("dest");
  }
  write_attribute_and_cost(out_, has_fixed_part_ ? &header_ : nullptr);
  out_.text("charset", charset_name_);
  out_.text("charset_source", source_name(charset_.source));
  for (size_t i = 0; i < 4; ++i) write_string(i);
  out_.end();
  write_held();
}

// Refuses a message that lacks its fixed part or has a string missing or not accepted, since those
// need nulls or a problem that MessageObject has no member for. The strings are passed from
// strings_, so they must not change before message_object() returns.
bool JsonConsumer::write_message_in_place() {
  // A message whose every string was read whole, as nearly all are.
  if (!has_fixed_part_) return false;
  JsonLines::MessageObject message{start_.index,       start_.offset,       header_.orig_net,
                                   header_.orig_node,  header_.dest_net,    header_.dest_node,
                                   header_.attribute,  header_.cost,        charset_name_,
                                   source_name(charset_.source), {}};
  for (size_t i = 0; i < 4; ++i) {
    const StringSeen& s = strings_[i];
    if (!s.seen || !s.accepted) return false;
    message.strings[i] = {s.offset, s.bytes};
  }
  return out_.message_object(message);
}

// In the order the problems were raised.
void JsonConsumer::write_held_problems() {
  for (const Problem& problem : held_) write_problem(problem);
  held_.clear();
}

// Tracks only where the text lies: chunks of 100 bytes at offset 200 and 50 at 300 give a start of
// 200, an end of 350 and a length of 150. The last chunk just marks the text as ending, and
// end_text() writes the object at a later event, after the body lines that come in between.
Verdict JsonConsumer::on_text(const TextChunkEvent& event) {
  write_message();
  if (event.index == 0) text_start_ = event.offset;
  text_end_ = event.offset + event.bytes.size();
  text_ending_ = event.last;
  text_terminated_ = event.terminated;
  return Verdict::go_on;
}

void JsonConsumer::end_text() {
  if (!text_ending_) return;
  text_ending_ = false;
  // Where the text ends and how: the lines alone do not say whether a CR ends the last one.
  bool ignored = ignored_for_key();
  // The fast form has no place for ignored bytes, so a text end that carries them is written by
  // calls.
  if (!ignored && out_.text_end_object(start_.index, text_end_, text_end_ - text_start_, text_terminated_)) {
    drop_bytes();
    return write_held();
  }
  out_.begin("text_end");
  out_.path_string("path");
  out_.number("message_index", start_.index);
  out_.number("offset", text_end_);
  out_.number("length", text_end_ - text_start_);
  out_.boolean("terminated", text_terminated_);
  if (ignored) out_.packet_string("ignored", bytes_);
  out_.end();
  drop_bytes();
  write_held();
}

// Held back rather than written: the next body line or the text end carries them under its
// "ignored" key if they fit one part.
void JsonConsumer::on_ignored_bytes(const BytesEvent& event) { add_bytes(IGNORED, event.offset, event.bytes); }

// True leaves the bytes for the caller to write under its own key and then drop. Once a part has
// gone out as a bytes object, the rest must follow the same way, so it is flushed here and the
// caller writes no key.
bool JsonConsumer::ignored_for_key() {
  if (bytes_kind_ != IGNORED) return false;
  if (bytes_part_ == 0) return true;
  flush_bytes();
  return false;
}

void JsonConsumer::on_body_line(const BodyLine& line) {
  // Must come before the line is written: it may flush the last part of the ignored bytes, which
  // belongs ahead of the line.
  const bool ignored = bytes_kind_ != nullptr && ignored_for_key();
  if (ignored || !out_.body_line_object(line, start_.index, charset_name_)) write_line_by_calls(line, ignored);
  write_held();
}

void JsonConsumer::write_line_by_calls(const BodyLine& line, bool ignored) {
  JsonLines::LineField fields[3];
  // body_line_fields() fills the array and returns how many entries it used; the span covers just
  // those.
  const std::span<const JsonLines::LineField> written(fields, JsonLines::body_line_fields(line, fields));
  out_.begin(JsonLines::body_line_type(line.kind));
  out_.path_string("path");
  out_.number("message_index", start_.index);
  out_.number("offset", line.offset);
  out_.number("line_no", line.number);
  out_.text("charset", charset_name_);
  if (ignored) {
    out_.packet_string("ignored", bytes_);
    drop_bytes();
  }
  for (const JsonLines::LineField& f : written) out_.packet_string(f.key, f.bytes);
  // A line that came whole has neither key. One in three pieces has parts 0, 1 and 2, with `more`
  // true, true and false.
  if (line.part != 0 || line.more) {
    out_.number("part", line.part);
    out_.boolean("more", line.more);
  }
  out_.end();
}

Verdict JsonConsumer::on_resync(const ResyncEvent& event) {
  end_text();
  // The walk slides one byte on: that byte is the word's low one. A run's problem comes at the
  // next event, after the run's bytes.
  const char low = static_cast<char>(event.word & 0xFF);
  // For the word 0x1234 the byte 0x34 is added. Steps at offsets 100, 101 and 102 join into one
  // bytes object of length 3.
  add_bytes(RESYNC, event.offset, {&low, 1});
  return Verdict::go_on;
}

void JsonConsumer::on_trailer(const TrailerEvent& event) {
  end_text();
  flush_bytes();
  // Kept until on_end(), which writes it inside the end object.
  trailer_ = event;
  write_held();
}

void JsonConsumer::on_trailer_chunk(const TrailerChunkEvent& event) {
  // The text's end must be written before the trailer's bytes, which follow it in the packet.
  end_text();
  add_bytes(TRAILER, event.offset, event.bytes);
}

void JsonConsumer::on_bytes(const BytesEvent& event) { add_bytes(FOREIGN, event.offset, event.bytes); }

// Joins bytes to those held when the kind is the same and they start where the held ones stop:
// after 20 bytes at offset 500, bytes at 520 join, while bytes at 530 first flush the run and
// begin a new one.
void JsonConsumer::add_bytes(const char* kind, uint64_t offset, std::string_view bytes) {
  if (bytes_kind_ != kind || bytes_offset_ + bytes_.size() != offset) {
    flush_bytes();
    bytes_kind_ = kind;
    bytes_offset_ = offset;
  }
  while (!bytes.empty()) {
    // A full part goes out only when more follows, so that the last part can say it is the last.
    if (bytes_.size() == BYTES_PART) {
      write_bytes(true);
      // Moving the offset past the written part gives the next part its own offset and keeps the
      // adjacency test above right.
      bytes_offset_ += bytes_.size();
      bytes_.clear();
      ++bytes_part_;
    }
    size_t take = std::min(bytes.size(), BYTES_PART - bytes_.size());
    bytes_.append(bytes.data(), take);
    bytes.remove_prefix(take);
  }
}

void JsonConsumer::write_bytes(bool more) {
  out_.begin("bytes");
  out_.path_string("path");
  out_.text("kind", bytes_kind_);
  out_.number("offset", bytes_offset_);
  out_.number("length", bytes_.size());
  out_.base64("raw", bytes_);
  // A run that fits one part has neither key. One of exactly twice BYTES_PART gives part 0 with
  // `more` true and part 1 with `more` false.
  if (more || bytes_part_ != 0) {
    out_.number("part", bytes_part_);
    out_.boolean("more", more);
  }
  out_.end();
}

// Ends a run. After a split the buffer is not empty, as add_bytes() clears it only when more bytes
// follow, so a part with `more` false does close the run.
void JsonConsumer::flush_bytes() {
  if (!bytes_.empty()) write_bytes(false);
  drop_bytes();
}

void JsonConsumer::drop_bytes() {
  bytes_.clear();
  bytes_kind_ = nullptr;
  // The next run must count its parts from 0, and ignored_for_key() takes a 0 to mean that nothing
  // has been written yet.
  bytes_part_ = 0;
}

// Counted at once but only queued: written here, it could come ahead of the message or the bytes
// it follows, which may still be held.
void JsonConsumer::on_problem(const Problem& problem) {
  const CheckInfo& info = check_info(problem.code);
  (info.severity == Severity::error ? errors_ : warnings_) += 1;
  held_.push_back(problem);
}

void JsonConsumer::write_problem(const Problem& problem) {
  const CheckInfo& info = check_info(problem.code);
  std::string text;
  describe_problem(problem, text);
  out_.begin("problem");
  out_.path_string("path");
  out_.number("offset", problem.offset);
  out_.text("severity", severity_name(info.severity));
  out_.text("code", info.name);
  // Message number 0 stands for a problem outside any message and becomes null.
  out_.number_or_null("message_index",
                       problem.message != 0 ? std::optional<uint64_t>(problem.message) : std::nullopt);
  out_.packet_string("message", text);
  if (!problem.cause.empty()) out_.text("cause", problem.cause);
  out_.end();
}

void JsonConsumer::on_end(const PacketEndEvent& event) {
  // The order matters: first a message cut before its text, then the text's end, the held bytes
  // and the problems, so that the end object is the packet's last.
  write_message();
  // A text the end cut short without a last chunk ends where its bytes did.
  if (event.how == Ending::premature_end) text_ending_ = true;
  end_text();
  flush_bytes();
  write_held();
  out_.begin("end");
  out_.path_string("path");
  out_.number("offset", event.offset);
  out_.text("ending", ending_name(view_ending(event)));
  out_.number("messages", event.messages);
  messages_ += event.messages;
  if (trailer_) {
    out_.begin_object("trailer");
    out_.number("offset", trailer_->offset);
    out_.number("length", trailer_->length);
    out_.boolean("padding_only", trailer_->padding_only);
    out_.end_object();
  } else {
    out_.null("trailer");
  }
  if (event.error != 0) {
    out_.text("read_error", std::strerror(event.error));
  } else {
    out_.null("read_error");
  }
  // Present only when the end cut bytes off, unlike the trailer and the read error, which are null
  // when there is none.
  if (!event.cut_bytes.empty()) out_.base64("raw", event.cut_bytes);
  out_.end();
}

void JsonConsumer::on_archive_begin(const ArchiveBeginEvent& event) {
  // Kept apart from path_, which each member replaces, so that on_archive_end() can name the
  // archive again.
  archive_path_ = event.path;
  out_.set_path(archive_path_);
  // An archive announced again gets its object but is counted once.
  if (!event.again) ++archives_;
  out_.begin("archive");
  out_.path_string("path");
  out_.number_or_null("size", event.size);
  out_.text("format", event.format);
  out_.end();
}

// Written at once and not queued, under the path the event names. An event that archive_problem()
// makes no problem of is neither written nor counted.
void JsonConsumer::on_input_problem(const InputProblemEvent& event) {
  std::optional<Problem> problem = archive_problem(event);
  if (!problem) return;
  const CheckInfo& info = check_info(problem->code);
  (info.severity == Severity::error ? errors_ : warnings_) += 1;
  path_ = event.path;
  out_.set_path(path_);
  write_problem(*problem);
}

void JsonConsumer::on_archive_end(const ArchiveEndEvent& event) {
  out_.set_path(archive_path_);
  out_.begin("archive_end");
  out_.path_string("path");
  out_.number("members", event.members);
  out_.end();
}

// The totals cover the whole run. `files` counts every input begun and `packets` only those whose
// header was read, so the first may be larger.
void JsonConsumer::on_run_end() {
  out_.begin("summary");
  out_.number("files", files_);
  out_.number("packets", packets_);
  out_.number("messages", messages_);
  out_.number("errors", errors_);
  out_.number("warnings", warnings_);
  out_.number("archives", archives_);
  out_.end();
}

}  // namespace vornex
