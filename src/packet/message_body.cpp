// Splitting a message's text into lines and naming the kludges, chunk by chunk.
#include "packet/message_body.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "packet/line_scan.h"

namespace vornex {

namespace {

constexpr char KLUDGE_MARK = 0x01;
constexpr char LINE_END = '\r';

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view skip_blanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

// Where the name of the kludge line `bytes` (^A first) ends: its colon or a blank. Every kludge
// line is named, most more than once: sixteen bytes a step find it in one.
const char* kludge_name_end(std::string_view bytes) { return bytes.data() + find_first_of_bytes<':', ' ', '\t'>(bytes, 1); }

}  // namespace

std::string_view kludge_name(std::string_view bytes) {
  return {bytes.data() + 1, static_cast<size_t>(kludge_name_end(bytes) - bytes.data() - 1)};
}

BodyLine classify_kludge_line(std::string_view bytes, std::string_view name) {
  BodyLine line{BodyLineKind::kludge, 0, 0, bytes, name, {}, 0, false};
  const char* const end = bytes.data() + bytes.size();
  const char* p = name.data() + name.size();
  if (p != end && *p == ':') ++p;
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  line.value = std::string_view(p, static_cast<size_t>(end - p));
  if (name == "PATH") line.kind = BodyLineKind::path;
  return line;
}

BodyLine classify_body_line(std::string_view bytes, bool first_line) {
  BodyLine line{BodyLineKind::text, 0, 0, bytes, {}, {}, 0, false};
  if (!bytes.empty() && bytes[0] == KLUDGE_MARK) {
    return classify_kludge_line(bytes, kludge_name(bytes));
  } else if (first_line && starts_with(bytes, "AREA:")) {
    line.kind = BodyLineKind::area;
    line.value = bytes.substr(5);
  } else if (starts_with(bytes, "SEEN-BY:")) {
    line.kind = BodyLineKind::seen_by;
    line.value = skip_blanks(bytes.substr(8));
  }
  return line;
}

void MessageBodyParser::reset(Charset charset) {
  soft_cr_ignored_ = !soft_cr_is_character(charset);
  utf8_ = charset == Charset::utf8;
  at_line_start_ = true;
  held_.clear();
  holding_ = false;
  line_number_ = 0;
  part_ = 0;
  name_.clear();
  mark_free_from_ = mark_free_to_ = 0;
}

void MessageBodyParser::emit(uint64_t offset, std::string_view bytes, bool more, BodyLineSink& sink) {
  // A whole line the filter passes over is not made: only its name is read.
  const bool asked = filter_ != nullptr && part_ == 0 && !more;
  if (asked && filter_->passes_over(kludge_name(bytes), 0)) {
    ++line_number_;
    return;
  }
  BodyLine line = part_ == 0 ? classify_body_line(bytes, line_number_ == 0) : BodyLine{kind_, 0, 0, bytes, name_, bytes, 0, false};
  if (part_ == 0 && more) {
    kind_ = line.kind;
    name_.assign(line.name);
    line.name = name_;
  }
  line.offset = offset;
  line.number = only_kludges_ ? 0 : line_number_;
  line.part = part_;
  line.more = more;
  if (filter_ == nullptr || asked || !filter_->passes_over(line.name, part_)) sink.on_line(line);
  if (more) {
    ++part_;
  } else {
    part_ = 0;
    ++line_number_;
  }
}

// How much of a full hold goes out as a part: all of it, but in UTF-8 not the first bytes of
// a character the hold cuts, which begin the next part.
size_t MessageBodyParser::part_length() const {
  size_t size = held_.size();
  if (!utf8_) return size;
  for (size_t back = 1; back <= 3 && back < size; ++back) {
    auto byte = static_cast<uint8_t>(held_[size - back]);
    if ((byte & 0xC0) == 0x80) continue;
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

// Keeps a piece of an unfinished line; a full hold goes out as a part when more follows.
void MessageBodyParser::hold(uint64_t offset, std::string_view bytes, BodyLineSink& sink) {
  at_line_start_ = false;
  while (!bytes.empty()) {
    if (held_.size() == MAX_LINE) {
      size_t length = part_length();
      emit(held_offset_, std::string_view(held_).substr(0, length), true, sink);
      held_.erase(0, length);
      held_offset_ += length;
      holding_ = !held_.empty();
    }
    if (!holding_) {
      holding_ = true;
      held_offset_ = offset;
    }
    size_t take = std::min(bytes.size(), MAX_LINE - held_.size());
    held_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    offset += take;
  }
}

void MessageBodyParser::emit_held(BodyLineSink& sink) {
  emit(held_offset_, held_, false, sink);
  held_.clear();
  holding_ = false;
}

// The next ^A that begins a line (after a CR and any ignored bytes), from where `bytes`
// starts; false when the bytes hold none.
bool MessageBodyParser::skip_to_kludge(uint64_t& offset, std::string_view& bytes) {
  // Whether the bytes before `at` end a line, the ignored ones passed over.
  auto after_line_end = [&](size_t at) {
    while (at > 0 && ignorable(bytes[at - 1])) --at;
    return at == 0 ? at_line_start_ : bytes[at - 1] == LINE_END;
  };
  size_t from = 0;
  if (offset >= mark_free_from_ && offset < mark_free_to_) from = static_cast<size_t>(std::min<uint64_t>(mark_free_to_ - offset, bytes.size()));
  while (from < bytes.size()) {
    const void* mark = std::memchr(bytes.data() + from, KLUDGE_MARK, bytes.size() - from);
    if (mark == nullptr) break;
    size_t at = static_cast<size_t>(static_cast<const char*>(mark) - bytes.data());
    if (after_line_end(at)) {
      bytes.remove_prefix(at);
      offset += at;
      return true;
    }
    from = at + 1;
  }
  at_line_start_ = after_line_end(bytes.size());
  return false;
}

void MessageBodyParser::feed(uint64_t offset, std::string_view bytes, BodyLineSink& sink) {
  while (!bytes.empty()) {
    if (at_line_start_) {
      size_t ignored = 0;
      while (ignored < bytes.size() && ignorable(bytes[ignored])) ++ignored;
      if (ignored != 0) sink.on_ignored(offset, bytes.substr(0, ignored));
      bytes.remove_prefix(ignored);
      offset += ignored;
      if (bytes.empty()) return;
    }
    if (only_kludges_ && !holding_ && !(at_line_start_ && bytes[0] == KLUDGE_MARK) &&
        !skip_to_kludge(offset, bytes)) {
      return;
    }
    at_line_start_ = false;
    const void* found = std::memchr(bytes.data(), LINE_END, bytes.size());
    if (found == nullptr) {
      hold(offset, bytes, sink);
      return;
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    if (holding_ || length > MAX_LINE) {
      hold(offset, bytes.substr(0, length), sink);
      emit_held(sink);
    } else {
      emit(offset, bytes.substr(0, length), false, sink);
    }
    bytes.remove_prefix(length + 1);
    offset += length + 1;
    at_line_start_ = true;
  }
}

// Ignored bytes after the last CR make no line.
void MessageBodyParser::finish(BodyLineSink& sink) {
  if (holding_) emit_held(sink);
  reset();
}

}  // namespace vornex
