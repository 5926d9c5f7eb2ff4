// The JSON Lines writer: packet strings through a byte table per charset, base64, the frame of each object.
#include "json/json_lines.h"

#include <rapidjson/internal/itoa.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#endif

#include "packet/attribute_names.h"
#include "packet/message_body.h"
#include "packet/processor_features.h"

namespace vornex {

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes whose character the common codecs of a charset disagree on: glibc's MACINTOSH, which
// the table comes from, reads 0xC6 as U+0394 and 0xF0 as U+E01E, Python's mac_roman as U+2206
// and U+F8FF. Their text is not trusted to give the byte back.
struct CodecDisagreement {
  Charset charset;
  uint8_t byte;
};
constexpr CodecDisagreement CODECS_DISAGREE[] = {{Charset::cp10000, 0xC6}, {Charset::cp10000, 0xF0}};

}  // namespace

namespace {

constexpr unsigned RAW_BYTES = 1;  // a control byte or one from 0x80: base64 beside it
constexpr unsigned ESCAPES = 2;    // a quote or a backslash, which JSON escapes

unsigned needs_of_bytes(const char* p, size_t n) {
  unsigned raw = 0, escapes = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    raw |= static_cast<unsigned>(c < 0x20) | static_cast<unsigned>(c >= 0x7F);
    escapes |= static_cast<unsigned>(c == '"') | static_cast<unsigned>(c == '\\');
  }
  return (raw != 0 ? RAW_BYTES : 0) | (escapes != 0 ? ESCAPES : 0);
}

// What a string's bytes need, in one pass.
unsigned needs_of(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
#if defined(__SSE2__)
  // A signed compare with 0x20 takes the bytes from 0x80 up with the control bytes.
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  __m128i raw = _mm_setzero_si128(), escapes = _mm_setzero_si128();
  for (; n >= 16; p += 16, n -= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    raw = _mm_or_si128(raw, _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
    escapes = _mm_or_si128(escapes, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
  }
  unsigned found = (_mm_movemask_epi8(raw) != 0 ? RAW_BYTES : 0) | (_mm_movemask_epi8(escapes) != 0 ? ESCAPES : 0);
  return found | needs_of_bytes(p, n);
#else
  return needs_of_bytes(p, n);
#endif
}

}  // namespace

namespace {

char* put(char* o, std::string_view text) {
  if (!text.empty()) std::memcpy(o, text.data(), text.size());
  return o + text.size();
}

// A literal's bytes, its length known where it is written.
template <size_t N>
char* put(char* o, const char (&literal)[N]) {
  std::memcpy(o, literal, N - 1);
  return o + N - 1;
}

char* put_base64(char* o, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= 3; p += 3, n -= 3) {
    uint32_t v = p[0] << 16 | p[1] << 8 | p[2];
    *o++ = BASE64_DIGITS[v >> 18];
    *o++ = BASE64_DIGITS[v >> 12 & 63];
    *o++ = BASE64_DIGITS[v >> 6 & 63];
    *o++ = BASE64_DIGITS[v & 63];
  }
  if (n > 0) {
    uint32_t v = p[0] << 16 | (n == 2 ? p[1] << 8 : 0);
    *o++ = BASE64_DIGITS[v >> 18 & 63];
    *o++ = BASE64_DIGITS[v >> 12 & 63];
    *o++ = n == 2 ? BASE64_DIGITS[v >> 6 & 63] : '=';
    *o++ = '=';
  }
  return o;
}

constexpr size_t base64_size(size_t n) { return (n + 2) / 3 * 4; }

// The longest value a member is written with in one reservation of the output buffer, with
// room to spare for its key; a longer one goes through the writer's own calls.
constexpr size_t IN_PLACE_VALUE = 64 << 10;

// Whether `part` lies within `whole`; an empty part does, wherever it points.
bool within(std::string_view part, std::string_view whole) {
  const auto at = reinterpret_cast<uintptr_t>(part.data()), from = reinterpret_cast<uintptr_t>(whole.data());
  return part.empty() || (at >= from && at - from + part.size() <= whole.size());
}

// Bytes copied by copies that overlap rather than a call: a line's head, a SEEN-BY's value and
// the other strings of an object are mostly tens of bytes, where the call costs more than the copy.
[[gnu::always_inline]] inline char* put_short(char* o, std::string_view bytes) {
  const char* p = bytes.data();
  const size_t n = bytes.size();
  if (n > 16) {
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(o + i, p + i, 16);
    std::memcpy(o + n - 16, p + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(o, p, 8);
    std::memcpy(o + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(o, p, 4);
    std::memcpy(o + n - 4, p + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) o[i] = p[i];
  }
  return o + n;
}

// A glyph is stored whole, its length and flags with it, and the next written over those. Its
// flags are or'ed in only when they are looked at.
template <bool TRACK>
inline char* put_glyph(const JsonGlyphTable& table, char byte, char* o, unsigned& flags) {
  const JsonGlyph& g = table.glyphs[static_cast<unsigned char>(byte)];
  std::memcpy(o, &g, sizeof g);
  if constexpr (TRACK) flags |= g.flags;
  return o + g.length;
}

#if defined(__SSE2__)
// The bytes of a block that are not printable ASCII, or are a quote or a backslash.
inline unsigned special_bytes(__m128i v) {
  // A control byte, DEL or a byte from 0x80 is below 0x21 as a signed byte once 1 is added.
  const __m128i low = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
  const __m128i escaped =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, escaped)));
}

// Eight bytes through the table, without a loop's count and branch between them.
template <bool TRACK>
inline char* put_eight(const JsonGlyphTable& table, const char* p, char* o, unsigned& flags) {
  o = put_glyph<TRACK>(table, p[0], o, flags);
  o = put_glyph<TRACK>(table, p[1], o, flags);
  o = put_glyph<TRACK>(table, p[2], o, flags);
  o = put_glyph<TRACK>(table, p[3], o, flags);
  o = put_glyph<TRACK>(table, p[4], o, flags);
  o = put_glyph<TRACK>(table, p[5], o, flags);
  o = put_glyph<TRACK>(table, p[6], o, flags);
  return put_glyph<TRACK>(table, p[7], o, flags);
}

// A block of 16 bytes: stored whole, each half whose bytes all stand for themselves kept, a half
// with any other through the table (a byte that stands for itself is its own glyph there). In
// text of a non-Latin script most bytes of a block are not themselves.
template <bool TRACK>
inline char* put_stored_block(const JsonGlyphTable& table, const char* p, char* o, unsigned mask, unsigned& flags) {
  if (mask == 0) return o + 16;
  if ((mask & 0xFF) == 0) return put_eight<TRACK>(table, p + 8, o + 8, flags);
  o = put_eight<TRACK>(table, p, o, flags);
  if ((mask >> 8) == 0) {
    std::memcpy(o, p + 8, 8);
    return o + 8;
  }
  return put_eight<TRACK>(table, p + 8, o, flags);
}

template <bool TRACK>
inline char* put_block(const JsonGlyphTable& table, const char* p, char* o, unsigned& flags) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  return put_stored_block<TRACK>(table, p, o, special_bytes(v), flags);
}
#endif

template <bool TRACK>
char* put_glyphs_of(const JsonGlyphTable& table, std::string_view bytes, char* o, unsigned& flags) {
  const char* p = bytes.data();
  size_t n = bytes.size();
#if defined(__SSE2__)
  // Printable ASCII but the quote and the backslash stands for itself: 16 such bytes are copied
  // at once; a block with any other byte goes through the table from that byte on.
  // Two blocks a step, one test for both when all their bytes stand for themselves.
  for (; n >= 32; p += 32, n -= 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), high);
    const unsigned mask = special_bytes(low);
    if ((mask | special_bytes(high)) == 0) {
      o += 32;
      continue;
    }
    o = put_stored_block<TRACK>(table, p, o, mask, flags);
    o = put_block<TRACK>(table, p + 16, o, flags);
  }
  if (n >= 16) {
    o = put_block<TRACK>(table, p, o, flags);
    p += 16;
    n -= 16;
  }
  if (n != 0 && bytes.size() >= 16) {
    // The last bytes are the top of the string's last 16: those before the first that is not
    // itself are copied, by two copies that overlap rather than a call.
    unsigned mask = special_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) >> (16 - n);
    size_t same = mask == 0 ? n : static_cast<size_t>(__builtin_ctz(mask));
    if (same >= 8) {
      std::memcpy(o, p, 8);
      std::memcpy(o + same - 8, p + same - 8, 8);
    } else if (same >= 4) {
      std::memcpy(o, p, 4);
      std::memcpy(o + same - 4, p + same - 4, 4);
    } else {
      for (size_t i = 0; i < same; ++i) o[i] = p[i];
    }
    o += same;
    p += same;
    n -= same;
  }
#endif
  for (size_t i = 0; i < n; ++i) o = put_glyph<TRACK>(table, p[i], o, flags);
  return o;
}

// What put_glyphs() may write past the end of what it puts.
constexpr size_t GLYPHS_SLACK = 16;

#if defined(__x86_64__) && defined(__GNUC__)
#define VORNEX_GLYPH_RUN_VECTORS 1

// For each set of two-byte lanes in eight, the shuffle that drops the second byte of the other
// lanes from the eight pairs (first, second), and how many bytes that leaves.
struct PairPacking {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t length[256];
};
constexpr PairPacking make_pair_packing() {
  PairPacking packing{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      packing.shuffle[m][n++] = static_cast<uint8_t>(2 * lane);
      if ((m >> lane & 1) != 0) packing.shuffle[m][n++] = static_cast<uint8_t>(2 * lane + 1);
    }
    packing.length[m] = static_cast<uint8_t>(n);
    for (; n < 16; ++n) packing.shuffle[m][n] = 0x80;
  }
  return packing;
}
constexpr PairPacking PAIR_PACKING = make_pair_packing();

// A window into it gives the shuffle that moves the top n bytes of a block to its bottom, zeros
// above them.
alignas(16) constexpr uint8_t SHIFT_DOWN[32] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                                11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The `lanes` bytes at the bottom of the block, whose bytes not themselves are `mask`, converted
// at `o` when every one of those is in a run; null, with nothing promised of `o`, when not.
// Writes up to 16 bytes past what it puts.
template <bool TRACK, bool ESCAPES>
__attribute__((target("ssse3"))) inline char* put_run_block(const JsonGlyphTable& table, __m128i v, unsigned lanes,
                                                            unsigned mask, char* o, unsigned& flags) {
  // A byte b is in run r when b + bias < limit as signed bytes.
  const auto* r = reinterpret_cast<const __m128i*>(table.run_lanes);
  enum : size_t { BIAS, LIMIT = 2, LEAD = 4, STEP = 6 };
  const __m128i in0 = _mm_cmplt_epi8(_mm_add_epi8(v, r[BIAS]), r[LIMIT]);
  const __m128i in1 = _mm_cmplt_epi8(_mm_add_epi8(v, r[BIAS + 1]), r[LIMIT + 1]);
  // With ESCAPES a CR is a backslash and 'r' (0x65 on), a quote or a backslash a backslash and itself.
  __m128i cr = _mm_setzero_si128(), escaped = _mm_setzero_si128();
  if constexpr (ESCAPES) {
    cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    escaped = _mm_or_si128(cr, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  }
  const __m128i in_runs = _mm_or_si128(in0, in1);
  const __m128i in = _mm_or_si128(in_runs, escaped);
  const unsigned all = (1u << lanes) - 1;
  const unsigned two = static_cast<unsigned>(_mm_movemask_epi8(in)) & all;
  if ((mask & ~two) != 0) return nullptr;
  // Of those, the bytes of the runs and the CR are raw.
  if constexpr (TRACK && !ESCAPES) flags |= GLYPH_RAW;
  if constexpr (TRACK && ESCAPES) {
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in_runs, cr))) & all) != 0) flags |= GLYPH_RAW;
  }
  const __m128i lead = _mm_or_si128(_mm_or_si128(_mm_and_si128(in0, r[LEAD]), _mm_and_si128(in1, r[LEAD + 1])),
                                    _mm_and_si128(escaped, _mm_set1_epi8('\\')));
  const __m128i step = _mm_or_si128(_mm_or_si128(_mm_and_si128(in0, r[STEP]), _mm_and_si128(in1, r[STEP + 1])),
                                    _mm_and_si128(cr, _mm_set1_epi8('r' - '\r')));
  const __m128i first = _mm_or_si128(lead, _mm_andnot_si128(in, v));
  const __m128i second = _mm_add_epi8(v, step);
  const unsigned low = two & 0xFF, high = two >> 8;
  const auto* shuffle = reinterpret_cast<const __m128i*>(PAIR_PACKING.shuffle);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(_mm_unpacklo_epi8(first, second), shuffle[low]));
  if (lanes <= 8) return o + lanes + PAIR_PACKING.length[low] - 8;
  o += PAIR_PACKING.length[low];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(_mm_unpackhi_epi8(first, second), shuffle[high]));
  return o + lanes + PAIR_PACKING.length[high] - 16;
}

// put_glyphs_of() with the blocks whose bytes are plain ASCII and bytes of the table's runs
// converted in vectors. In Cyrillic text most blocks are such, and most of their bytes not
// themselves: the table would take them one by one.
template <bool TRACK, bool ESCAPES>
__attribute__((target("ssse3"))) char* put_glyphs_in_vectors(const JsonGlyphTable& table, std::string_view bytes,
                                                            char* o, unsigned& flags) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  if (n < 16) return put_glyphs_of<TRACK>(table, bytes, o, flags);
  for (; n >= 16; p += 16, n -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = special_bytes(v);
    char* converted = mask == 0 ? nullptr : put_run_block<TRACK, ESCAPES>(table, v, 16, mask, o, flags);
    if (converted != nullptr) {
      o = converted;
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    o = put_stored_block<TRACK>(table, p, o, mask, flags);
  }
  if (n == 0) return o;
  // The last bytes are the top of the string's last 16, moved to the bottom of a block.
  const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHIFT_DOWN + 16 - n)));
  const unsigned lanes = static_cast<unsigned>(n);
  const unsigned mask = special_bytes(v) & ((1u << lanes) - 1);
  if (mask == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    return o + n;
  }
  if (char* converted = put_run_block<TRACK, ESCAPES>(table, v, lanes, mask, o, flags)) return converted;
  for (size_t i = 0; i < n; ++i) o = put_glyph<TRACK>(table, p[i], o, flags);
  return o;
}
#endif

// The inside of a JSON string from the bytes, through a table. Of the flags in `wanted`, those
// of any byte are or'ed into `flags`; a table none of whose glyphs has one is not asked per byte.
// At most 6 bytes out for each in, and up to GLYPHS_SLACK more written past them. With ESCAPES
// (for a table whose escape_lanes says so) the vectors take a CR, a quote and a backslash too.
template <bool ESCAPES = false>
[[gnu::always_inline]] inline char* put_glyphs(const JsonGlyphTable& table, std::string_view bytes, char* o,
                                               unsigned wanted, unsigned& flags) {
  const bool track = (wanted & table.flags) != 0;
#if defined(VORNEX_GLYPH_RUN_VECTORS)
  if (table.vector_runs) {
    return track ? put_glyphs_in_vectors<true, ESCAPES>(table, bytes, o, flags)
                 : put_glyphs_in_vectors<false, ESCAPES>(table, bytes, o, flags);
  }
#endif
  return track ? put_glyphs_of<true>(table, bytes, o, flags) : put_glyphs_of<false>(table, bytes, o, flags);
}

}  // namespace

// From 10^8 to 10^16: the digits above the last eight, then those eight.
char* put_long_number(uint64_t value, char* o) {
  constexpr uint64_t EIGHT = 100000000;
  if (value >= EIGHT * EIGHT) return rapidjson::internal::u64toa(value, o);
  const uint64_t high = value / EIGHT;
  o = put_number(high, o);
  const uint64_t low = eight_digits(value - high * EIGHT) | 0x3030303030303030ull;
  std::memcpy(o, &low, 8);
  return o + 8;
}

bool needs_base64(std::string_view bytes) { return (needs_of(bytes) & RAW_BYTES) != 0; }

JsonLines::JsonLines(platform::OutputSink& sink, const CharsetTables& tables)
    : sink_(sink), writer_(sink), tables_(tables) {}

const JsonLines::GlyphTable& JsonLines::glyphs(Charset charset) {
  std::unique_ptr<GlyphTable>& table = glyphs_[static_cast<size_t>(charset)];
  if (table) return *table;
  table = std::make_unique<GlyphTable>();
  const CharsetTables::Table& code_points = tables_.table(charset);
  std::string utf8;
  for (size_t b = 0; b < 256; ++b) {
    utf8.clear();
    const CharsetTables::Entry& e = code_points[b];
    append_utf8(utf8, e.kind == UnitKind::invalid ? 0xFFFD : e.code_point);
    Utf8Glyph& g = (*table)[b];
    g.length = static_cast<uint8_t>(utf8.size());
    g.lost = e.kind == UnitKind::invalid;
    std::memcpy(g.bytes, utf8.data(), utf8.size());
  }
  for (const CodecDisagreement& d : CODECS_DISAGREE) {
    if (d.charset == charset) (*table)[d.byte].lost = true;
  }
  return *table;
}

void JsonLines::begin(std::string_view type) {
  writer_.Reset(sink_);
  writer_.StartObject();
  text("type", type);
  number("schema", JSON_SCHEMA_VERSION);
}

void JsonLines::end() {
  writer_.EndObject();
  sink_.Put('\n');
}

bool JsonLines::decode_utf8(std::string_view bytes) {
  // Room for the longest form per byte (U+FFFD for each byte of a broken sequence); only what
  // is written counts. The 8-bit charsets go through their byte tables instead.
  if (decoded_.size() < bytes.size() * 4) decoded_.resize(bytes.size() * 4);
  char* out = decoded_.data();
  bool lost = false;
  TextDecoder decoder(tables_, Charset::utf8);
  decoder.feed(bytes);
  decoder.end_of_text();
  TextUnit unit;
  while (decoder.next(unit)) {
    if (unit.kind == UnitKind::invalid) {
      std::memcpy(out, "\xEF\xBF\xBD", 3);
      out += 3;
      lost = true;
    } else {
      std::memcpy(out, unit.bytes.data(), unit.size);
      out += unit.size;
    }
  }
  decoded_length_ = static_cast<size_t>(out - decoded_.data());
  return lost;
}

// The writer escapes a string in room it reserves beforehand: six bytes for each byte it is
// given, and a decoded byte comes to at most three.
static_assert(platform::OutputSink::CAPACITY >= 2 + 6 * 3 * MessageBodyParser::MAX_LINE);

namespace {

// A string as JSON, its quotes included. The writer escapes the C0 controls only; DEL and the C1
// controls (U+0080-U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8) act on a terminal as well, so they
// are escaped here the same way.
std::string json_string(std::string_view utf8) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> encoder(buffer);
  encoder.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  std::string_view json(buffer.GetString(), buffer.GetSize());
  std::string out;
  out.reserve(json.size());
  auto escape = [&out](uint8_t c) {
    out += "\\u00";
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 0xF];
  };
  for (size_t i = 0; i < json.size(); ++i) {
    const auto next = i + 1 < json.size() ? static_cast<uint8_t>(json[i + 1]) : 0;
    if (json[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
      escape(next);
      ++i;
    } else if (json[i] == '\x7F') {
      escape(0x7F);
    } else {
      out += json[i];
    }
  }
  return out;
}

// Whether the writer alone would leave a control in the string as it is.
bool holds_del_or_c1(std::string_view utf8) {
  return utf8.find('\x7F') != std::string_view::npos || utf8.find('\xC2') != std::string_view::npos;
}

}  // namespace

void JsonLines::escaped_string(std::string_view utf8) {
  if (!holds_del_or_c1(utf8)) {
    writer_.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    return;
  }
  writer_.encoded_string(json_string(utf8));
}

void JsonLines::plain_value(std::string_view value) {
  if (needs_of(value) == 0) return quoted(value);
  escaped_string(value);
}

bool JsonLines::packet_string_value(std::string_view bytes) {
  if (charset_ != Charset::utf8) {
    writer_.begin_streamed_string();
    unsigned flags = 0;
    put_table_string(bytes, ControlEscapes::writer, GLYPH_LOST, flags);
    writer_.end_streamed_string();
    return (flags & GLYPH_LOST) != 0;
  }
  unsigned needs = needs_of(bytes);
  if (needs == 0) {
    quoted(bytes);
    return false;
  }
  if ((needs & RAW_BYTES) == 0) {
    writer_.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
    return false;
  }
  bool lost = decode_utf8(bytes);
  escaped_string({decoded_.data(), decoded_length_});
  return lost;
}

void JsonLines::packet_string(std::string_view name, std::string_view bytes) {
  if (charset_ == Charset::utf8) {
    key(name);
    bool lost = packet_string_value(bytes);
    if (raw_ ? needs_base64(bytes) : lost) base64(name, bytes);
    return;
  }
  unsigned flags = 0;
  if (bytes.size() <= TABLE_STRING_STEP) {
    char* o = writer_.begin_member(name, 6 * bytes.size() + 2 + GLYPHS_SLACK);
    *o++ = '"';
    o = put_glyphs(json_glyphs(charset_, ControlEscapes::writer), bytes, o, wanted_flags(), flags);
    *o++ = '"';
    writer_.end_member(o);
  } else {
    key(name);
    writer_.begin_streamed_string();
    put_table_string(bytes, ControlEscapes::writer, wanted_flags(), flags);
    writer_.end_streamed_string();
  }
  if ((flags & wanted_flags()) != 0) base64(name, bytes);
}

void JsonLines::put_table_string(std::string_view bytes, ControlEscapes escapes, unsigned wanted, unsigned& flags) {
  const JsonGlyphTable& table = json_glyphs(charset_, escapes);
  for (size_t at = 0; at < bytes.size(); at += TABLE_STRING_STEP) {
    std::string_view step = bytes.substr(at, TABLE_STRING_STEP);
    char* start = sink_.reserve_in_place(6 * step.size() + GLYPHS_SLACK);
    char* o = table.escape_lanes ? put_glyphs<true>(table, step, start, wanted, flags)
                                 : put_glyphs(table, step, start, wanted, flags);
    sink_.commit_in_place(static_cast<size_t>(o - start));
  }
}

void JsonLines::number(std::string_view name, uint64_t value) {
  writer_.end_member(put_number(value, writer_.begin_member(name, 20)));
}

void JsonLines::number_or_null(std::string_view name, std::optional<uint64_t> value) {
  if (!value) return null(name);
  number(name, *value);
}

void JsonLines::signed_number(std::string_view name, int64_t value) {
  writer_.end_member(rapidjson::internal::i64toa(value, writer_.begin_member(name, 20)));
}

void JsonLines::boolean(std::string_view name, bool value) {
  char* o = writer_.begin_member(name, 5);
  writer_.end_member(value ? put(o, "true") : put(o, "false"));
}

void JsonLines::null(std::string_view name) { writer_.end_member(put(writer_.begin_member(name, 4), "null")); }

void JsonLines::text(std::string_view name, std::string_view value) {
  if (needs_of(value) != 0 || value.size() > IN_PLACE_VALUE) {
    key(name);
    escaped_string(value);
    return;
  }
  char* o = writer_.begin_member(name, value.size() + 2);
  *o++ = '"';
  o = put(o, value);
  *o++ = '"';
  writer_.end_member(o);
}

void JsonLines::base64(std::string_view name, std::string_view bytes) {
  scratch_.assign(name);
  scratch_ += "_base64";
  if (base64_size(bytes.size()) > IN_PLACE_VALUE) {
    key(scratch_);
    scratch_.clear();
    append_base64(bytes, scratch_);
    quoted(scratch_);
    return;
  }
  char* o = writer_.begin_member(scratch_, base64_size(bytes.size()) + 2);
  *o++ = '"';
  o = put_base64(o, bytes);
  *o++ = '"';
  writer_.end_member(o);
}

namespace {

// The table's two longest runs. Eight bytes or more of one are worth the vectors' set-up.
void find_glyph_runs(JsonGlyphTable& table) {
  auto in_run = [&table](size_t b) {
    const JsonGlyph& g = table.glyphs[b];
    return g.length == 2 && g.flags == GLYPH_RAW;
  };
  auto step_of = [&table](size_t b) { return static_cast<uint8_t>(static_cast<uint8_t>(table.glyphs[b].bytes[1]) - b); };
  for (size_t b = 0x80; b < 256;) {
    if (!in_run(b)) {
      ++b;
      continue;
    }
    size_t end = b + 1;
    while (end < 256 && in_run(end) && table.glyphs[end].bytes[0] == table.glyphs[b].bytes[0] &&
           step_of(end) == step_of(b)) {
      ++end;
    }
    const GlyphRun run{static_cast<uint8_t>(b), static_cast<uint8_t>(end - b),
                       static_cast<uint8_t>(table.glyphs[b].bytes[0]), step_of(b)};
    if (run.count > table.runs[0].count) {
      table.runs[1] = table.runs[0];
      table.runs[0] = run;
    } else if (run.count > table.runs[1].count) {
      table.runs[1] = run;
    }
    b = end;
  }
  for (size_t i = 0; i < 2; ++i) {
    const GlyphRun& run = table.runs[i];
    std::memset(table.run_lanes[i], 0x80 - run.first, 16);
    std::memset(table.run_lanes[2 + i], run.count - 0x80, 16);
    std::memset(table.run_lanes[4 + i], run.lead, 16);
    std::memset(table.run_lanes[6 + i], run.step, 16);
  }
#if defined(VORNEX_GLYPH_RUN_VECTORS)
  table.vector_runs = table.runs[0].count >= 8 && has_ssse3();
#endif
}

}  // namespace

const JsonGlyphTable& JsonLines::make_json_glyphs(Charset charset, ControlEscapes escapes) {
  std::unique_ptr<JsonGlyphTable>& table = json_glyphs_[glyphs_index(charset, escapes)];
  table = std::make_unique<JsonGlyphTable>();
  const GlyphTable& utf8 = glyphs(charset);
  static constexpr char HEX_LOWER[] = "0123456789abcdef";
  static constexpr char HEX_UPPER[] = "0123456789ABCDEF";
  for (size_t b = 0; b < 256; ++b) {
    const Utf8Glyph& from = utf8[b];
    JsonGlyph& g = table->glyphs[b];
    g = {};
    g.flags = static_cast<uint8_t>((from.lost ? GLYPH_LOST : 0) | (b < 0x20 || b >= 0x7F ? GLYPH_RAW : 0) |
                                   (charset == Charset::utf8 && b >= 0x80 ? GLYPH_UTF8 : 0));
    auto first = static_cast<uint8_t>(from.bytes[0]);
    auto unicode_escape = [&g](uint8_t c, const char* hex) {
      std::memcpy(g.bytes, "\\u00", 4);
      g.bytes[4] = hex[c >> 4];
      g.bytes[5] = hex[c & 0xF];
      g.length = 6;
    };
    const char* named = from.length != 1 ? nullptr
                        : first == '"'    ? "\\\""
                        : first == '\\'   ? "\\\\"
                        : first == '\b'   ? "\\b"
                        : first == '\t'   ? "\\t"
                        : first == '\n'   ? "\\n"
                        : first == '\f'   ? "\\f"
                        : first == '\r'   ? "\\r"
                                          : nullptr;
    if (named != nullptr) {
      std::memcpy(g.bytes, named, 2);
      g.length = 2;
    } else if (from.length == 1 && first < 0x20) {
      unicode_escape(first, escapes == ControlEscapes::writer ? HEX_UPPER : HEX_LOWER);
    } else if (from.length == 1 && first == 0x7F) {
      unicode_escape(first, HEX_LOWER);
    } else if (from.length == 2 && first == 0xC2 && static_cast<uint8_t>(from.bytes[1]) <= 0x9F) {
      unicode_escape(static_cast<uint8_t>(from.bytes[1]), HEX_LOWER);
    } else {
      std::memcpy(g.bytes, from.bytes, from.length);
      g.length = from.length;
    }
    table->flags |= g.flags;
    const bool itself = b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
    if (!itself && g.length < 2) table->others_longer = false;
  }
  find_glyph_runs(*table);
  // A streamed text keeps a CR at every line's end, which the vectors then take as a backslash
  // and 'r', and a quote and a backslash each as a backslash and itself. A line's strings hold
  // no CR, and are quicker without the test.
  auto escaped = [&table](char byte, const char* form, uint8_t flags) {
    const JsonGlyph& g = table->glyphs[static_cast<unsigned char>(byte)];
    return g.length == 2 && std::memcmp(g.bytes, form, 2) == 0 && g.flags == flags;
  };
  table->escape_lanes = escapes == ControlEscapes::text && escaped('\r', "\\r", GLYPH_RAW) &&
                        escaped('"', "\\\"", 0) && escaped('\\', "\\\\", 0);
  return *table;
}

namespace {

// The fields before the last (a kludge's name and value, a SEEN-BY's value) are mostly some of
// the last one's bytes, the whole line. Those are put as the bytes stand: when the whole line
// needs no escape and no decoding (its text as long as its bytes, where the table gives every
// other byte a longer form), neither do they, and their pass through the table is saved. Null,
// when it does or a field lies elsewhere: the fields are then put one by one at `o`.
template <size_t N>
[[gnu::always_inline]] inline char* put_plain_fields(const JsonGlyphTable& table,
                                                    std::span<const JsonLines::LineField, N> fields, char* o) {
  if (!table.others_longer) return nullptr;
  const std::string_view whole = fields.back().bytes;
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    if (!within(fields[i].bytes, whole)) return nullptr;
  }
  for (const JsonLines::LineField& f : fields) {
    o = put(o, ",\"");
    o = put_key(o, f.key);
    o = put(o, "\":\"");
    if (&f != &fields.back()) {
      o = put_short(o, f.bytes);
    } else {
      unsigned flags = 0;
      char* const text = o;
      o = put_glyphs(table, f.bytes, o, 0, flags);
      if (static_cast<size_t>(o - text) != f.bytes.size()) return nullptr;
    }
    *o++ = '"';
  }
  return o;
}

}  // namespace

namespace {

// A step below 100 as digit values, the last in the lowest byte.
constexpr std::array<uint16_t, 100> make_step_digits() {
  std::array<uint16_t, 100> steps{};
  for (unsigned i = 0; i < 100; ++i) steps[i] = static_cast<uint16_t>(i % 10 | i / 10 << 8);
  return steps;
}
constexpr std::array<uint16_t, 100> STEP_DIGITS = make_step_digits();

// Two numbers' digit values, the last in the lowest byte, added digit by digit in one word: 0xF6
// more in a byte carries to the next exactly when its sum is 10 or more, and is taken back from
// each byte that did not carry (those whose top bit is left set). The sum stays below 10^8.
constexpr uint64_t add_digits(uint64_t digits, uint64_t step) {
  const uint64_t sum = digits + step + 0xF6F6F6F6F6F6F6F6ull;
  return sum - ((sum >> 7) & 0x0101010101010101ull) * 0xF6;
}

}  // namespace

// The offset's digits from the last line's by the step between them, rather than made anew.
[[gnu::always_inline]] inline char* JsonLines::put_line_offset(uint64_t offset, char* o) {
  constexpr uint64_t EIGHT = 100000000;
  const uint64_t step = offset - line_offset_;
  uint64_t digits;
  if (step < 100 && line_offset_ != 0 && offset < EIGHT) {
    digits = add_digits(line_offset_digits_, STEP_DIGITS[step]);
  } else if (offset >= 100 && offset < EIGHT) {
    digits = __builtin_bswap64(eight_digits(offset));
  } else {
    line_offset_ = 0;
    return put_number(offset, o);
  }
  line_offset_ = offset;
  line_offset_digits_ = digits;
  // digits is not 0: the offset is 100 or more.
  const unsigned zeros = static_cast<unsigned>(__builtin_clzll(digits)) / 8;
  const uint64_t x = (__builtin_bswap64(digits) | 0x3030303030303030ull) >> (8 * zeros);
  std::memcpy(o, &x, 8);
  return o + 8 - zeros;
}

// The text of a mail is mostly such lines, one object each: one reservation and a few copies
// in place of a dozen calls of the writer. With the count of fields known, their loops unroll.
template <size_t N>
[[gnu::always_inline]] inline bool JsonLines::put_line_object(std::string_view type, uint64_t message_index, uint64_t offset, uint64_t line_no,
                                std::string_view charset, std::span<const LineField, N> fields, uint32_t part,
                                bool more) {
  if (!path_base64_.empty()) return false;
  constexpr size_t FRAME = 96;  // the keys and punctuation beside the fields, with room to spare
  static_assert(HEAD_ROOM <= FRAME);
  constexpr size_t NUMBER = 20;
  size_t longest = FRAME + type.size() + line_path_.size() + 4 * NUMBER + charset.size();
  // Each field's key twice, its text and its base64: 6 bytes a byte and 4 for every 3, within 8.
  for (const LineField& f : fields) longest += 2 * f.key.size() + 24 + GLYPHS_SLACK + 8 * f.bytes.size();
  if (longest > platform::OutputSink::CAPACITY) return false;
  const JsonGlyphTable& table = json_glyphs(charset_, ControlEscapes::writer);
  // Up to five types a message: each keeps its head, made again for the next message or file.
  // Lines of one type mostly follow each other.
  LineFrame* frame = &line_heads_[last_line_head_];
  if (frame->type.data() != type.data()) {
    frame = &line_heads_[0];
    while (frame->type.data() != type.data() && !frame->type.empty() && frame != &line_heads_.back()) ++frame;
    last_line_head_ = static_cast<size_t>(frame - line_heads_.data());
  }
  if (frame->type.data() != type.data() || frame->head.empty()) {
    frame->type = type;
    frame->head.assign("{\"type\":\"");
    frame->head += type;
    frame->head += line_path_;
    frame->size = frame->head.size();
    // Room to copy it as blocks of 16, however long the path.
    frame->head.resize(std::max(frame->size, HEAD_ROOM));
  }
  if (message_index != line_index_ || line_index_size_ == 0) {
    line_index_ = message_index;
    char* end = put(put_number(message_index, line_index_json_), ",\"offset\":");
    line_index_size_ = static_cast<size_t>(end - line_index_json_);
  }
  if (charset.data() != line_charset_.data() || charset.size() != line_charset_.size()) {
    line_charset_ = charset;
    line_charset_json_.assign(",\"charset\":\"");
    line_charset_json_ += charset;
    line_charset_json_ += '"';
    line_charset_size_ = line_charset_json_.size();
    // Room to copy it as 32 bytes, however long the name.
    line_charset_json_.resize(std::max<size_t>(line_charset_size_, 32));
  }
  char* start = sink_.reserve_in_place(longest);
  // The head as four or six blocks of 16 for a path of up to about 10 or 40 bytes, with no loop.
  const char* head = frame->head.data();
  char* o = start;
  if (frame->size <= HEAD_ROOM) {
    for (size_t i = 0; i < 64; i += 16) std::memcpy(o + i, head + i, 16);
    if (frame->size > 64) {
      std::memcpy(o + 64, head + 64, 16);
      std::memcpy(o + 80, head + 80, 16);
    }
    o += frame->size;
  } else {
    o = put_short(o, std::string_view(head, frame->size));
  }
  std::memcpy(o, line_index_json_, sizeof line_index_json_);
  o = put_line_offset(offset, o + line_index_size_);
  o = put(o, ",\"line_no\":");
  o = put_number(line_no, o);
  if (line_charset_size_ <= 32) {
    std::memcpy(o, line_charset_json_.data(), 32);
    o += line_charset_size_;
  } else {
    o = put(o, std::string_view(line_charset_json_));
  }
  char* plain = fields.size() > 1 ? put_plain_fields(table, fields, o) : nullptr;
  if (plain != nullptr) o = plain;
  for (const LineField& f : plain != nullptr ? fields.first(0) : fields) {
    o = put(o, ",\"");
    o = put_key(o, f.key);
    o = put(o, "\":\"");
    if (f.bytes.empty()) {
      *o++ = '"';
      continue;
    }
    unsigned flags = 0;
    o = put_glyphs(table, f.bytes, o, wanted_flags() | GLYPH_UTF8, flags);
    if ((flags & GLYPH_UTF8) != 0) return false;
    *o++ = '"';
    if ((flags & wanted_flags()) == 0) continue;
    o = put(o, ",\"");
    o = put_key(o, f.key);
    o = put(o, "_base64\":\"");
    o = put_base64(o, f.bytes);
    *o++ = '"';
  }
  if (part != 0 || more) {
    o = put(o, ",\"part\":");
    o = put_number(part, o);
    o = more ? put(o, ",\"more\":true") : put(o, ",\"more\":false");
  }
  o = put(o, "}\n");
  sink_.commit_in_place(static_cast<size_t>(o - start));
  return true;
}

bool JsonLines::line_object(std::string_view type, uint64_t message_index, uint64_t offset, uint64_t line_no,
                            std::string_view charset, std::span<const LineField> fields, uint32_t part, bool more) {
  return put_line_object(type, message_index, offset, line_no, charset, fields, part, more);
}

namespace {

std::string_view type_of(BodyLineKind kind) {
  switch (kind) {
    case BodyLineKind::text: return "line";
    case BodyLineKind::kludge: return "kludge";
    case BodyLineKind::area: return "area";
    case BodyLineKind::seen_by: return "seen_by";
    case BodyLineKind::path: return "path_line";
  }
  return "line";
}

// The ^A that marks a kludge is said by the object's type; the text is what follows it.
[[gnu::always_inline]] inline std::string_view text_of(const BodyLine& line) {
  const bool marked = line.kind == BodyLineKind::kludge || line.kind == BodyLineKind::path;
  return marked && line.part == 0 ? line.bytes.substr(1) : line.bytes;
}

}  // namespace

std::string_view JsonLines::body_line_type(BodyLineKind kind) { return type_of(kind); }

size_t JsonLines::body_line_fields(const BodyLine& line, LineField (&fields)[3]) {
  switch (line.kind) {
    case BodyLineKind::text: fields[0] = {"text", text_of(line)}; return 1;
    case BodyLineKind::kludge:
      fields[0] = {"name", line.name};
      fields[1] = {"value", line.value};
      fields[2] = {"text", text_of(line)};
      return 3;
    case BodyLineKind::area:
      fields[0] = {"tag", line.value};
      fields[1] = {"text", text_of(line)};
      return 2;
    case BodyLineKind::seen_by:
    case BodyLineKind::path: break;
  }
  fields[0] = {"value", line.value};
  fields[1] = {"text", text_of(line)};
  return 2;
}

// Each kind with its own fields, as body_line_fields() gives them, their count and keys known.
bool JsonLines::body_line_object(const BodyLine& line, uint64_t message_index, std::string_view charset) {
  const std::string_view type = type_of(line.kind);
  const std::string_view text = text_of(line);
  switch (line.kind) {
    case BodyLineKind::text: {
      const LineField fields[] = {{"text", text}};
      return put_line_object<1>(type, message_index, line.offset, line.number, charset, fields, line.part, line.more);
    }
    case BodyLineKind::kludge: {
      const LineField fields[] = {{"name", line.name}, {"value", line.value}, {"text", text}};
      return put_line_object<3>(type, message_index, line.offset, line.number, charset, fields, line.part, line.more);
    }
    case BodyLineKind::area: {
      const LineField fields[] = {{"tag", line.value}, {"text", text}};
      return put_line_object<2>(type, message_index, line.offset, line.number, charset, fields, line.part, line.more);
    }
    case BodyLineKind::seen_by:
    case BodyLineKind::path: break;
  }
  const LineField fields[] = {{"value", line.value}, {"text", text}};
  return put_line_object<2>(type, message_index, line.offset, line.number, charset, fields, line.part, line.more);
}

bool JsonLines::message_object(const MessageObject& message) {
  if (!path_base64_.empty() || charset_ == Charset::utf8) return false;
  static constexpr std::string_view STRING_KEYS[] = {"date", "to", "from", "subject"};
  constexpr size_t FRAME = 640;  // the keys, punctuation, numbers and attribute names, with room to spare
  size_t longest = FRAME + path_json_.size() + message.charset.size() + message.charset_source.size();
  // Each string's text and base64: 6 bytes a byte and 4 for every 3, within 8.
  for (const MessageString& s : message.strings) longest += GLYPHS_SLACK + 8 * s.bytes.size();
  if (longest > platform::OutputSink::CAPACITY) return false;
  const JsonGlyphTable& table = json_glyphs(charset_, ControlEscapes::writer);
  char* start = sink_.reserve_in_place(longest);
  char* o = put(start, "{\"type\":\"message\",\"schema\":");
  o = put_number(JSON_SCHEMA_VERSION, o);
  o = put(o, ",\"path\":");
  o = put(o, path_json_);
  o = put(o, ",\"index\":");
  o = put_number(message.index, o);
  o = put(o, ",\"offset\":");
  o = put_number(message.offset, o);
  o = put(o, ",\"orig\":{\"net\":");
  o = put_number(message.orig_net, o);
  o = put(o, ",\"node\":");
  o = put_number(message.orig_node, o);
  o = put(o, "},\"dest\":{\"net\":");
  o = put_number(message.dest_net, o);
  o = put(o, ",\"node\":");
  o = put_number(message.dest_node, o);
  o = put(o, "},\"attribute\":");
  o = put_number(message.attribute, o);
  o = put(o, ",\"attributes\":[");
  char* names = o;
  for (unsigned bit = 0; bit < 16; ++bit) {
    if ((message.attribute & (1u << bit)) == 0) continue;
    if (o != names) *o++ = ',';
    *o++ = '"';
    o = put(o, std::string_view(ATTRIBUTE_NAMES[bit]));
    *o++ = '"';
  }
  o = put(o, "],\"cost\":");
  o = rapidjson::internal::i64toa(message.cost, o);
  o = put(o, ",\"charset\":\"");
  o = put(o, message.charset);
  o = put(o, "\",\"charset_source\":\"");
  o = put(o, message.charset_source);
  *o++ = '"';
  for (size_t i = 0; i < 4; ++i) {
    const MessageString& s = message.strings[i];
    o = put(o, ",\"");
    o = put_key(o, STRING_KEYS[i]);
    o = put(o, "\":{\"offset\":");
    o = put_number(s.offset, o);
    o = put(o, ",\"text\":\"");
    unsigned flags = 0;
    o = put_glyphs(table, s.bytes, o, wanted_flags(), flags);
    *o++ = '"';
    if ((flags & wanted_flags()) != 0) {
      o = put(o, ",\"text_base64\":\"");
      o = put_base64(o, s.bytes);
      *o++ = '"';
    }
    o = put(o, ",\"accepted\":true}");
  }
  o = put(o, "}\n");
  sink_.commit_in_place(static_cast<size_t>(o - start));
  return true;
}

bool JsonLines::text_end_object(uint64_t message_index, uint64_t offset, uint64_t length, bool terminated) {
  if (!path_base64_.empty()) return false;
  constexpr size_t FRAME = 160;  // the keys, punctuation and numbers, with room to spare
  char* start = sink_.reserve_in_place(FRAME + path_json_.size());
  char* o = put(start, "{\"type\":\"text_end\",\"schema\":");
  o = put_number(JSON_SCHEMA_VERSION, o);
  o = put(o, ",\"path\":");
  o = put(o, path_json_);
  o = put(o, ",\"message_index\":");
  o = put_number(message_index, o);
  o = put(o, ",\"offset\":");
  o = put_number(offset, o);
  o = put(o, ",\"length\":");
  o = put_number(length, o);
  o = terminated ? put(o, ",\"terminated\":true}\n") : put(o, ",\"terminated\":false}\n");
  sink_.commit_in_place(static_cast<size_t>(o - start));
  return true;
}

void JsonLines::begin_text(const char* name) {
  key(name);
  writer_.begin_streamed_string();
  held_piece_.clear();
  text_lost_ = false;
}

namespace {

// Where the last whole UTF-8 sequence of `bytes` ends: the bytes after it begin one it cuts.
size_t whole_utf8(std::string_view bytes) {
  size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    auto byte = static_cast<uint8_t>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

// UTF-8 as the inside of a JSON string: the escapes the writer makes, and DEL and the C1 controls too.
void escape_into(std::string_view utf8, std::string& out) {
  static constexpr char HEX[] = "0123456789abcdef";
  auto escape = [&out](uint8_t c) {
    out += "\\u00";
    out += HEX[c >> 4];
    out += HEX[c & 0xF];
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<uint8_t>(utf8[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<uint8_t>(utf8[i + 1]) <= 0x9F) {
      escape(static_cast<uint8_t>(utf8[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

void JsonLines::text_piece(std::string_view bytes) {
  if (charset_ != Charset::utf8) return write_piece(bytes);
  std::string_view piece = bytes;
  if (!held_piece_.empty()) {
    joined_.assign(held_piece_);
    joined_.append(bytes);
    piece = joined_;
  }
  size_t whole = whole_utf8(piece);
  std::string rest(piece.substr(whole));
  write_piece(piece.substr(0, whole));
  held_piece_ = std::move(rest);
}

void JsonLines::write_piece(std::string_view bytes) {
  if (charset_ != Charset::utf8) {
    unsigned flags = 0;
    put_table_string(bytes, ControlEscapes::text, GLYPH_LOST, flags);
    text_lost_ |= (flags & GLYPH_LOST) != 0;
    return;
  }
  text_lost_ |= decode_utf8(bytes);
  scratch_.clear();
  escape_into({decoded_.data(), decoded_length_}, scratch_);
  sink_.write(scratch_);
}

bool JsonLines::finish_text() {
  // A sequence the text's end cuts is broken: its bytes come out as U+FFFD.
  if (!held_piece_.empty()) write_piece(held_piece_);
  held_piece_.clear();
  writer_.end_streamed_string();
  return text_lost_;
}

void append_base64(std::string_view bytes, std::string& out) {
  size_t at = out.size();
  out.resize(at + base64_size(bytes.size()));
  put_base64(out.data() + at, bytes);
}

void JsonLines::set_path(std::string_view bytes) {
  bool lost = false;
  if (needs_base64(bytes)) {
    lost = decode_utf8(bytes);
    path_json_ = json_string({decoded_.data(), decoded_length_});
  } else if (needs_of(bytes) == 0) {
    // The usual path, which needs no escape: quoted as it is.
    path_json_.assign(1, '"');
    path_json_ += bytes;
    path_json_ += '"';
  } else {
    path_json_ = json_string(bytes);
  }
  for (LineFrame& frame : line_heads_) frame.head.clear();
  char schema[20];
  line_path_.assign("\",\"schema\":");
  line_path_.append(schema, static_cast<size_t>(put_number(JSON_SCHEMA_VERSION, schema) - schema));
  line_path_ += ",\"path\":";
  line_path_ += path_json_;
  line_path_ += ",\"message_index\":";
  path_base64_.clear();
  if (raw_ ? needs_base64(bytes) : lost) append_base64(bytes, path_base64_);
}

void JsonLines::path_string(const char* name) {
  key(name);
  writer_.encoded_string(path_json_);
  if (path_base64_.empty()) return;
  scratch_.assign(name);
  scratch_ += "_base64";
  quoted(scratch_);
  quoted(path_base64_);
}

}  // namespace vornex
