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

// Takes the literal `word` at `at`, moving past it, compared a word at a time. The line feed or
// NUL after the line and the room past it (view_lines.h) let it read beyond, where no literal matches.
template <size_t N>
bool take(const char*& at, const char (&word)[N]) {
  constexpr size_t LENGTH = N - 1;
  static_assert(LENGTH <= VIEW_LINE_ROOM);
  for (size_t i = 0; i + 8 <= LENGTH; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, at + i, 8);
    std::memcpy(&b, word + i, 8);
    if (a != b) return false;
  }
  if constexpr (LENGTH % 8 != 0 && LENGTH > 8) {
    // The last word overlaps the one before it.
    uint64_t a, b;
    std::memcpy(&a, at + LENGTH - 8, 8);
    std::memcpy(&b, word + LENGTH - 8, 8);
    if (a != b) return false;
  } else if constexpr (LENGTH < 8) {
    // One word, its bytes past the literal masked off.
    char expected[8] = {}, mask[8] = {};
    for (size_t k = 0; k < LENGTH; ++k) {
      expected[k] = word[k];
      mask[k] = '\xFF';
    }
    uint64_t a, b, m;
    std::memcpy(&a, at, 8);
    std::memcpy(&b, expected, 8);
    std::memcpy(&m, mask, 8);
    if ((a & m) != b) return false;
  }
  at += LENGTH;
  return true;
}

// The digits at the start of the eight bytes at `at`: how many, and the bytes less '0' in
// `values` (a digit's byte is then 0-9; any other byte is not, and sets a top bit).
unsigned leading_digits(const char* at, uint64_t& values) {
  uint64_t x;
  std::memcpy(&x, at, 8);
  values = x ^ 0x3030303030303030ull;
  const uint64_t others = (((values & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
  return others == 0 ? 8 : static_cast<unsigned>(std::countr_zero(others)) >> 3;
}

// The value of the first `count` (1-8) digits of leading_digits()'s `values`, eight at once.
uint64_t digits_value(uint64_t values, unsigned count) {
  values <<= (8 - count) * 8;  // the digits last, after zeros
  values = values * 10 + (values >> 8);
  return ((values & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
          ((values >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >> 32;
}

// A JSON number as the view writes one: 0, or up to 19 digits without a leading 0. The line
// feed or NUL after the line is no digit, and the room after it lets the digits be read eight
// at a time (ViewLineReader::read()).
template <bool VALUE>
[[gnu::always_inline]] inline bool number(const char*& at, uint64_t& value) {
  uint64_t values;
  unsigned digits = leading_digits(at, values);
  if (digits == 0 || (*at == '0' && digits > 1)) return false;
  if (VALUE) value = digits_value(values, digits);
  if (digits == 8) {
    uint64_t more;
    const unsigned next = leading_digits(at + 8, more);
    if (next == 8) {
      // Past 16 digits, one at a time; more than 19 is no number of the view's.
      uint64_t v = VALUE ? value * 100000000 + digits_value(more, 8) : 0;
      for (digits = 16; static_cast<unsigned>(at[digits] - '0') < 10 && digits <= 19; ++digits) {
        if (VALUE) v = v * 10 + static_cast<unsigned>(at[digits] - '0');
      }
      if (digits > 19) return false;
      if (VALUE) value = v;
    } else if (next != 0) {
      static constexpr uint64_t SCALE[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
      if (VALUE) value = value * SCALE[next] + digits_value(more, next);
    }
    digits += next;
  }
  at += digits;
  return true;
}

// Inlined where each line's offset is read, as take_string() is where its text is: called, the
// pointer passed to and fro held up the reading of what follows.
[[gnu::always_inline]] inline bool take_number(const char*& at, uint64_t& value) { return number<true>(at, value); }

// A number whose value is not needed. Called: inlined at its places in a line, it made the
// reader slower.
[[gnu::noinline]] bool skip_number(const char*& at) {
  uint64_t ignored;
  return number<false>(at, ignored);
}

// Whether the `size` bytes at `a` and `b` are the same, sixteen at a time. Inlined: three times
// a line, a call took as long as the comparing.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    const auto same16 = [&](size_t i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
    };
    for (size_t i = 0; i + 16 < size; i += 16) {
      if (!same16(i)) return false;
    }
    // The last step overlaps the one before it.
    return same16(size - 16);
  }
#endif
  if (size >= 8) {
    // Two words, the second overlapping the first.
    uint64_t x, y, z, w;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    std::memcpy(&z, a + size - 8, 8);
    std::memcpy(&w, b + size - 8, 8);
    return ((x ^ y) | (z ^ w)) == 0;
  }
  return std::memcmp(a, b, size) == 0;
}

// A string from after its opening quote to after its closing one, its bytes between the quotes
// in `value`; `plain` stays true only when they are all printable ASCII and no escape. The UTF-8
// of a string that is not plain is checked by whoever takes its bytes. False for a form left
// to the full parser: a \u escape or one JSON does not have, a control byte, no closing quote.
[[gnu::always_inline]] inline bool take_string(const char*& at, const char* end, std::string_view& value, bool& escaped,
                                               bool& plain) {
  const char* p = at;
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes a step, up to the first quote, backslash or control byte (the line feed or
    // NUL after the line is one).
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    if (plain) {
      // While the bytes are printable ASCII, up to the first that is not, or is a quote or a
      // backslash: adding 1 takes the controls, DEL and every byte from 0x80 up below 0x21 as
      // signed bytes, and only those.
      const __m128i one = _mm_set1_epi8(1), first_printable = _mm_set1_epi8(0x21);
      for (;; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                           _mm_cmplt_epi8(_mm_add_epi8(x, one), first_printable));
        if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(other)); found != 0) {
          p += std::countr_zero(found);
          break;
        }
      }
      if (static_cast<unsigned char>(*p) >= 0x7F) plain = false;
    }
    if (!plain) {
      const __m128i last_control = _mm_set1_epi8(0x1F);
      for (;; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                          _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x));
        if (const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop)); stops != 0) {
          p += std::countr_zero(stops);
          break;
        }
      }
    }
#else
    for (;; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c >= 0x7F) plain = false;
    }
#endif
    if (p >= end) return false;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      value = std::string_view(at, static_cast<size_t>(p - at));
      at = p + 1;
      return true;
    }
    if (c < 0x20 || std::strchr("\"\\/bfnrt", p[1]) == nullptr || p[1] == '\0') return false;
    escaped = true;
    plain = false;
    p += 2;
  }
}

// A string whose bytes are not needed, checked as the full parser checks them; inlined, as
// take_string() is.
[[gnu::always_inline]] inline bool skip_string(const char*& at, const char* end) {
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
  if (take(at, "]")) return true;
  do {
    if (!take(at, "\"") || !skip_string(at, end)) return false;
  } while (take(at, ","));
  return take(at, "]");
}

}  // namespace

const char* read_view_message(const char* at, const char* end, ViewMessage& out) {
  uint64_t number;
  if (!take(at, R"({"type":"message","schema":)") || !(take(at, "2") || take(at, "1")) ||
      !take(at, R"(,"path":")") || !skip_string(at, end) || !take(at, R"(,"index":)") ||
      !skip_number(at) || !take(at, R"(,"offset":)") || !skip_number(at) ||
      !take(at, R"(,"orig":{"net":)") || !take_word(at, out.orig_net) || !take(at, R"(,"node":)") ||
      !take_word(at, out.orig_node) || !take(at, R"(},"dest":{"net":)") || !take_word(at, out.dest_net) ||
      !take(at, R"(,"node":)") || !take_word(at, out.dest_node) || !take(at, R"(},"attribute":)") ||
      !take_word(at, out.attribute) || !take(at, R"(,"attributes":[)") || !skip_names(at, end) ||
      !take(at, R"(,"cost":)")) {
    return nullptr;
  }
  // -0 is left to the full parser, which may read it as a fraction.
  const bool minus = take(at, "-");
  if (!take_number(at, number) || number > (minus ? 32768u : 32767u) || (minus && number == 0)) return nullptr;
  out.cost = static_cast<int16_t>(minus ? -static_cast<int64_t>(number) : static_cast<int64_t>(number));
  bool escaped = false, plain = true;
  if (!take(at, R"(,"charset":")") || !take_string(at, end, out.charset, escaped, plain) || !plain ||
      !take(at, R"(,"charset_source":")") || !skip_string(at, end)) {
    return nullptr;
  }
  static constexpr const char* KEYS[] = {R"(,"date":{"offset":)", R"(,"to":{"offset":)", R"(,"from":{"offset":)",
                                         R"(,"subject":{"offset":)"};
  for (size_t i = 0; i < 4; ++i) {
    const size_t length = std::strlen(KEYS[i]);
    if (static_cast<size_t>(end - at) < length || std::memcmp(at, KEYS[i], length) != 0) return nullptr;
    at += length;
    ViewString& string = out.strings[i];
    string.escaped = false;
    string.plain = true;
    if (!skip_number(at) || !take(at, R"(,"text":")") ||
        !take_string(at, end, string.text, string.escaped, string.plain) || !take(at, R"(,"accepted":true})")) {
      return nullptr;
    }
  }
  return take(at, "}") ? at : nullptr;
}

const char* ViewLineReader::read_head(const char* at, const char* end, Head& head) {
  const char* start = at;
  if (!take(at, R"({"type":")")) return nullptr;
  if (take(at, R"(line")") || take(at, R"(seen_by")") || take(at, R"(area")")) {
    head.marked = false;
  } else if (take(at, R"(kludge")") || take(at, R"(path_line")") || take(at, R"(path")")) {
    head.marked = true;
  } else if (take(at, R"(text_end")")) {
    head.marked = false;
  } else {
    return nullptr;
  }
  head.kind = start[9] == 't' ? ViewLine::Kind::text_end : ViewLine::Kind::text_line;
  if (!take(at, R"(,"schema":)") || !(take(at, "2") || take(at, "1")) || !take(at, R"(,"path":")") ||
      !skip_string(at, end) || !take(at, R"(,"message_index":)")) {
    return nullptr;
  }
  head.bytes.assign(start, at);
  return at;
}

const char* ViewLineReader::read(const char* at, const char* end, ViewLine& out) {
  // at[9], the type's first letter, lies within the line or the room after it.
  Head& head = heads_[static_cast<unsigned char>(at[9]) & 31];
  const size_t known = head.bytes.size();
  if (known != 0 && static_cast<size_t>(end - at) > known && same_bytes(at, head.bytes.data(), known)) {
    at += known;
  } else if ((at = read_head(at, end, head)) == nullptr) {
    head.bytes.clear();
    return nullptr;
  }
  out.kind = head.kind;
  out.marked = head.marked;
  // The message index, the same as the last line's but in the first line of each message.
  const size_t same = index_.size();
  if (same != 0 && static_cast<size_t>(end - at) > same && same_bytes(at, index_.data(), same)) {
    at += same;
  } else {
    const char* start = at;
    if (!skip_number(at) || !take(at, R"(,"offset":)")) {
      index_.clear();
      return nullptr;
    }
    index_.assign(start, at);
  }
  if (!take_number(at, out.offset)) return nullptr;
  if (out.kind == ViewLine::Kind::text_end) {
    if (!take(at, R"(,"length":)") || !skip_number(at) || !take(at, R"(,"terminated":)")) {
      return nullptr;
    }
    if (take(at, "true")) {
      out.terminated = true;
    } else if (take(at, "false")) {
      out.terminated = false;
    } else {
      return nullptr;
    }
    return take(at, "}") ? at : nullptr;
  }
  if (!take(at, R"(,"line_no":)") || !skip_number(at)) return nullptr;
  const size_t named = charset_.size();
  if (named != 0 && static_cast<size_t>(end - at) > named && same_bytes(at, charset_.data(), named)) {
    at += named;
  } else {
    const char* start = at;
    if (!take(at, R"(,"charset":")") || !skip_string(at, end)) {
      charset_.clear();
      return nullptr;
    }
    charset_.assign(start, at);
  }
  // What the text says already: an area's tag, a kludge's name and value, a SEEN-BY's or PATH's
  // value. A plain text line has none.
  if (!take(at, R"(,"text":")")) {
    if (take(at, R"(,"tag":")") && !skip_string(at, end)) return nullptr;
    if (take(at, R"(,"name":")") && !skip_string(at, end)) return nullptr;
    if (take(at, R"(,"value":")") && !skip_string(at, end)) return nullptr;
    if (!take(at, R"(,"text":")")) return nullptr;
  }
  out.escaped = false;
  out.plain = true;
  if (!take_string(at, end, out.text, out.escaped, out.plain)) return nullptr;
  return take(at, "}") ? at : nullptr;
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
