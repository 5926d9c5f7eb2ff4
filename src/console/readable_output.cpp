// The readable report's escapes and its output pair over the plain one.
#include "console/readable_output.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

#include "console/console_state.h"
#include "console/redirected_output.h"

namespace vornex {

namespace {

// The cast to uint8_t keeps a byte above 0x7F from indexing the digits with a negative number:
// 0xE9 gives \xe9.
void append_hex(std::string& out, std::string_view bytes) {
  constexpr char digits[] = "0123456789abcdef";
  for (char b : bytes) {
    auto byte = static_cast<uint8_t>(b);
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
}

// Counts bytes after escaping; the clamp to 32767 keeps a long text's count from turning negative
// and reading as a failure.
int16_t written(const std::string& text) {
  size_t n = plain_write(text.data(), text.size());
  if (n < text.size()) return -1;
  return static_cast<int16_t>(std::min<size_t>(n, std::numeric_limits<int16_t>::max()));
}

}  // namespace

void append_readable_unit(std::string& out, const vornex::TextUnit& unit) {
  if (unit.kind == vornex::UnitKind::code_point) {
    vornex::append_utf8(out, unit.code_point);
  } else {
    append_hex(out, unit.raw());
  }
}

std::string readable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  vornex::TextDecoder decoder(*console_state.charsets, vornex::Charset::utf8);
  decoder.feed(text);
  decoder.end_of_text();
  vornex::TextUnit unit;
  bool after_cr = false;
  while (decoder.next(unit)) {
    // A CR is held back until the next unit shows whether it belongs to a line end: CR CR LF gives
    // \x0d, then one LF.
    if (after_cr && unit.code_point != '\n') append_hex(out, "\r");
    after_cr = unit.kind == vornex::UnitKind::control && unit.code_point == '\r';
    if (after_cr) continue;
    if (unit.kind == vornex::UnitKind::control && unit.code_point == '\n') {
      out += '\n';
    } else {
      append_readable_unit(out, unit);
    }
  }
  if (after_cr) append_hex(out, "\r");
  return out;
}

// A CR is left for readable_text, which escapes it too, as no LF can follow it any more.
std::string readable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\n') {
      append_hex(out, "\n");
    } else {
      out += c;
    }
  }
  return out;
}

int16_t readable_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    // One byte more for the terminating NUL that vsnprintf writes, cut off again below.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return written(readable_text(text));
}

// Each byte is decoded alone, so a CR comes out as \x0d even when the next call brings the LF.
int16_t readable_putch(int character) {
  char c = static_cast<char>(character);
  return written(readable_text({&c, 1})) < 0 ? -1 : static_cast<int16_t>(character & 0xFF);
}

}  // namespace vornex
