// Product code list lookup.
#include "product/product_lookup.h"

#include <algorithm>
#include <cstring>

#include "platform/path_lookup.h"

namespace vornex {

namespace {

// Reads the product code list into memory once and answers lookups by code from it. load() cuts
// the contents into pieces, parse_product_line() splits each into a code, read by read_hex(), and
// a name, and every piece that is no comment becomes an entry. state() and name() both load on
// first use, so neither needs a call before it. product_fields() works apart from the list, on an
// entry's text alone.
constexpr int LINE_BUFFER = 132;

bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a base-16 number the way strtol does with a 32-bit long; sets *end past its last digit,
// or to `text` itself when there are no digits.
int32_t read_hex(const char* text, const char** end) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix is skipped only when a digit follows it: "0x1F" reads as 31, but "0xZZ" reads as 0
  // and ends at the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
  if (hex_digit(*p) < 0) {
    *end = text;
    return 0;
  }
  const int64_t limit = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  int64_t value = 0;
  bool overflow = false;
  for (int d; (d = hex_digit(*p)) >= 0; ++p) {
    value = value * 16 + d;
    if (value > limit) {
      overflow = true;
      // Holding the value at the limit keeps it from outgrowing 64 bits however many digits
      // follow, while the loop still moves past them all.
      value = limit;
    }
  }
  *end = p;
  if (overflow) return negative ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

ProductLine parse_product_line(const char* line) {
  ProductLine parsed;
  if (line[0] == ';') {
    parsed.comment = true;
    return parsed;
  }
  const char* end = line;
  // The number is clamped to 32 bits first and cut to 16 after: "12345" gives 0x2345, and
  // "FFFFFFFF" becomes 0x7FFFFFFF, then 0xFFFF.
  parsed.code = static_cast<uint16_t>(static_cast<uint32_t>(read_hex(line, &end)) & 0xFFFF);
  if (*end != 0) {
    parsed.has_name = true;
    // The name points into `line`, so it lasts only as long as the caller's buffer.
    parsed.name = end + 1;
  }
  return parsed;
}

ProductFields product_fields(std::string_view entry) {
  ProductFields fields;
  size_t comma = entry.find(',');
  fields.name = entry.substr(0, comma);
  std::optional<std::string_view>* later[] = {&fields.os, &fields.type};
  for (std::optional<std::string_view>* field : later) {
    // Without this stop, npos + 1 would wrap to 0 and the last field would be read again as the
    // next. "Name,DOS" leaves the type unset; "Name," gives an OS that is present but empty.
    if (comma == std::string_view::npos) break;
    entry.remove_prefix(comma + 1);
    comma = entry.find(',');
    *field = entry.substr(0, comma);
  }
  return fields;
}

char* strip_crlf(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
  return text;
}

void ProductList::load() {
  // Set before the search, so a list that is missing or unreadable is not looked for again.
  loaded_ = true;
  std::optional<std::string> path = platform::find_on_path(PRODUCT_LIST_NAME);
  if (!path) {
    state_ = ProductListState::not_found;
    return;
  }
  path_ = *path;
  std::string contents;
  if (!platform::read_regular_file(path_, contents)) {
    state_ = ProductListState::cannot_open;
    return;
  }
  // Read as the lookup always read it, a buffer's worth at a time: a line longer than the
  // buffer comes in several pieces, and each piece is a line of its own.
  char line[LINE_BUFFER];
  for (size_t at = 0; at < contents.size();) {
    size_t end = contents.find('\n', at);
    // The line end counts towards the 131 bytes: a line of 300 comes as 131, 131 and 38, each
    // parsed from its own start for a code.
    size_t length = std::min(end == std::string::npos ? contents.size() - at : end + 1 - at,
                             static_cast<size_t>(LINE_BUFFER - 1));
    std::memcpy(line, contents.data() + at, length);
    line[length] = 0;
    at += length;
    ProductLine parsed = parse_product_line(line);
    if (parsed.comment) continue;
    entries_.push_back({parsed.code, parsed.has_name,
                        parsed.has_name ? strip_crlf(const_cast<char*>(parsed.name)) : ""});
  }
  state_ = ProductListState::read;
}

ProductListState ProductList::state() {
  if (!loaded_) load();
  return state_;
}

const std::string* ProductList::name(uint16_t code) {
  static const std::string unnamed = "???";
  if (code == 0) return nullptr;
  if (!loaded_) load();
  // The first entry of a repeated code wins. The pointer returned stays good because entries_ does
  // not change after loading.
  for (const Entry& e : entries_) {
    if (e.code == code) return e.has_name ? &e.name : &unnamed;
  }
  return nullptr;
}

}  // namespace vornex
