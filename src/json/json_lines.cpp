// The JSON Lines writer: the CP437 table, base64, and the frame of each object.
#include "json/json_lines.h"

#include <iconv.h>
#include <rapidjson/stringbuffer.h>

#include <array>
#include <cstring>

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

// What a string's bytes need, in one pass the compiler can vectorise.
unsigned needs_of(std::string_view bytes) {
  unsigned raw = 0, escapes = 0;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    raw |= static_cast<unsigned>(c < 0x20) | static_cast<unsigned>(c >= 0x7F);
    escapes |= static_cast<unsigned>(c == '"') | static_cast<unsigned>(c == '\\');
  }
  return (raw != 0 ? RAW_BYTES : 0) | (escapes != 0 ? ESCAPES : 0);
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
