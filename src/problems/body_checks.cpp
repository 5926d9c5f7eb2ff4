// The text rules: each chunk scanned once, cheaply, and the kludges judged as the view reads them.
#include "problems/body_checks.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "packet/line_scan.h"
#include "problems/address_text.h"

namespace vornex {

namespace {

constexpr char LINE_END = '\r';
constexpr size_t TAIL_LIMIT = 16384;  // of the last lines kept across chunks
// Problem::field keeps their data(); in CheckedKludge's order, the charset kludges last.
constexpr std::string_view REPEATABLE[] = {"MSGID", "REPLY", "CHRS", "CHARSET"};
static_assert(std::size(REPEATABLE) == REPEATABLE_KLUDGES);

// Called for every line the rules look at: a first byte that differs is the common answer.
inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text[0] == prefix[0] && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A line as it stands after a CR: the LF of a CR LF end is no part of it.
std::string_view without_lf(std::string_view line) { return !line.empty() && line[0] == '\n' ? line.substr(1) : line; }

BodyLineKind tail_kind(std::string_view line) {
  if (!line.empty() && line[0] == '\x01') return starts_with(line, "\x01PATH:") ? BodyLineKind::path : BodyLineKind::kludge;
  if (starts_with(line, "SEEN-BY:")) return BodyLineKind::seen_by;
  return BodyLineKind::text;
}

bool is_origin(std::string_view line) { return starts_with(line, " * Origin:"); }

std::string net_node(uint32_t net, uint32_t node) { return std::to_string(net) + "/" + std::to_string(node); }

// The expected CHRS level: 4 for UTF-8, 1 for the 7-bit sets, 2 for the 8-bit ones.
uint64_t chrs_level_of(Charset charset) {
  if (charset == Charset::utf8) return 4;
  return charset == Charset::ascii ? 1 : 2;
}

// A decimal number of at most five digits at `p`, below `end`; false when there is none.
bool read_seen_by_number(const char*& p, const char* end, uint32_t& value) {
  const char* start = p;
  value = 0;
  for (unsigned digit; p < end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) value = value * 10 + digit;
  return p != start && p - start <= 5;
}

}  // namespace

std::optional<FtnAddress> read_ftn_address(std::string_view& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  FtnAddress address{0, 0, 0, 0};
  if (!read_zone_net_node_at(p, end, address.zone, address.net, address.node)) return std::nullopt;
  if (p != end && *p == '.') {
    ++p;
    if (!read_number_at(p, end, address.point)) return std::nullopt;
  }
  if (p != end && *p == '@') {
    const char* const domain = ++p;
    while (p != end && !is_blank(*p)) ++p;
    if (p == domain) return std::nullopt;
  }
  text.remove_prefix(static_cast<size_t>(p - text.data()));
  return address;
}

// What the leading walk of a text finds, forgotten.
void BodyChecks::start_leading() {
  area_told_ = false;
  msgid_.reset();
  msgid_text_ = {};
}

bool BodyChecks::read_ahead(uint64_t offset, std::string_view bytes, Charset fallback, CharsetDecision& decision) {
  start_leading();
  leading_.clear();
  leading_read_ = 0;
  read_ahead_ = true;
  charset_.reset(bytes.data());
  first_kludge_ = bytes.size();
  leading_lines(offset, bytes);
  if (!charset_.settled()) return false;
  charset_.decide(fallback, first_kludge_, decision);
  return true;
}

void BodyChecks::begin(const CharsetDecision& decision) {
  for (Repeatable& r : repeatable_) r = {0, false, false};
  if (!read_ahead_) start_leading();
  utf8_ = Utf8Check();
  line_start_ = 0;
  seen_high_ = false;
  tail_.clear();
  tail_cut_ = false;
  named_ = decision.charset;
  if (decision.source == CharsetSource::fallback) {
    // A kludge that names an unknown charset still names one; unknown-charset says so.
    rule_ = decision.unknown.empty() ? CharsetRule::undeclared : CharsetRule::none;
  } else if (decision.charset == Charset::utf8) {
    rule_ = CharsetRule::utf8;
  } else {
    rule_ = decision.charset == Charset::ascii ? CharsetRule::ascii : CharsetRule::eight_bit;
  }
}

void BodyChecks::chunk(const TextChunkEvent& event) {
  if (event.index == 0) {
    line_start_ = event.offset;
    // Only AREA lines and kludges lead: a text that begins with neither costs no call.
    if (read_ahead_) {
      read_ahead_ = false;
    } else {
      leading_.clear();
      leading_read_ = 0;
      if (!event.bytes.empty() && (event.bytes[0] == 'A' || event.bytes[0] == '\x01')) {
        // The charset is decided already: the walk need not read its kludges.
        charset_.reset(nullptr);
        charset_.lost();
        leading_lines(event.offset, event.bytes);
      }
    }
    // The Origin rule reads the MSGID's address at the text's end: most texts are one chunk.
    if (msgid_ && !event.last) msgid_text_ = msgid_copy_.assign(msgid_text_);
  }
  if (rule_ != CharsetRule::none) scan_charset(event);
  if (!event.last) return keep_tail(event.offset, event.bytes);
  if (tail_.empty()) return check_tail(event.offset, event.bytes);
  joined_.assign(tail_);
  joined_.append(event.bytes);
  check_tail(tail_offset_, joined_);
}

// The AREA line and the kludges that follow it, up to the first line that is neither. The
// kludge lines ended by a CR are kept as the line parser makes them, which it need not read
// again; where the walk stops, with a line begun, the parser goes on.
void BodyChecks::leading_lines(uint64_t offset, std::string_view text) {
  unsigned areas = 0;
  for (size_t at = 0; at < text.size(); leading_read_ = at) {
    size_t start = at != 0 && text[at] == '\n' ? at + 1 : at;
    // Only AREA lines and kludges lead: the text's own first line ends the walk at once.
    if (start < text.size() && text[start] != 'A' && text[start] != '\x01') return;
    // The charset decision, while its kludges may count, reads a line to its LF too.
    size_t end;
    if (charset_.open()) {
      end = find_line_stop(text, start);
      if (end < text.size() && text[end] != LINE_END) {
        charset_.lost();
        end = find_line_end(text, end);
      }
    } else {
      end = find_line_end(text, start);
    }
    const bool cr = end < text.size();
    std::string_view line = text.substr(start, end - start);
    if (starts_with(line, "AREA:")) {
      // Quoted text and areafix replies begin lines with AREA: too; only the leading lines count.
      if (++areas == 2 && !area_told_) {
        area_told_ = true;
        Problem p{CheckCode::area_misplaced, offset + start};
        p.field = "a second AREA line";
        p.d = quote_bytes(line);
        add(std::move(p));
      }
    } else if (line.empty() || line[0] != '\x01') {
      return;
    } else if (!msgid_ && starts_with(line, "\x01MSGID:")) {
      std::string_view value = skip_blanks(line.substr(7));
      std::string_view rest = value;
      msgid_ = read_ftn_address(rest);
      if (msgid_ && !rest.empty() && !is_blank(rest[0])) msgid_.reset();
      if (msgid_) {
        msgid_text_ = value.substr(0, value.size() - rest.size());
        msgid_address_size_ = msgid_text_.size();
        msgid_offset_ = offset + start;
        msgid_value_size_ = value.size();
      }
    }
    if (!cr) return;
    if (line[0] == '\x01') {
      if (leading_.empty()) first_kludge_ = start;
      leading_.push_back({offset + start, line});
      charset_.line(line);
    }
    at = end + 1;
  }
}

// Where the line holding byte `at` of a chunk begins, in the file.
uint64_t BodyChecks::line_start(uint64_t offset, std::string_view bytes, size_t at) const {
  const void* cr = at == 0 ? nullptr : memrchr(bytes.data(), LINE_END, at);
  if (cr == nullptr) return line_start_;
  size_t start = static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) + 1;
  if (start < at && bytes[start] == '\n') ++start;
  return offset + start;
}

void BodyChecks::scan_charset(const TextChunkEvent& event) {
  std::string_view bytes = event.bytes;
  const bool open = utf8_.ends_open();
  size_t high = open ? 0 : find_high_byte(bytes);
  if (high < bytes.size() && !seen_high_ && !open) {
    seen_high_ = true;
    first_high_line_ = line_start(event.offset, bytes, high);
  }
  if (high < bytes.size()) {
    if (rule_ == CharsetRule::ascii) {
      Problem p{CheckCode::charset_invalid, first_high_line_};
      p.d = quote_bytes(bytes.substr(high, 1));
      p.e = "ASCII";
      add(std::move(p));
      rule_ = CharsetRule::none;
      return;
    }
    if (utf8_.feed(bytes.substr(high)) == Utf8Check::Result::broken) {
      if (rule_ == CharsetRule::utf8) {
        size_t at = high + utf8_.broken_at();
        Problem p{CheckCode::charset_invalid, utf8_.broken_at() == 0 && open ? line_start_ : line_start(event.offset, bytes, at)};
        p.d = quote_bytes(utf8_.broken_bytes());
        p.e = "UTF-8";
        add(std::move(p));
      } else if (rule_ == CharsetRule::undeclared) {
        Problem p{CheckCode::charset_undeclared, first_high_line_};
        p.field = "8-bit";
        add(std::move(p));
      }
      rule_ = CharsetRule::none;
      return;
    }
  }
  if (event.last) return end_charset(utf8_.ends_open());
  const void* cr = memrchr(bytes.data(), LINE_END, bytes.size());
  if (cr != nullptr) line_start_ = event.offset + static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) + 1;
}

void BodyChecks::end_charset(bool open) {
  if (!seen_high_) return;
  if (rule_ == CharsetRule::utf8 && open) {
    Problem p{CheckCode::charset_invalid, line_start_};
    p.d = quote_bytes(utf8_.broken_bytes());
    p.e = "UTF-8";
    add(std::move(p));
  } else if (rule_ == CharsetRule::undeclared) {
    Problem p{CheckCode::charset_undeclared, first_high_line_};
    p.field = open || utf8_.multi_byte() == 0 ? "8-bit" : "multi-byte UTF-8";
    add(std::move(p));
  } else if (rule_ == CharsetRule::eight_bit && !open && utf8_.multi_byte() >= SUSPECT_UTF8_SEQUENCES) {
    Problem p{CheckCode::charset_suspect, first_high_line_};
    p.a = utf8_.multi_byte();
    p.e = std::string(charset_name(named_));
    add(std::move(p));
  }
  rule_ = CharsetRule::none;
}

// Before the last chunk: the lines this one ends with that may belong to the text's last lines
// (kludges, SEEN-BY, the Origin line, blank lines) and the line it leaves open are kept.
void BodyChecks::keep_tail(uint64_t offset, std::string_view bytes) {
  size_t keep = bytes.size();
  size_t end = bytes.size();
  bool last_segment = true;
  for (;;) {
    const void* cr = end == 0 ? nullptr : memrchr(bytes.data(), LINE_END, end);
    if (cr == nullptr) {
      keep = 0;
      break;
    }
    size_t start = static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) + 1;
    std::string_view line = without_lf(bytes.substr(start, end - start));
    if (!last_segment && !line.empty() && tail_kind(line) == BodyLineKind::text) {
      if (is_origin(line)) keep = start;
      break;
    }
    keep = start;
    last_segment = false;
    end = start - 1;
  }
  if (keep != 0) {
    tail_.clear();
    tail_cut_ = false;
    tail_offset_ = offset + keep;
  } else if (tail_.empty()) {
    tail_offset_ = offset;
  }
  if (tail_.size() + bytes.size() - keep > TAIL_LIMIT) {
    tail_.clear();
    tail_cut_ = true;
    tail_offset_ = offset + bytes.size();
    return;
  }
  tail_.append(bytes.substr(keep));
}

// Reads lines backwards from byte `end` of `bytes` (which begin at `offset` in the file): the
// kludge, SEEN-BY and blank lines, the non-blank ones into lines_ (last first), up to the first
// line that is none of them. Where that line ends (the text's end or its CR), or npos when the
// walk reached the start of what is kept; an Origin line there goes into `origin`.
size_t BodyChecks::walk_tail(uint64_t offset, std::string_view bytes, size_t end, TailLine& origin) {
  while (end > 0) {
    const void* cr = memrchr(bytes.data(), LINE_END, end);
    size_t start = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) + 1 : 0;
    if (cr == nullptr && tail_cut_) break;
    size_t lf = start < end && bytes[start] == '\n' && start != 0 ? 1 : 0;
    std::string_view line = bytes.substr(start + lf, end - start - lf);
    BodyLineKind kind = tail_kind(line);
    if (kind == BodyLineKind::text && !line.empty()) {
      if (is_origin(line)) origin = {kind, offset + start + lf, line};
      return end;
    }
    if (!line.empty()) lines_.push_back({kind, offset + start + lf, line});
    if (start == 0) break;
    end = start - 1;
  }
  return std::string_view::npos;
}

// The text's last lines, read backwards to the first that is none of kludge, SEEN-BY or blank.
// Messages of one area from one link mostly end alike (the SEEN-BY and PATH lines): when this
// text ends with the bytes the last one ended with, from the CR that ended the line before
// them, the lines there are the same and so is what the order rules find in them.
void BodyChecks::check_tail(uint64_t offset, std::string_view bytes) {
  const size_t size = bytes.size();
  TailLine origin{BodyLineKind::text, 0, {}};
  lines_.clear();
  if (tail_known_ && tail_bytes_.size() < size &&
      std::memcmp(bytes.data() + size - tail_bytes_.size(), tail_bytes_.data(), tail_bytes_.size()) == 0) {
    const size_t from = size - tail_bytes_.size();
    // Only when the line before them ends the walk, as it did the last time.
    if (walk_tail(offset, bytes, from, origin) == from) {
      for (Problem p : tail_found_) {
        p.offset += offset + from;
        add(std::move(p));
      }
      if (!origin.bytes.empty()) check_origin(origin.offset, origin.bytes);
      return;
    }
    lines_.clear();
    origin = {BodyLineKind::text, 0, {}};
  }
  const size_t stop = walk_tail(offset, bytes, size, origin);
  std::reverse(lines_.begin(), lines_.end());
  const size_t before = found_.size();
  check_tail_order();
  check_seen_by_order();
  tail_known_ = stop != std::string_view::npos;
  if (tail_known_) {
    tail_bytes_.assign(bytes.substr(stop));
    tail_found_.assign(found_.begin() + static_cast<std::ptrdiff_t>(before), found_.end());
    for (Problem& p : tail_found_) p.offset -= offset + stop;
  }
  if (!origin.bytes.empty()) check_origin(origin.offset, origin.bytes);
}

void BodyChecks::check_tail_order() {
  bool seen_by = false, path = false;
  const TailLine* between = nullptr;  // a kludge after a SEEN-BY line
  for (const TailLine& line : lines_) {
    if (line.kind == BodyLineKind::seen_by) {
      if (path || between != nullptr) {
        Problem p{CheckCode::seen_by_after_path, path ? line.offset : between->offset};
        p.field = path ? "a SEEN-BY line after the PATH line" : "a kludge between SEEN-BY lines";
        return add(std::move(p));
      }
      seen_by = true;
    } else if (line.kind == BodyLineKind::path) {
      path = true;
    } else if (seen_by && between == nullptr) {
      between = &line;
    }
  }
}

// Ascending by net, then node, over every SEEN-BY line: a bare node takes the net before it,
// from the same line or an earlier one. A form that is not net/node or node stops the rule.
// Messages of one area from one link mostly carry the same SEEN-BY lines: the verdict on the
// last lines read is kept, and lines equal to them are not read again.
void BodyChecks::check_seen_by_order() {
  // The lines are compared where they stand with those judged last, each ended by a CR there.
  std::string_view judged = seen_by_judged_;
  bool same = true, any = false;
  for (const TailLine& line : lines_) {
    if (line.kind != BodyLineKind::seen_by) continue;
    any = true;
    same = same && judged.size() > line.bytes.size() && judged[line.bytes.size()] == '\r' &&
           std::memcmp(judged.data(), line.bytes.data(), line.bytes.size()) == 0;
    if (same) judged.remove_prefix(line.bytes.size() + 1);
  }
  if (!any) return;
  if (!same || !judged.empty()) {
    seen_by_judged_.clear();
    for (const TailLine& line : lines_) {
      if (line.kind != BodyLineKind::seen_by) continue;
      seen_by_judged_.append(line.bytes);
      seen_by_judged_.push_back('\r');
    }
    seen_by_verdict_ = judge_seen_by();
  }
  if (!seen_by_verdict_) return;
  size_t n = 0;
  for (const TailLine& line : lines_) {
    if (line.kind != BodyLineKind::seen_by || n++ != seen_by_verdict_->line) continue;
    Problem problem{CheckCode::seen_by_unsorted, line.offset};
    problem.d = seen_by_verdict_->address;
    problem.e = seen_by_verdict_->after;
    problem.field = seen_by_verdict_->twice ? "the same address twice" : "out of ascending net/node order";
    return add(std::move(problem));
  }
}

std::optional<BodyChecks::SeenByFault> BodyChecks::judge_seen_by() const {
  uint32_t net = 0, last_net = 0, last_node = 0;
  bool has_net = false, has_last = false;
  size_t index = 0;
  for (const TailLine& line : lines_) {
    if (line.kind != BodyLineKind::seen_by) continue;
    const char* p = line.bytes.data() + 8;
    const char* end = line.bytes.data() + line.bytes.size();
    for (;;) {
      while (p < end && is_blank(*p)) ++p;
      if (p == end) break;
      uint32_t node;
      if (!read_seen_by_number(p, end, node)) return std::nullopt;
      if (p < end && *p == '/') {
        net = node;
        has_net = true;
        if (!read_seen_by_number(++p, end, node)) return std::nullopt;
      }
      if (!has_net || (p < end && !is_blank(*p))) return std::nullopt;
      if (has_last && (net < last_net || (net == last_net && node <= last_node))) {
        return SeenByFault{index, net_node(net, node), net_node(last_net, last_node),
                           net == last_net && node == last_node};
      }
      last_net = net;
      last_node = node;
      has_last = true;
    }
    ++index;
  }
  return std::nullopt;
}

// The address in the parentheses that end the Origin line, against the MSGID's; both FTN
// addresses, domains aside.
void BodyChecks::check_origin(uint64_t offset, std::string_view line) {
  if (!msgid_) return;
  line = trim_end(line);
  if (line.empty() || line.back() != ')') return;
  const void* paren = memrchr(line.data(), '(', line.size());
  if (paren == nullptr) return;
  const size_t open = static_cast<size_t>(static_cast<const char*>(paren) - line.data());
  std::string_view inside = trim_end(skip_blanks(line.substr(open + 1, line.size() - open - 2)));
  // The Origin line mostly writes the MSGID's address as the MSGID does.
  if (inside == msgid_text_) return;
  std::string_view rest = inside;
  std::optional<FtnAddress> origin = read_ftn_address(rest);
  if (!origin || !rest.empty() || *origin == *msgid_) return;
  Problem p{CheckCode::origin_mismatch, offset};
  p.d = quote_bytes(inside);
  p.e = quote_bytes(msgid_text_);
  add(std::move(p));
}

void BodyChecks::kludge(const BodyLine& line, CheckedKludge name) {
  if (name == CheckedKludge::area) {
    if (area_told_) return;
    area_told_ = true;
    Problem p{CheckCode::area_misplaced, line.offset};
    p.field = "a ^AAREA kludge";
    p.d = quote_bytes(line.bytes.substr(1));
    return add(std::move(p));
  }
  const auto which = static_cast<size_t>(name);
  if (which >= REPEATABLE_KLUDGES) return;
  Repeatable& r = repeatable_[which];
  if (!r.seen) {
    r.seen = true;
    r.first = line.offset;
  } else if (!r.told) {
    r.told = true;
    Problem p{CheckCode::kludge_repeated, line.offset};
    p.field = REPEATABLE[which].data();
    p.a = r.first;
    add(std::move(p));
  }
  if (name == CheckedKludge::chrs || name == CheckedKludge::charset) check_chrs_level(line);
}

void BodyChecks::check_chrs_level(const BodyLine& line) {
  // Most messages of a packet name their charset alike.
  if (line.value == chrs_sound_) return;
  std::string_view rest = line.value;
  size_t word = 0;
  while (word < rest.size() && !is_blank(rest[word])) ++word;
  std::string_view identifier = rest.substr(0, word);
  std::optional<Charset> charset = find_charset(identifier);
  rest = skip_blanks(rest.substr(word));
  std::optional<uint32_t> level = read_number(rest);
  // An unknown name is unknown-charset's; a level missing or not a number is left alone.
  if (!charset || !level || !trim_end(rest).empty()) return;
  if (*level == chrs_level_of(*charset)) {
    chrs_sound_.assign(line.value);
    return;
  }
  Problem p{CheckCode::chrs_level, line.offset};
  p.d = quote_bytes(trim_end(line.value));
  p.a = *level;
  p.e = std::string(identifier);
  p.b = chrs_level_of(*charset);
  add(std::move(p));
}

}  // namespace vornex
