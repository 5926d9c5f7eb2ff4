// The JSON Lines writer: the CP437 table, base64, and the frame of each object.
#include "json/json_lines.h"

#include <iconv.h>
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

struct Utf8Glyph {
  uint8_t length;
  char bytes[3];
};

// Every byte's UTF-8 form, asked of iconv once; a byte it cannot convert becomes U+FFFD.
std::array<Utf8Glyph, 256> build_cp437_table() {
  std::array<Utf8Glyph, 256> table{};
  iconv_t cd = ::iconv_open("UTF-8", JSON_CHARSET);
  for (int c = 0; c < 256; ++c) {
    char in = static_cast<char>(c);
    char out[8];
    char* in_at = &in;
    size_t in_left = 1;
    char* out_at = out;
    size_t out_left = sizeof out;
    bool converted = cd != reinterpret_cast<iconv_t>(-1) &&
                     ::iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1) &&
                     out_at - out <= 3 && out_at > out;
    if (converted) {
      table[c].length = static_cast<uint8_t>(out_at - out);
      std::memcpy(table[c].bytes, out, table[c].length);
    } else if (c < 0x80) {
      table[c] = {1, {static_cast<char>(c)}};
    } else {
      table[c] = {3, {'\xEF', '\xBF', '\xBD'}};
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  return table;
}

const std::array<Utf8Glyph, 256>& cp437_table() {
  static const std::array<Utf8Glyph, 256> table = build_cp437_table();
  return table;
}

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

JsonLines::JsonLines(platform::OutputSink& sink) : sink_(sink), writer_(sink) { cp437_table(); }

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

void JsonLines::decode(std::string_view bytes) {
  const std::array<Utf8Glyph, 256>& table = cp437_table();
  // Room for the longest glyph per byte; only what is written counts.
  if (decoded_.size() < bytes.size() * 3) decoded_.resize(bytes.size() * 3);
  char* out = decoded_.data();
  for (char ch : bytes) {
    const Utf8Glyph& g = table[static_cast<unsigned char>(ch)];
    out[0] = g.bytes[0];
    out[1] = g.bytes[1];
    out[2] = g.bytes[2];
    out += g.length;
  }
  decoded_length_ = static_cast<size_t>(out - decoded_.data());
}

// The writer escapes a string in room it reserves beforehand: six bytes for each byte it is given.
static_assert(platform::OutputSink::CAPACITY >= 2 + 6 * 3 * MessageBodyParser::MAX_LINE);

void JsonLines::plain_value(std::string_view value) {
  if (needs_of(value) == 0) return quoted(value);
  writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void JsonLines::packet_string_value(std::string_view bytes) {
  unsigned needs = needs_of(bytes);
  if (needs == 0) return quoted(bytes);
  if ((needs & RAW_BYTES) == 0) {
    writer_.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
    return;
  }
  decode(bytes);
  writer_.String(decoded_.data(), static_cast<rapidjson::SizeType>(decoded_length_));
}

void JsonLines::packet_string(const char* name, std::string_view bytes) {
  key(name);
  packet_string_value(bytes);
  if (!needs_base64(bytes)) return;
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
                           std::string_view text) {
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
  size_t longest = line_prefix_.size() + FRAME + 2 * NUMBER + text.size();
  if (longest > platform::OutputSink::CAPACITY) return false;
  char* start = sink_.reserve_in_place(longest);
  char* o = put(start, line_prefix_);
  o = rapidjson::internal::u64toa(offset, o);
  o = put(o, ",\"line\":");
  o = rapidjson::internal::u64toa(line, o);
  o = put(o, ",\"text\":\"");
  o = put(o, text);
  o = put(o, "\"}\n");
  sink_.commit_in_place(static_cast<size_t>(o - start));
  return true;
}

void JsonLines::set_path(std::string_view bytes) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> encoder(buffer);
  if (needs_base64(bytes)) {
    decode(bytes);
    encoder.String(decoded_.data(), static_cast<rapidjson::SizeType>(decoded_length_));
  } else {
    encoder.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
  }
  path_json_.assign(buffer.GetString(), buffer.GetSize());
  line_prefix_.clear();
  path_base64_.clear();
  if (needs_base64(bytes)) append_base64(bytes, path_base64_);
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
