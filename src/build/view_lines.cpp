// Reading the view's text lines and text ends by their fixed form, eight bytes at a time.
#include "build/view_lines.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "build/text_codec.h"

namespace vornex {

namespace {

// Takes the literal `word` at `at`, moving past it; its length is known, so the compare is inline.
template <size_t N>
bool take(const char*& at, const char* end, const char (&word)[N]) {
  constexpr size_t LENGTH = N - 1;
  if (static_cast<size_t>(end - at) < LENGTH) return false;
  size_t i = 0;
  for (; i + 8 <= LENGTH; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, at + i, 8);
    std::memcpy(&b, word + i, 8);
    if (a != b) return false;
  }
  for (; i < LENGTH; ++i) {
    if (at[i] != word[i]) return false;
  }
  at += LENGTH;
  return true;
}

// A JSON number as the view writes one: 0, or up to 19 digits without a leading 0. The byte at
// `end` is no digit (read_view_line()), so the digits need no bound of their own.
bool take_number(const char*& at, uint64_t& value) {
  const char* start = at;
  uint64_t v = 0;
  for (unsigned digit; (digit = static_cast<unsigned>(*at - '0')) < 10; ++at) v = v * 10 + digit;
  const size_t digits = static_cast<size_t>(at - start);
  value = v;
  return digits != 0 && digits <= 19 && !(*start == '0' && digits > 1);
}

// A number whose value is not needed.
bool skip_number(const char*& at) {
  const char* start = at;
  while (static_cast<unsigned>(*at - '0') < 10) ++at;
  const size_t digits = static_cast<size_t>(at - start);
  return digits != 0 && digits <= 19 && !(*start == '0' && digits > 1);
}

// A string from after its opening quote to after its closing one, its bytes between the quotes
// in `value`; `plain` stays true only when they are all printable ASCII and no escape. The UTF-8
// of a string that is not plain is checked by whoever takes its bytes. False for a form left
// to the full parser: a \u escape or one JSON does not have, a control byte, no closing quote.
bool take_string(const char*& at, const char* end, std::string_view& value, bool& escaped, bool& plain) {
  const char* p = at;
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes a step: the first quote, backslash or control, and whether a byte before it
    // is DEL or from 0x80 up.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), last_control = _mm_set1_epi8(0x1F),
                  del = _mm_set1_epi8(0x7F);
    for (; end - p >= 16; p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                        _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x));
      const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
      const unsigned wide = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(x, _mm_cmpeq_epi8(x, del))));
      if (stops != 0) {
        const unsigned first = static_cast<unsigned>(std::countr_zero(stops));
        if ((wide & ((1u << first) - 1)) != 0) plain = false;
        p += first;
        break;
      }
      if (wide != 0) plain = false;
    }
#else
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    for (; end - p >= 8; p += 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      const uint64_t quote = x ^ (ONES * '"'), backslash = x ^ (ONES * '\\');
      const uint64_t special =
          ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) | ((x - ONES * 0x20) & ~x) | x | (x + ONES);
      if ((special & HIGHS) != 0) break;
    }
#endif
    for (; p < end; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c != '"' && c != '\\') {
        if (c >= 0x7F) plain = false;
        continue;
      }
      break;
    }
    if (p == end) return false;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      value = std::string_view(at, static_cast<size_t>(p - at));
      at = p + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (end - p < 2 || std::strchr("\"\\/bfnrt", p[1]) == nullptr || p[1] == '\0') return false;
    escaped = true;
    plain = false;
    p += 2;
  }
}

// A string whose bytes are not needed, checked as the full parser checks them.
bool skip_string(const char*& at, const char* end) {
  std::string_view ignored;
  bool escaped = false, plain = true;
  return take_string(at, end, ignored, escaped, plain) && (plain || well_formed_utf8(ignored));
}

bool take_word(const char*& at, uint16_t& value) {
  uint64_t v;
  if (!take_number(at, v) || v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

// The array of a message's attribute names, which the bytes do not need: strings or nothing.
bool skip_names(const char*& at, const char* end) {
  if (take(at, end, "]")) return true;
  do {
    if (!take(at, end, "\"") || !skip_string(at, end)) return false;
  } while (take(at, end, ","));
  return take(at, end, "]");
}

}  // namespace

bool read_view_message(const char* at, const char* end, ViewMessage& out) {
  uint64_t number;
  if (!take(at, end, R"({"type":"message","schema":)") || !(take(at, end, "2") || take(at, end, "1")) ||
      !take(at, end, R"(,"path":")") || !skip_string(at, end) || !take(at, end, R"(,"index":)") ||
      !skip_number(at) || !take(at, end, R"(,"offset":)") || !skip_number(at) ||
      !take(at, end, R"(,"orig":{"net":)") || !take_word(at, out.orig_net) || !take(at, end, R"(,"node":)") ||
      !take_word(at, out.orig_node) || !take(at, end, R"(},"dest":{"net":)") || !take_word(at, out.dest_net) ||
      !take(at, end, R"(,"node":)") || !take_word(at, out.dest_node) || !take(at, end, R"(},"attribute":)") ||
      !take_word(at, out.attribute) || !take(at, end, R"(,"attributes":[)") || !skip_names(at, end) ||
      !take(at, end, R"(,"cost":)")) {
    return false;
  }
  // -0 is left to the full parser, which may read it as a fraction.
  const bool minus = take(at, end, "-");
  if (!take_number(at, number) || number > (minus ? 32768u : 32767u) || (minus && number == 0)) return false;
  out.cost = static_cast<int16_t>(minus ? -static_cast<int64_t>(number) : static_cast<int64_t>(number));
  bool escaped = false, plain = true;
  if (!take(at, end, R"(,"charset":")") || !take_string(at, end, out.charset, escaped, plain) || !plain ||
      !take(at, end, R"(,"charset_source":")") || !skip_string(at, end)) {
    return false;
  }
  static constexpr const char* KEYS[] = {R"(,"date":{"offset":)", R"(,"to":{"offset":)", R"(,"from":{"offset":)",
                                         R"(,"subject":{"offset":)"};
  for (size_t i = 0; i < 4; ++i) {
    const size_t length = std::strlen(KEYS[i]);
    if (static_cast<size_t>(end - at) < length || std::memcmp(at, KEYS[i], length) != 0) return false;
    at += length;
    ViewString& string = out.strings[i];
    string.escaped = false;
    string.plain = true;
    if (!skip_number(at) || !take(at, end, R"(,"text":")") ||
        !take_string(at, end, string.text, string.escaped, string.plain) || !take(at, end, R"(,"accepted":true})")) {
      return false;
    }
  }
  return take(at, end, "}") && at == end;
}

bool read_view_line(const char* at, const char* end, ViewLine& out) {
  if (!take(at, end, R"({"type":")")) return false;
  bool text_end = false;
  out.marked = false;
  if (take(at, end, R"(line")") || take(at, end, R"(seen_by")") || take(at, end, R"(area")")) {
  } else if (take(at, end, R"(kludge")") || take(at, end, R"(path_line")") || take(at, end, R"(path")")) {
    out.marked = true;
  } else if (take(at, end, R"(text_end")")) {
    text_end = true;
  } else {
    return false;
  }
  if (!take(at, end, R"(,"schema":)") || !(take(at, end, "2") || take(at, end, "1")) || !take(at, end, R"(,"path":")") ||
      !skip_string(at, end) || !take(at, end, R"(,"message_index":)") || !skip_number(at) ||
      !take(at, end, R"(,"offset":)") || !take_number(at, out.offset)) {
    return false;
  }
  if (text_end) {
    out.kind = ViewLine::Kind::text_end;
    if (!take(at, end, R"(,"length":)") || !skip_number(at) || !take(at, end, R"(,"terminated":)")) {
      return false;
    }
    if (take(at, end, "true")) {
      out.terminated = true;
    } else if (take(at, end, "false")) {
      out.terminated = false;
    } else {
      return false;
    }
    return take(at, end, "}") && at == end;
  }
  out.kind = ViewLine::Kind::text_line;
  if (!take(at, end, R"(,"line_no":)") || !skip_number(at) || !take(at, end, R"(,"charset":")") ||
      !skip_string(at, end)) {
    return false;
  }
  // What the text says already: an area's tag, a kludge's name and value, a SEEN-BY's or PATH's value.
  if (take(at, end, R"(,"tag":")") && !skip_string(at, end)) return false;
  if (take(at, end, R"(,"name":")") && !skip_string(at, end)) return false;
  if (take(at, end, R"(,"value":")") && !skip_string(at, end)) return false;
  out.escaped = false;
  out.plain = true;
  if (!take(at, end, R"(,"text":")") || !take_string(at, end, out.text, out.escaped, out.plain)) return false;
  return take(at, end, "}") && at == end;
}

void unescape_into(std::string_view quoted, std::string& out) {
  out.clear();
  for (size_t at = 0; at < quoted.size();) {
    const size_t slash = quoted.find('\\', at);
    if (slash == std::string_view::npos) {
      out.append(quoted.substr(at));
      break;
    }
    out.append(quoted.substr(at, slash - at));
    const char c = quoted[slash + 1];
    out.push_back(c == 'b' ? '\b' : c == 'f' ? '\f' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
    at = slash + 2;
  }
}

}  // namespace vornex
