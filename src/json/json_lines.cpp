// The JSON Lines writer: packet strings decoded through the charset module, base64, the frame of each object.
#include "json/json_lines.h"

#include <rapidjson/stringbuffer.h>

#include <array>
#include <cstring>

#include "packet/message_body.h"

namespace vornex {

namespace {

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
    std::memcpy(g.bytes, utf8.data(), utf8.size());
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

void JsonLines::decode(std::string_view bytes, Charset charset) {
  // Room for the longest form per byte (U+FFFD for each byte of a broken UTF-8 sequence, a
  // 3-byte character from one byte); only what is written counts.
  if (decoded_.size() < bytes.size() * 4) decoded_.resize(bytes.size() * 4);
  char* out = decoded_.data();
  if (charset == Charset::utf8) {
    TextDecoder decoder(tables_, charset);
    decoder.feed(bytes);
    decoder.end_of_text();
    TextUnit unit;
    while (decoder.next(unit)) {
      if (unit.kind == UnitKind::invalid) {
        std::memcpy(out, "\xEF\xBF\xBD", 3);
        out += 3;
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
    }
  }
  decoded_length_ = static_cast<size_t>(out - decoded_.data());
}

// The writer escapes a string in room it reserves beforehand: six bytes for each byte it is
// given, and a decoded byte comes to at most three.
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
  decode(bytes, charset_);
  std::string_view decoded(decoded_.data(), decoded_length_);
  if (decoded.find("\xC2") == std::string_view::npos) {
    writer_.String(decoded.data(), static_cast<rapidjson::SizeType>(decoded.size()));
    return;
  }
  // A C1 control (U+0080-U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8) is escaped as the C0
  // ones are, which the writer alone would leave as they are.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> encoder(buffer);
  encoder.String(decoded.data(), static_cast<rapidjson::SizeType>(decoded.size()));
  std::string_view json(buffer.GetString(), buffer.GetSize());
  scratch_.clear();
  for (size_t i = 0; i < json.size(); ++i) {
    auto next = i + 1 < json.size() ? static_cast<uint8_t>(json[i + 1]) : 0;
    if (json[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
      scratch_ += "\\u00";
      scratch_ += "0123456789abcdef"[next >> 4];
      scratch_ += "0123456789abcdef"[next & 0xF];
      ++i;
    } else {
      scratch_ += json[i];
    }
  }
  writer_.encoded_string(scratch_);
  scratch_.clear();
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
    decode(bytes, Charset::utf8);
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
