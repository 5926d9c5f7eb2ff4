// Product code list lookup.
#include "product/product_lookup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/attributes.h"
#include "console/console_state.h"
#include "platform/regular_file.h"

namespace {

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
  parsed.code = static_cast<uint16_t>(static_cast<uint32_t>(read_hex(line, &end)) & 0xFFFF);
  if (*end != 0) {
    parsed.has_name = true;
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

std::optional<std::string> search_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string(name);
  std::string entries(path);
  size_t start = 0;
  while (start <= entries.size()) {
    size_t stop = entries.find(':', start);
    if (stop == std::string::npos) stop = entries.size();
    if (stop > start) {
      std::string candidate = entries.substr(start, stop - start);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    start = stop + 1;
  }
  return std::nullopt;
}

void ProductList::load() {
  std::optional<std::string> path = search_path(PRODUCT_LIST_NAME);
  if (!path) {
    state_ = State::not_found;
    return;
  }
  path_ = *path;
  FILE* list = platform::open_regular_file(path_.c_str());
  if (list == nullptr) {
    state_ = State::cannot_open;
    return;
  }
  // Read as the lookup always read it: a line longer than the buffer comes in several pieces,
  // and each piece is a line of its own.
  char line[LINE_BUFFER];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    ProductLine parsed = parse_product_line(line);
    if (parsed.comment) continue;
    entries_.push_back({parsed.code, parsed.has_name,
                        parsed.has_name ? strip_crlf(const_cast<char*>(parsed.name)) : ""});
  }
  std::fclose(list);
  state_ = State::read;
}

const std::string* ProductList::name(uint16_t code) {
  static const std::string unnamed = "???";
  if (code == 0) return nullptr;
  if (state_ == State::unread) load();
  for (const Entry& e : entries_) {
    if (e.code == code) return e.has_name ? &e.name : &unnamed;
  }
  return nullptr;
}

void ProductList::show(uint16_t code, uint16_t revision) {
  ConsoleState& cs = console_state;
  if (code == 0) {
    cs.print("\r\nFido <tm> or an unregistered product rev %u", revision);
    return;
  }
  if (state_ == State::unread) load();
  if (state_ == State::not_found) {
    cs.print("\r\nUnknown product rev %u", revision);
    return;
  }
  if (state_ == State::cannot_open) {
    cs.print("\r\n");
    if (cs.redirected == 0) cs.cur_attr = ATTR_ERROR;
    cs.print("Couldn't open %s", path_.c_str());
    cs.cur_attr = ATTR_PKTINFO;
    return;
  }
  for (const Entry& e : entries_) {
    if (e.code != code) continue;
    if (e.has_name) {
      cs.print("\r\n%s rev %u", e.name.c_str(), revision);
    } else {
      cs.print("\r\n??? rev %u", revision);
    }
    return;
  }
  cs.print("\r\nUnknown product rev %u", revision);
}
