// The JSON Lines writer: packet strings decoded through the charset module, base64, the frame of each object.
#include "json/json_lines.h"

#include <rapidjson/internal/itoa.h>
#include <rapidjson/stringbuffer.h>

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "packet/message_body.h"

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

bool needs_base64(std::string_view bytes) { return (needs_of(bytes) & RAW_BYTES) != 0; }

void append_base64(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= 3; p += 3, n -= 3) {
    uint32_t v = p[0] << 16 | p[1] << 8 | p[2];
    for (int shift : {18, 12, 6, 0}) out.push_back(BASE64_DIGITS[v >> shift & 63]);
  }
  if (n > 0) {
    uint32_t v = p[0] << 16 | (n == 2 ? p[1] << 8 : 0);
    out.push_back(BASE64_DIGITS[v >> 18 & 63]);
    out.push_back(BASE64_DIGITS[v >> 12 & 63]);
    out.push_back(n == 2 ? BASE64_DIGITS[v >> 6 & 63] : '=');
    out.push_back('=');
  }
}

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

void JsonLines::begin(const char* type) {
  writer_.Reset(sink_);
  writer_.StartObject();
  text("type", type);
  number("schema", JSON_SCHEMA_VERSION);
}

void JsonLines::end() {
  writer_.EndObject();
  sink_.Put('\n');
}

bool JsonLines::decode(std::string_view bytes, Charset charset) {
  // Room for the longest form per byte (U+FFFD for each byte of a broken UTF-8 sequence, a
  // 3-byte character from one byte); only what is written counts.
  if (decoded_.size() < bytes.size() * 4) decoded_.resize(bytes.size() * 4);
  char* out = decoded_.data();
  bool lost = false;
  if (charset == Charset::utf8) {
    TextDecoder decoder(tables_, charset);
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
  } else {
    const GlyphTable& table = glyphs(charset);
    for (char ch : bytes) {
      const Utf8Glyph& g = table[static_cast<unsigned char>(ch)];
      std::memcpy(out, g.bytes, 4);
      out += g.length;
      lost |= g.lost;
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
  unsigned needs = needs_of(bytes);
  if (needs == 0) {
    quoted(bytes);
    return false;
  }
  if ((needs & RAW_BYTES) == 0) {
    writer_.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
    return false;
  }
  bool lost = decode(bytes, charset_);
  escaped_string({decoded_.data(), decoded_length_});
  return lost;
}

void JsonLines::packet_string(const char* name, std::string_view bytes) {
  key(name);
  bool lost = packet_string_value(bytes);
  if (raw_ ? needs_base64(bytes) : lost) base64(name, bytes);
}

void JsonLines::base64(const char* name, std::string_view bytes) {
  scratch_.assign(name);
  scratch_ += "_base64";
  quoted(scratch_);
  scratch_.clear();
  append_base64(bytes, scratch_);
  quoted(scratch_);
}

namespace {

char* put(char* o, std::string_view text) {
  if (!text.empty()) std::memcpy(o, text.data(), text.size());
  return o + text.size();
}

}  // namespace

// The text of a mail is mostly such lines, one object each: one reservation and a few copies
// in place of a dozen calls of the writer.
bool JsonLines::plain_line(const char* type, uint64_t message_index, uint64_t offset, uint64_t line,
                           std::string_view charset, std::string_view text) {
  if (!path_base64_.empty() || needs_of(text) != 0) return false;
  if (line_prefix_type_ != type || line_prefix_index_ != message_index || line_prefix_.empty()) {
    std::string_view type_name(type);
    line_prefix_.resize(64 + type_name.size() + path_json_.size());
    char* o = put(line_prefix_.data(), "{\"type\":\"");
    o = put(o, type_name);
    o = put(o, "\",\"schema\":");
    o = rapidjson::internal::u64toa(JSON_SCHEMA_VERSION, o);
    o = put(o, ",\"path\":");
    o = put(o, path_json_);
    o = put(o, ",\"message_index\":");
    o = rapidjson::internal::u64toa(message_index, o);
    o = put(o, ",\"offset\":");
    line_prefix_.resize(static_cast<size_t>(o - line_prefix_.data()));
    line_prefix_type_ = type;
    line_prefix_index_ = message_index;
  }
  constexpr size_t FRAME = 32;  // the keys and punctuation after the offset, with room to spare
  constexpr size_t NUMBER = 20;
  size_t longest = line_prefix_.size() + FRAME + 2 * NUMBER + charset.size() + text.size();
  if (longest > platform::OutputSink::CAPACITY) return false;
  char* start = sink_.reserve_in_place(longest);
  char* o = put(start, line_prefix_);
  o = rapidjson::internal::u64toa(offset, o);
  o = put(o, ",\"line_no\":");
  o = rapidjson::internal::u64toa(line, o);
  o = put(o, ",\"charset\":\"");
  o = put(o, charset);
  o = put(o, "\",\"text\":\"");
  o = put(o, text);
  o = put(o, "\"}\n");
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
  text_lost_ |= decode(bytes, charset_);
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

void JsonLines::set_path(std::string_view bytes) {
  bool lost = false;
  if (needs_base64(bytes)) {
    lost = decode(bytes, Charset::utf8);
    path_json_ = json_string({decoded_.data(), decoded_length_});
  } else {
    path_json_ = json_string(bytes);
  }
  line_prefix_.clear();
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
