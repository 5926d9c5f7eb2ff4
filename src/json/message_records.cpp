// Writing one record per message: its fixed part and strings, its text streamed, then what the text says.
#include "json/message_records.h"

#include <string_view>

#include "json/message_fields.h"
#include "problems/body_checks.h"
#include "problems/check_codes.h"
#include "problems/input_problems.h"

namespace vornex {

namespace {

// Indexed like `strings_`, which on_string() fills by the field's number, so the order here has to
// stay that of the fields.
constexpr const char* STRING_KEYS[] = {"date", "to", "from", "subject"};

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// A point number as FMPT and TOPT carry it: decimal digits, blanks around them.
std::optional<uint32_t> read_point(std::string_view value) {
  // At most six digits are taken, so the sum cannot overflow. Whatever follows them must be blank:
  // " 12 " gives 12, while "12a", an empty value and "1234567" (whose 7 is left over) give
  // nothing.
  value = skip_blanks(value);
  uint32_t point = 0;
  size_t digits = 0;
  for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9' && digits < 6; ++digits) {
    point = point * 10 + static_cast<uint32_t>(value[digits] - '0');
  }
  if (digits == 0 || !skip_blanks(value.substr(digits)).empty()) return std::nullopt;
  return point;
}

}  // namespace

MessageRecords::MessageRecords(platform::OutputSink& sink, Charset fallback)
    : fallback_(fallback), sink_(sink), out_(sink, tables_) {}

void MessageRecords::on_input_begin(const InputBeginEvent& event) {
  // Comes before set_path(), because a held record that is not yet begun still has to write the
  // path of its own input.
  end_held_record();
  member_ = event.member;
  path_ = event.path;
  out_.set_path(path_);
  pending_ = false;
  in_text_ = false;
}

Verdict MessageRecords::on_header(const HeaderEvent& event) {
  packet_orig_ = event.info.orig;
  packet_dest_ = event.info.dest;
  return Verdict::go_on;
}

Verdict MessageRecords::on_message_start(const MessageStartEvent& event) {
  // The previous message ends here, before the resets below: end_record() still reads its start,
  // header, strings and kludges.
  if (pending_) end_record(text_end_);
  pending_ = true;
  begun_ = false;
  start_ = event;
  header_.reset();
  charset_ = fallback_;
  for (std::optional<std::string>& s : strings_) s.reset();
  area_.reset();
  msgid_.reset();
  reply_.reset();
  intl_dest_zone_.reset();
  intl_orig_zone_.reset();
  fmpt_.reset();
  topt_.reset();
  problems_.clear();
  return Verdict::go_on;
}

Verdict MessageRecords::on_message_header(const MessageHeaderEvent& event) {
  header_ = event;
  // The copy is kept until the next message starts, and nothing here reads the look-ahead from it.
  header_->lookahead = {};
  return Verdict::go_on;
}

Verdict MessageRecords::on_string(const StringFieldEvent& event) {
  strings_[static_cast<size_t>(event.field)] = std::string(event.bytes);
  return Verdict::go_on;
}

// Called at the text's first chunk, or by end_record() for a message that had none. The charset
// and the strings must be in by then, since the strings are decoded as they are written. A string
// that never came is null, an empty one "".
void MessageRecords::begin_record() {
  begun_ = true;
  out_.set_charset(charset_);
  out_.begin("record");
  out_.path_string("path");
  out_.number("index", start_.index);
  out_.number("offset", start_.offset);
  write_attribute_and_cost(out_, header_ ? &*header_ : nullptr);
  for (size_t i = 0; i < 4; ++i) {
    if (strings_[i]) {
      out_.key(STRING_KEYS[i]);
      out_.packet_string_value(*strings_[i]);
    } else {
      out_.null(STRING_KEYS[i]);
    }
  }
  out_.text("charset", charset_name(charset_));
}

Verdict MessageRecords::on_text(const TextChunkEvent& event) {
  if (event.index == 0) {
    begin_record();
    out_.begin_text("text");
    in_text_ = true;
  }
  out_.text_piece(event.bytes);
  // A NUL counts as part of the message: a chunk of 20 bytes at offset 100 ends at 121 when
  // terminated, at 120 when not.
  text_end_ = event.offset + event.bytes.size() + (event.terminated ? 1 : 0);
  return Verdict::go_on;
}

void MessageRecords::on_body_line(const BodyLine& line) {
  // Only the first part of a line that comes in parts is read. Below, the first line of each kind
  // wins, but an FMPT, TOPT or INTL that cannot be read leaves its place open for a later one.
  if (line.part != 0) return;
  if (line.kind == BodyLineKind::area && !area_) area_ = std::string(line.value);
  if (line.kind != BodyLineKind::kludge) return;
  if (line.name == "MSGID" && !msgid_) msgid_ = std::string(line.value);
  if (line.name == "REPLY" && !reply_) reply_ = std::string(line.value);
  if (line.name == "FMPT" && !fmpt_) fmpt_ = read_point(line.value);
  if (line.name == "TOPT" && !topt_) topt_ = read_point(line.value);
  if (line.name == "INTL" && !intl_dest_zone_) {
    // INTL <destination> <origin>, each Z:N/F.
    std::string_view rest = line.value;
    std::optional<FtnAddress> dest = read_ftn_address(rest);
    rest = skip_blanks(rest);
    std::optional<FtnAddress> orig = dest ? read_ftn_address(rest) : std::nullopt;
    // Both zones are set or neither, so testing the destination zone alone above is enough.
    if (dest && orig) {
      intl_dest_zone_ = dest->zone;
      intl_orig_zone_ = orig->zone;
    }
  }
}

// Needs `header_`, which end_record() tests first. INTL's zone goes before the packet's, and FMPT
// or TOPT before the packet's point, even when it says 0. With no such kludge, a message from
// 5020/100 in a packet from 5020/100.7 gets point 7 from "packet"; one from 5020/200 gets 0 from
// "none".
MessageRecords::FullAddress MessageRecords::full_address(bool origin) const {
  const Address& packet = origin ? packet_orig_ : packet_dest_;
  const std::optional<uint32_t>& intl_zone = origin ? intl_orig_zone_ : intl_dest_zone_;
  const std::optional<uint32_t>& point = origin ? fmpt_ : topt_;
  FullAddress a{};
  a.net = origin ? header_->orig_net : header_->dest_net;
  a.node = origin ? header_->orig_node : header_->dest_node;
  a.zone = intl_zone ? *intl_zone : packet.zone;
  a.zone_from = intl_zone ? "intl" : "packet";
  if (point) {
    a.point = *point;
    a.point_from = origin ? "fmpt" : "topt";
  } else if (a.net == packet.net && a.node == packet.node) {
    // The packet's own point, where the message's node is the packet's.
    a.point = packet.point;
    a.point_from = "packet";
  } else {
    a.point = 0;
    a.point_from = "none";
  }
  return a;
}

void MessageRecords::write_address(const char* name, const FullAddress& a) {
  out_.begin_object(name);
  out_.number("zone", a.zone);
  out_.number("net", a.net);
  out_.number("node", a.node);
  out_.number("point", a.point);
  out_.text("zone_from", a.zone_from);
  out_.text("point_from", a.point_from);
  out_.end_object();
}

// Closes the object begun by begin_record(). What the kludges say is written after the text
// because it is known only once the text has gone by.
void MessageRecords::end_record(uint64_t end_offset) {
  pending_ = false;
  if (!begun_) begin_record();
  // Stays false for a message without text; otherwise it speaks of the text alone, not of the
  // strings.
  bool lossless = false;
  if (in_text_) {
    lossless = !out_.finish_text();
    in_text_ = false;
  } else {
    out_.null("text");
  }
  for (auto [name, value] : {std::pair{"area", &area_}, std::pair{"msgid", &msgid_}, std::pair{"reply", &reply_}}) {
    if (*value) {
      out_.key(name);
      out_.packet_string_value(**value);
    } else {
      out_.null(name);
    }
  }
  if (header_) {
    write_address("orig", full_address(true));
    write_address("dest", full_address(false));
  } else {
    out_.null("orig");
    out_.null("dest");
  }
  out_.number("end_offset", end_offset);
  out_.number("length", end_offset - start_.offset);
  out_.begin_array("problems");
  for (const char* code : problems_) out_.plain_value(code);
  out_.end_array();
  out_.boolean("lossless", lossless);
  out_.end();
}

void MessageRecords::on_trailer_chunk(const TrailerChunkEvent&) {
  // Further trailer chunks find nothing pending and do nothing.
  if (pending_) end_record(text_end_);
}

void MessageRecords::on_end(const PacketEndEvent& event) {
  if (!pending_) return;
  // A message the end cut short ends where the walk stopped.
  const uint64_t end = in_text_ ? text_end_ : event.next_offset;
  if (event.error != 0 && member_) {
    // `pending_` stays true while the record is held, so on_problem() can still add to its list.
    held_ = true;
    held_end_ = end;
    return;
  }
  end_record(end);
}

// Reached from the input problem, the archive's end, the next input and the run's end; whichever
// comes first writes the record, and `held_` makes the others do nothing.
void MessageRecords::end_held_record() {
  if (!held_) return;
  held_ = false;
  end_record(held_end_);
}

void MessageRecords::on_input_problem(const InputProblemEvent& event) {
  if (!held_) return;
  // Added before the record ends, as end_record() writes out the list.
  if (std::optional<Problem> problem = archive_problem(event)) problems_.push_back(check_info(problem->code).name);
  end_held_record();
}

void MessageRecords::on_archive_end(const ArchiveEndEvent&) { end_held_record(); }

void MessageRecords::on_run_end() { end_held_record(); }

void MessageRecords::on_problem(const Problem& problem) {
  const CheckInfo& info = check_info(problem.code);
  // Errors are counted for the whole run, whichever message they belong to; only those of the
  // pending message go into its record.
  if (info.severity == Severity::error) ++errors_;
  if (pending_ && problem.message == start_.index) problems_.push_back(info.name);
}

}  // namespace vornex
