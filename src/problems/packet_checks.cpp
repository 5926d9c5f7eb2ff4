// The checks: damage from the decoder's endings and fields, departures from the FidoNet standards.
#include "problems/packet_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "packet/charset.h"
#include "problems/address_text.h"

namespace vornex {

namespace {

constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Three letters as one number: every message's date names a month.
constexpr uint32_t three_letters(const char* p) {
  return uint32_t{static_cast<uint8_t>(p[0])} | uint32_t{static_cast<uint8_t>(p[1])} << 8 | uint32_t{static_cast<uint8_t>(p[2])} << 16;
}
constexpr auto MONTH_KEYS = [] {
  std::array<uint32_t, std::size(MONTHS)> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = three_letters(MONTHS[i].data());
  return keys;
}();
constexpr const char* FIELD_NAMES[] = {"date", "addressee", "sender", "subject"};
// The fixed part's fields after the type word, two bytes each.
constexpr const char* FIXED_PART_NAMES[] = {"origin node", "destination node", "origin net",
                                            "destination net", "attribute word", "cost"};

// The header field the end of the file cut, for a message whose type word is at `message`.
const char* cut_field_name(const PacketEndEvent& event, uint64_t message) {
  if (event.cut != CutItem::fixed_part) {
    return FIELD_NAMES[static_cast<size_t>(event.cut) - static_cast<size_t>(CutItem::date)];
  }
  size_t field = static_cast<size_t>((event.cut_offset - message - 2) / 2);
  return FIXED_PART_NAMES[std::min(field, std::size(FIXED_PART_NAMES) - 1)];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
int two_digits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

std::string net_node_text(uint32_t net, uint32_t node) { return std::to_string(net) + "/" + std::to_string(node); }

// Every MSGID's serial is eight of them.
constexpr auto HEX_DIGIT = [] {
  std::array<bool, 256> hex{};
  for (char c : std::string_view("0123456789abcdefABCDEF")) hex[static_cast<uint8_t>(c)] = true;
  return hex;
}();
bool is_hex(char c) { return HEX_DIGIT[static_cast<uint8_t>(c)]; }

}  // namespace

bool is_standard_date(std::string_view d) {
  if (d.size() != 19) return false;
#if defined(__SSE2__)
  // Every message has a date: its places tested at once in two loads, bytes 0-15 and 3-18, the
  // digits where the form has them (a bit each), its blanks and colons where it has those.
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.data()));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.data() + 3));
  auto digits = [](__m128i v) {
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t)));
  };
  constexpr unsigned DIGITS_A = 0xD983, DIGITS_B = 0xC000;  // 0-1, 7-8, 11-12, 14-15; 17-18
  constexpr unsigned SEPARATORS_A = 0x2644, COLON_B = 0x2000;  // 2, 6, 9, 10 and 13; 16
  const auto separators_a = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setr_epi8(0, 0, ' ', 0, 0, 0, ' ', 0, 0, ' ', ' ', 0, 0, ':', 0, 0))));
  const auto colons_b = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(':'))));
  if ((digits(a) & DIGITS_A) != DIGITS_A || (digits(b) & DIGITS_B) != DIGITS_B ||
      (separators_a & SEPARATORS_A) != SEPARATORS_A || (colons_b & COLON_B) != COLON_B) {
    return false;
  }
#else
  for (size_t at : {0, 7, 11, 14, 17}) {
    if (!is_digit(d[at]) || !is_digit(d[at + 1])) return false;
  }
  if (d[2] != ' ' || d[6] != ' ' || d[9] != ' ' || d[10] != ' ' || d[13] != ':' || d[16] != ':') return false;
#endif
  const bool month = std::find(MONTH_KEYS.begin(), MONTH_KEYS.end(), three_letters(d.data() + 3)) != MONTH_KEYS.end();
  int day = two_digits(d, 0);
  return month && day >= 1 && day <= 31 && two_digits(d, 11) <= 23 && two_digits(d, 14) <= 59 &&
         two_digits(d, 17) <= 59;
}

namespace {

// "Z:N/F[.P][@DOMAIN]" and nothing after it.
bool is_ftn_address(std::string_view text) {
  if (!read_zone_net_node(text)) return false;
  if (take(text, '.') && !read_number(text)) return false;
  if (take(text, '@')) return !text.empty() && text.find(' ') == std::string_view::npos;
  return text.empty();
}

// Digits and then ":" or "/": the start of an FTN address, not of a host name ("29.area").
bool begins_ftn_address(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  return digits != 0 && digits < text.size() && (text[digits] == ':' || text[digits] == '/');
}

}  // namespace

bool is_standard_msgid(std::string_view value) {
  size_t blank = value.rfind(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  std::string_view serial = value.substr(blank + 1);
  if (serial.size() != 8) return false;
  for (char c : serial) {
    if (!is_hex(c)) return false;
  }
  // FTS-0009 has any return address of the originating network: gateways write "<id@host>"
  // or "host.domain", some BBSes "29.area@Z:N/F". Only an FTN address must read as one.
  std::string_view origin = value.substr(0, blank);
  if (begins_ftn_address(origin)) return is_ftn_address(origin);
  size_t at = origin.find('@');
  if (at != std::string_view::npos && begins_ftn_address(origin.substr(at + 1))) {
    return is_ftn_address(origin.substr(at + 1));
  }
  return true;
}

void PacketChecks::report(Problem problem) {
  problem.message = message_.index;
  sink_.on_problem(problem);
}

void PacketChecks::on_input_begin(const InputBeginEvent& event) {
  packet_type_ = event.type_word;
  member_ = event.member;
  has_header_ = false;
  message_ = MessageHeaderEvent{};
  resync_count_ = 0;
  text_end_ = 0;
  shifted_ = false;
  found_.clear();
  overrun_.reset();
  trailer_bytes_.clear();
}

void PacketChecks::release_found(uint64_t limit) {
  std::stable_sort(found_.begin(), found_.end(), [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
  size_t n = 0;
  while (n < found_.size() && found_[n].offset < limit) report(found_[n++]);
  found_.erase(found_.begin(), found_.begin() + static_cast<std::ptrdiff_t>(n));
}

void PacketChecks::report_overrun(const std::string_view* tail) {
  if (!overrun_) return;
  Problem p = std::move(*overrun_);
  overrun_.reset();
  if (tail != nullptr) p.cause = overrun_cause(overrun_field_, *tail);
  shifted_ = shifted_ || !p.cause.empty();
  report(std::move(p));
}

Verdict PacketChecks::on_header(const HeaderEvent& event) {
  has_header_ = true;
  info_ = event.info;
  header_orig_net_ = event.raw.origNet();
  header_orig_point_ = event.raw.origPoint();
  if (info_.variant == Variant::fsc0045) return Verdict::go_on;
  std::string impossible;
  auto add = [&impossible](const char* what, uint16_t value) {
    if (!impossible.empty()) impossible += ", ";
    impossible += what;
    impossible += ' ';
    impossible += std::to_string(value);
  };
  // The month counts 0-11; a 12 is said with the writers that count 1-12 as its likely cause.
  if (info_.month > 11) add("month", info_.month);
  if (info_.day == 0 || info_.day > 31) add("day", info_.day);
  if (info_.hour > 23) add("hour", info_.hour);
  if (info_.minute > 59) add("minute", info_.minute);
  if (info_.second > 59) add("second", info_.second);
  if (!impossible.empty()) {
    Problem p{CheckCode::packet_date, event.offset + 4};
    p.d = impossible;
    if (info_.month == 12) p.cause = month_cause();
    report(p);
  }
  // Writers that fill both copies of a zone make them agree; a string that overran the password
  // writes over the first.
  if (info_.variant == Variant::fsc0039 || info_.variant == Variant::fsc0048) {
    auto compare = [this](const char* which, size_t at, uint16_t first, size_t copy_at, uint16_t copy) {
      if (first == 0 || copy == 0 || first == copy) return;
      Problem p{CheckCode::zone_mismatch, at};
      p.field = which;
      p.a = first;
      p.d = std::to_string(at);
      p.b = copy;
      p.e = std::to_string(copy_at);
      report(p);
    };
    compare("origin", 34, event.raw.qOrigZone(), 46, event.raw.origZone());
    compare("destination", 36, event.raw.qDestZone(), 48, event.raw.destZone());
  }
  uint16_t valid = info_.capability_valid;
  if (static_cast<uint16_t>(valid << 8 | valid >> 8) != info_.capability_word) {
    Problem p{CheckCode::capability_copy, event.offset + 40};
    p.a = info_.capability_word;
    p.b = valid;
    report(p);
  }
  return Verdict::go_on;
}

Verdict PacketChecks::on_message_start(const MessageStartEvent& event) {
  report_overrun(nullptr);
  release(std::numeric_limits<uint64_t>::max());
  // A run that starts just after a text's NUL and ends at this message skipped the text's rest,
  // unless a string that overran its field shifted the text to where the subject was.
  if (resync_count_ != 0) {
    std::string cause;
    if (resync_offset_ == text_end_ && resync_offset_ + resync_count_ == event.offset && !shifted_) {
      cause = skipped_.early_nul_cause(resync_count_);
    }
    end_resync_run(std::move(cause));
  }
  shifted_ = false;
  message_ = MessageHeaderEvent{};
  message_.offset = event.offset;
  message_.index = event.index;
  return Verdict::go_on;
}

Verdict PacketChecks::on_message_header(const MessageHeaderEvent& event) {
  message_ = event;
  message_.lookahead = {};
  return Verdict::go_on;
}

void PacketChecks::on_message_charset(const CharsetDecision& decision) {
  body_.begin(decision);
  // The kludge that the charset decision passed over; said when the text reaches it.
  if (decision.unknown.empty()) return;
  Problem p{CheckCode::unknown_charset, message_.offset + MESSAGE_FIXED_PART + decision.unknown_at};
  p.d = quote_bytes(decision.unknown);
  found_.push_back(std::move(p));
}

Verdict PacketChecks::on_string(const StringFieldEvent& event) {
  if (overrun_) {
    std::string_view tail = event.bytes;
    report_overrun(event.accepted && event.offset == overrun_end_ ? &tail : nullptr);
  }
  const char* field = FIELD_NAMES[static_cast<size_t>(event.field)];
  if (!event.accepted) {
    // A string the file ends inside is not grunged but cut; the ending reports the cut, once.
    const size_t width = STRING_FIELD_WIDTH[static_cast<size_t>(event.field)];
    if (event.problem == StringProblem::unterminated && event.raw.size() < width) return Verdict::go_on;
    Problem p{event.problem == StringProblem::wrong_length ? CheckCode::date_length : CheckCode::unterminated_string,
              event.offset};
    p.field = field;
    p.a = event.problem == StringProblem::wrong_length ? event.bytes.size() : width;
    // A whole date that only lacks its NUL did not overrun its field: it lost the NUL.
    if (event.problem == StringProblem::wrong_length || (event.field == StringField::date && is_standard_date(event.bytes))) {
      report(p);
      return Verdict::go_on;
    }
    overrun_ = std::move(p);
    overrun_field_ = event.field;
    overrun_end_ = event.offset + width;
    return Verdict::go_on;
  }
  if (event.field == StringField::date && !is_standard_date(event.bytes)) {
    Problem p{CheckCode::date_format, event.offset};
    p.d = quote_bytes(event.bytes);
    report(p);
  } else if (event.bytes.empty() && (event.field == StringField::to || event.field == StringField::from)) {
    report(Problem{event.field == StringField::to ? CheckCode::empty_to : CheckCode::empty_from, event.offset});
  }
  return Verdict::go_on;
}

void PacketChecks::check_intl(const BodyLine& line) {
  std::string_view text = line.value;
  std::optional<NetNode> dest = read_zone_net_node(text);
  std::optional<NetNode> orig;
  if (dest && take(text, ' ')) orig = read_zone_net_node(text);
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  if (!dest || !orig || !text.empty()) {
    Problem p{CheckCode::kludge_malformed, line.offset};
    p.field = "INTL";
    p.d = quote_bytes(line.value);
    report(p);
    return;
  }
  auto compare = [&](const char* which, const NetNode& address, uint16_t net, uint16_t node) {
    if (address.net == net && address.node == node) return;
    Problem p{CheckCode::intl_mismatch, line.offset};
    p.field = which;
    p.d = std::to_string(address.zone) + ":" + net_node_text(address.net, address.node);
    p.e = net_node_text(net, node);
    report(p);
  };
  compare("destination", *dest, message_.dest_net, message_.dest_node);
  compare("origin", *orig, message_.orig_net, message_.orig_node);
}

void PacketChecks::check_point(const BodyLine& line, bool origin) {
  std::string_view text = line.value;
  std::optional<uint32_t> point = read_number(text);
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  if (!point || !text.empty()) {
    Problem p{CheckCode::kludge_malformed, line.offset};
    p.field = origin ? "FMPT" : "TOPT";
    p.d = quote_bytes(line.value);
    report(p);
    return;
  }
  if (!has_header_) return;
  // A routed netmail's points belong to systems the packet does not come from or go to, and
  // a packet between nodes (point 0) carries their points' mail: a boss node sends and
  // receives it for them. Only a packet from or to a point can disagree.
  const Address& packet = origin ? info_.orig : info_.dest;
  uint16_t net = origin ? message_.orig_net : message_.dest_net;
  uint16_t node = origin ? message_.orig_node : message_.dest_node;
  // An origNet of 0xFFFF says the packet comes from a point, whatever its point number says.
  const bool point_net = origin && header_orig_net_ == 0xFFFF && header_orig_point_ == 0;
  if (packet.net != net || packet.node != node || (packet.point == 0 && !point_net) || packet.point == *point) return;
  Problem p{origin ? CheckCode::fmpt_mismatch : CheckCode::topt_mismatch, line.offset};
  p.a = *point;
  p.b = packet.point;
  if (point_net) p.cause = point_net_cause();
  report(p);
}

Verdict PacketChecks::on_text(const TextChunkEvent& event) {
  if (overrun_) {
    std::string_view tail = event.bytes;
    report_overrun(event.index == 0 && event.last && event.terminated && event.offset == overrun_end_ ? &tail : nullptr);
  }
  if (event.last && event.terminated) text_end_ = event.offset + event.bytes.size() + 1;
  body_.chunk(event);
  return Verdict::go_on;
}

void PacketChecks::on_body_line(const BodyLine& line) {
  const uint64_t end = line.offset + line.bytes.size();
  release(end);
  if ((line.kind != BodyLineKind::kludge && line.kind != BodyLineKind::path) || line.part != 0) return;
  const CheckedKludge name = checked_kludge(line.name);
  if (name == CheckedKludge::other) return;
  body_.kludge(line, name);
  release(end);
  if (line.kind != BodyLineKind::kludge) return;
  if (name == CheckedKludge::intl) {
    check_intl(line);
  } else if (name == CheckedKludge::fmpt || name == CheckedKludge::topt) {
    check_point(line, name == CheckedKludge::fmpt);
  } else if (name == CheckedKludge::msgid && (line.more || !standard_msgid(line))) {
    Problem p{CheckCode::msgid_malformed, line.offset};
    p.d = quote_bytes(line.value);
    report(p);
  }
}

size_t PacketChecks::take_leading_lines() {
  for (const BodyChecks::LeadingLine& leading : body_.leading_kludges()) {
    // A line no rule reads only puts the problems found before its end in their place.
    const std::string_view name = kludge_name(leading.bytes);
    if (checked_kludge(name) == CheckedKludge::other) {
      release(leading.offset + leading.bytes.size());
      continue;
    }
    BodyLine line = classify_kludge_line(leading.bytes, name);
    line.offset = leading.offset;
    on_body_line(line);
  }
  return body_.leading_read();
}

// The Origin rule read the address of a leading MSGID already: when the serial follows it after
// one blank, that address is the whole origin part and reads as an FTN address.
bool PacketChecks::standard_msgid(const BodyLine& line) const {
  const std::string_view value = line.value;
  const size_t address = body_.msgid_address_size(line.offset, value.size());
  if (address == 0 || value.size() != address + 9 || value[address] != ' ') return is_standard_msgid(value);
  return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(address) + 1, value.end(), is_hex);
}

Verdict PacketChecks::on_resync(const ResyncEvent& event) {
  if (resync_count_ != 0 && event.offset == resync_offset_ + resync_count_) {
    ++resync_count_;
    skipped_.add(event.word);
    return Verdict::go_on;
  }
  report_overrun(nullptr);
  release(std::numeric_limits<uint64_t>::max());
  end_resync_run();
  resync_offset_ = event.offset;
  resync_count_ = 1;
  resync_word_ = event.word;
  skipped_.begin(event.word);
  return Verdict::go_on;
}

void PacketChecks::end_resync_run(std::string cause) {
  if (resync_count_ == 0) return;
  Problem p{CheckCode::resync, resync_offset_};
  p.a = resync_count_;
  p.b = resync_word_;
  p.cause = std::move(cause);
  resync_count_ = 0;
  report(p);
}

void PacketChecks::on_trailer_chunk(const TrailerChunkEvent& event) { trailer_bytes_.add(event.bytes); }

void PacketChecks::on_trailer(const TrailerEvent& event) {
  report_overrun(nullptr);
  release(std::numeric_limits<uint64_t>::max());
  // The terminator two bytes before the trailer, found by a run of resync steps.
  const bool after_resync = resync_count_ != 0 && resync_offset_ + resync_count_ + 2 == event.offset;
  // A run of resync steps just before the terminator comes first, in file order.
  end_resync_run();
  Problem p{event.padding_only ? CheckCode::trailing_padding : CheckCode::trailing_bytes, event.offset};
  p.a = event.length;
  if (!event.padding_only) p.cause = trailer_bytes_.cause(event.length, after_resync);
  trailer_bytes_.clear();
  report(p);
}

void PacketChecks::on_end(const PacketEndEvent& event) {
  report_overrun(nullptr);
  release(std::numeric_limits<uint64_t>::max());
  end_resync_run();
  Problem p{CheckCode::unexpected_end, event.offset};
  // A failing source is the cause; the ending it forced says nothing more about the packet. A
  // member's data fails only where its archive stopped it, and the problem the walker then
  // reports (a limit, damage, the archive's read error) says why, once.
  if (event.error != 0 && member_) return;
  if (event.error != 0) {
    p.code = CheckCode::read_error;
    p.offset = event.next_offset;
    p.d = std::strerror(event.error);
    return report(p);
  }
  switch (view_ending(event)) {
    case Ending::terminator:
    case Ending::abandoned:
    case Ending::ended_run: return;
    case Ending::unexpected_end: break;
    case Ending::incomplete_header:
      p.code = CheckCode::incomplete_header;
      p.offset = event.cut_offset;
      p.field = cut_field_name(event, message_.offset);
      break;
    case Ending::no_text: p.code = CheckCode::no_text; break;
    case Ending::premature_end: p.code = CheckCode::premature_end; break;
    case Ending::short_file:
      p.code = CheckCode::short_file;
      p.a = event.next_offset - event.offset;
      break;
    case Ending::not_a_packet:
      p.code = CheckCode::not_a_packet;
      p.a = packet_type_;
      p.offset = event.offset + 18;
      break;
  }
  // A cut inside a message at a block's end; a cut between messages is no sign of one.
  if (p.code == CheckCode::incomplete_header || p.code == CheckCode::no_text || p.code == CheckCode::premature_end) {
    p.cause = cut_cause(event.next_offset);
  }
  report(p);
}

}  // namespace vornex
