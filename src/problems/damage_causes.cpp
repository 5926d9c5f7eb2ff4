// Finding the probable causes: short looks at the bytes next to the damage, no guesses beyond them.
#include "problems/damage_causes.h"

#include <cstring>

namespace vornex {

namespace {

constexpr const char* FIELD_NAMES[] = {"date", "addressee", "sender", "subject"};

uint16_t word_at(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

bool is_text_byte(uint8_t c) { return c >= 0x20 || c == '\r' || c == '\n' || c == '\t' || c == 0x01; }

// The bytes of a string field from `at` up to and with its NUL, within `width`; 0 when none.
size_t field_length(std::string_view b, size_t at, size_t width) {
  if (at >= b.size()) return 0;
  const void* nul = std::memchr(b.data() + at, 0, std::min(width, b.size() - at));
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - (b.data() + at)) + 1 : 0;
}

// The length of a whole packed message at `at`: its type word 2, fixed part, four strings and
// text, each ending in its NUL; 0 when the bytes hold no whole message there.
size_t message_length(std::string_view b, size_t at) {
  size_t p = at + 2 + 12;
  if (p > b.size() || word_at(b, at) != 2) return 0;
  if (field_length(b, p, 20) != 20) return 0;
  p += 20;
  for (size_t width : {36, 36, 72}) {
    size_t n = field_length(b, p, width);
    if (n == 0) return 0;
    p += n;
  }
  size_t text = field_length(b, p, b.size());
  return text == 0 ? 0 : p + text - at;
}

// Whole messages one after another from `at`; `at` is moved past them.
uint64_t chained_messages(std::string_view b, size_t& at) {
  uint64_t count = 0;
  while (at + 2 <= b.size()) {
    size_t n = message_length(b, at);
    if (n == 0) break;
    ++count;
    at += n;
  }
  return count;
}

bool plausible_header(std::string_view b) {
  if (b.size() < PACKET_HEADER_SIZE + 2 || word_at(b, 18) != 2) return false;
  const uint16_t month = word_at(b, 6), day = word_at(b, 8), hour = word_at(b, 10), minute = word_at(b, 12),
                 second = word_at(b, 14);
  const uint16_t next = word_at(b, PACKET_HEADER_SIZE);
  return month <= 12 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59 && (next == 0 || next == 2);
}

std::string messages_text(uint64_t count, bool cut) {
  std::string text = cut ? "at least " : "";
  text += std::to_string(count);
  text += count == 1 ? " whole message" : " whole messages";
  return text;
}

}  // namespace

std::string overrun_cause(StringField field, std::string_view tail) {
  if (tail.size() > 72) return {};
  for (char c : tail) {
    if (!is_text_byte(static_cast<uint8_t>(c)) || c == '\r' || c == '\n' || c == 0x01) return {};
  }
  const size_t width = STRING_FIELD_WIDTH[static_cast<size_t>(field)];
  // A date is looked at whole: its 20 bytes, with no NUL among them, and the tail after them.
  const size_t length = width + tail.size();
  std::string text = "the ";
  text += FIELD_NAMES[static_cast<size_t>(field)];
  text += " is " + std::to_string(length) + " characters long, " + std::to_string(length - (width - 1));
  text += " more than its " + std::to_string(width) + "-byte field holds with its NUL: what follows is read shifted";
  return text;
}

std::string cut_cause(uint64_t size) {
  if (size == 0 || size % COMMON_BLOCK_SIZE != 0) return {};
  return "the file ends at " + std::to_string(size) + " bytes, a multiple of " + std::to_string(COMMON_BLOCK_SIZE) +
         ": a copy or a transfer cut at a block's end";
}

std::string month_cause() { return "the month written 1-12, 12 for December, where the header counts 0-11"; }

std::string point_net_cause() {
  return "the header's origNet is 0xFFFF, which marks a point's packet, but its point number is 0";
}

void SkippedBytes::begin(uint16_t word) {
  text_like_ = true;
  nul_inside_ = false;
  last_ = static_cast<uint8_t>(word & 0xFF);
}

void SkippedBytes::add(uint16_t word) {
  text_like_ = text_like_ && (last_ == 0 || is_text_byte(last_));
  nul_inside_ = nul_inside_ || last_ == 0;
  last_ = static_cast<uint8_t>(word & 0xFF);
}

std::string SkippedBytes::early_nul_cause(uint64_t count) const {
  if (count < 2 || last_ != 0 || nul_inside_ || !text_like_) return {};
  return "a NUL inside the text ended it " + std::to_string(count) + " bytes early";
}

void TrailerBytes::add(std::string_view chunk) {
  if (bytes_.capacity() < TRAILER_LOOK_LIMIT) bytes_.reserve(TRAILER_LOOK_LIMIT);
  bytes_.append(chunk.substr(0, std::min(chunk.size(), TRAILER_LOOK_LIMIT - bytes_.size())));
}

std::string TrailerBytes::cause(uint64_t length, bool after_resync) const {
  const std::string_view b = bytes_;
  const bool cut = length > b.size();
  if (plausible_header(b)) {
    size_t at = PACKET_HEADER_SIZE;
    uint64_t count = chained_messages(b, at);
    return "a second packet header follows the terminator: two packets joined into one file, the second with " +
           messages_text(count, cut && at + 2 > b.size());
  }
  if (!after_resync) return {};
  // The damaged message's own rest comes first; its successor starts at a type word 2.
  for (size_t at = 0; at + 2 <= b.size(); ++at) {
    const void* two = std::memchr(b.data() + at, 2, b.size() - at);
    if (two == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(two) - b.data());
    size_t from = at;
    uint64_t count = chained_messages(b, from);
    if (count == 0) continue;
    return "a resync found the terminator inside a damaged message: the " + std::to_string(length) +
           " bytes after it hold " + messages_text(count, cut && from + 2 > b.size());
  }
  return {};
}

}  // namespace vornex
