// JSON Lines through RapidJSON's streaming writer: one object per line, strings decoded to UTF-8.
#pragma once

#include <rapidjson/writer.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <optional>
#include <span>
#include <string_view>

#include "packet/charset.h"
#include "packet/message_body.h"
#include "platform/output_sink.h"

namespace vornex {

inline constexpr unsigned JSON_SCHEMA_VERSION = 2;

// A key of a few letters by copies that overlap, shorter than a call or a loop.
[[gnu::always_inline]] inline char* put_key(char* o, std::string_view key) {
  const char* k = key.data();
  size_t n = key.size();
  if (n >= 8) {
    std::memcpy(o, k, 8);
    for (size_t i = 8; i < n; ++i) o[i] = k[i];
  } else if (n >= 4) {
    std::memcpy(o, k, 4);
    std::memcpy(o + n - 4, k + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) o[i] = k[i];
  }
  return o + n;
}

// The eight decimal digits of a number below 10^8, made side by side in one word, the first in
// the lowest byte, each still its value (without '0'): the two halves of four digits, then of
// two, then the digits, each step a multiply and a shift for every part at once (x / 100 is
// x * 10486 >> 20 below 43,699, x / 10 is x * 103 >> 10 below 179).
[[gnu::always_inline]] inline uint64_t eight_digits(uint64_t value) {
  uint64_t x = value / 10000 | (value % 10000) << 32;
  const uint64_t hundreds = (x * 10486 >> 20) & 0x0000007F0000007Full;
  x = hundreds | (x - hundreds * 100) << 16;
  const uint64_t tens = (x * 103 >> 10) & 0x000F000F000F000Full;
  return tens | (x - tens * 10) << 8;
}

// A number's decimal digits at `o`, which has room for 20; returns their end. Up to 8 bytes past
// the end may be written. Below 100 they are a pair from a table; below 10^8 a word of
// eight_digits(), the leading zeros its low zero bytes; a larger number goes to a call.
char* put_long_number(uint64_t value, char* o);
[[gnu::always_inline]] inline char* put_number(uint64_t value, char* o) {
  if (value < 100) {
    // A number below 10 is the second digit of its pair; what follows that is written over.
    static constexpr char PAIRS[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    std::memcpy(o, PAIRS + 2 * value + (value < 10 ? 1 : 0), 2);
    return o + (value < 10 ? 1 : 2);
  }
  if (value >= 100000000) return put_long_number(value, o);
  uint64_t x = eight_digits(value);
  const unsigned zeros = static_cast<unsigned>(__builtin_ctzll(x)) / 8;  // x is not 0: value is 100 or more
  x = (x | 0x3030303030303030ull) >> (8 * zeros);
  std::memcpy(o, &x, 8);
  return o + 8 - zeros;
}

// RapidJSON's writer with one more way to write a string that needs no escape: copied whole
// between its quotes, through the writer's own bookkeeping of commas and colons.
class JsonWriter : public rapidjson::Writer<platform::OutputSink> {
 public:
  explicit JsonWriter(platform::OutputSink& sink) : Writer(sink) {}
  void unescaped_string(std::string_view text) {
    Prefix(rapidjson::kStringType);
    os_->Put('"');
    os_->write(text);
    os_->Put('"');
    EndValue(true);
  }
  // A string value written in pieces straight to the sink, between these two calls.
  void begin_streamed_string() {
    Prefix(rapidjson::kStringType);
    os_->Put('"');
  }
  void end_streamed_string() {
    os_->Put('"');
    EndValue(true);
  }
  // A string already written out in JSON, quotes and escapes included.
  void encoded_string(std::string_view json) {
    Prefix(rapidjson::kStringType);
    os_->write(json);
    EndValue(true);
  }
  // A member of the object being written, in one reservation: its key (which needs no escape)
  // and colon are written here, and up to `room` bytes of its value at the pointer returned,
  // up to where end_member() is given. The writer counts the key and the value as its own.
  char* begin_member(std::string_view key, size_t room) {
    // The writer's own Prefix() for a key, with the comma in the same reservation.
    Level* level = level_stack_.template Top<Level>();
    RAPIDJSON_ASSERT(!level->inArray && level->valueCount % 2 == 0);
    RAPIDJSON_ASSERT(key.size() + 4 + room <= platform::OutputSink::CAPACITY);
    member_ = os_->reserve_in_place(key.size() + 4 + room);
    char* o = member_;
    if (level->valueCount > 0) *o++ = ',';
    level->valueCount += 2;
    *o++ = '"';
    o = put_key(o, key);
    *o++ = '"';
    *o++ = ':';
    return o;
  }
  void end_member(char* end) { os_->commit_in_place(static_cast<size_t>(end - member_)); }
  // A member whose value is an object or an array, begun with its key; EndObject() or
  // EndArray() ends it.
  void begin_member_container(std::string_view key, bool array) {
    char* o = begin_member(key, 1);
    *o++ = array ? '[' : '{';
    end_member(o);
    new (level_stack_.template Push<Level>()) Level(array);
  }

 private:
  char* member_ = nullptr;
};

// A byte's form inside a JSON string, decoded from its charset and escaped as the writer's calls
// make it, with what the byte says of the string it is in.
struct JsonGlyph {
  char bytes[6];
  uint8_t length;
  uint8_t flags;
};
inline constexpr uint8_t GLYPH_LOST = 1;  // the character does not give the byte back
inline constexpr uint8_t GLYPH_RAW = 2;   // a control byte or one from 0x80: base64 in the raw form
inline constexpr uint8_t GLYPH_UTF8 = 4;  // part of a UTF-8 sequence, which a table cannot decode
// Consecutive bytes from 0x80 whose forms are two bytes of UTF-8 with one first byte and a second
// byte a fixed step from the byte (CP866's "А" to "п", LATIN-1's "À" to "ÿ"), neither lost nor
// escaped: a block of such bytes and plain ASCII is converted in vectors, not byte by byte.
struct GlyphRun {
  uint8_t first = 0, count = 0, lead = 0, step = 0;
};
struct JsonGlyphTable {
  std::array<JsonGlyph, 256> glyphs;
  uint8_t flags = 0;  // of every glyph, or'ed
  // Whether every byte but printable ASCII other than the quote and the backslash (which stand
  // for themselves) has a form longer than one byte, so a text as long as its bytes is those bytes.
  bool others_longer = true;
  // The charset's two longest runs, and whether they are converted in vectors (the processor has
  // the shuffle that needs, and the runs are long enough to pay).
  std::array<GlyphRun, 2> runs{};
  bool vector_runs = false;
  // Whether the vectors take a CR, a quote and a backslash too, each as a backslash and a byte.
  bool escape_lanes = false;
  // Each run's first byte, count, lead and step as 16 bytes each, as the vectors take them.
  alignas(16) uint8_t run_lanes[8][16] = {};
};

// No document is built: every value goes out as it is written.
class JsonLines {
 public:
  // `tables` must outlive the writer.
  JsonLines(platform::OutputSink& sink, const CharsetTables& tables);

  // The charset packet strings are decoded from until the next call.
  void set_charset(Charset charset) { charset_ = charset; }
  // Whether NAME_base64 follows every string that is not printable ASCII (the raw form), or only
  // those whose text, encoded in their charset, would not give their bytes back (the lean form).
  void set_raw(bool raw) { raw_ = raw; }

  // Starts an object with its type and the schema version, the two keys every object begins with.
  void begin(std::string_view type);
  // Ends the object and its line.
  void end();

  // Keys are this program's own names, which need no escaping.
  void key(std::string_view name) { quoted(name); }
  void number(std::string_view name, uint64_t value);
  // The number, or null where there is none.
  void number_or_null(std::string_view name, std::optional<uint64_t> value);
  void signed_number(std::string_view name, int64_t value);
  void boolean(std::string_view name, bool value);
  void null(std::string_view name);
  // A string that is already ASCII, from this program rather than a packet.
  void text(std::string_view name, std::string_view value);
  void plain_value(std::string_view value);
  // UTF-8 as a JSON string, every control in it escaped.
  void escaped_string(std::string_view utf8);
  // Bytes from a packet, decoded from the charset set (a byte that is no character becomes
  // U+FFFD); followed by NAME_base64 when the text alone does not give the bytes back (in the raw
  // form: when a byte is a control byte or from 0x80 up), so the bytes can be had back exactly.
  void packet_string(std::string_view name, std::string_view bytes);
  // Bytes from a packet as a value, without the base64 companion; true when the text written
  // does not give the bytes back.
  bool packet_string_value(std::string_view bytes);
  // Bytes as NAME_base64, whatever they are.
  void base64(std::string_view name, std::string_view bytes);
  // One string from bytes that come in pieces, however many, decoded and escaped as they come,
  // so that memory stays flat for a text of any length. A UTF-8 sequence a piece cuts is held
  // for the next. finish_text() returns whether the text does not give the bytes back.
  void begin_text(const char* name);
  void text_piece(std::string_view bytes);
  bool finish_text();

  // Sets the string that path_string() writes, encoded once for the many objects that carry it.
  // A path is the system's, read as UTF-8.
  void set_path(std::string_view bytes);
  // The same as packet_string(name, bytes) for the bytes given to set_path().
  void path_string(const char* name);

  // One string of a text line's object: its key and the bytes from the packet.
  struct LineField {
    std::string_view key;
    std::string_view bytes;
  };
  // A whole object of a text line, {type, schema, path, message_index, offset, line_no, charset,
  // each field as packet_string() writes it, part and more when the line comes in parts},
  // written in place as the calls one by one would write it; false, with nothing written, when
  // the path needs base64, a UTF-8 text holds bytes from 0x80 up, or the object could not be
  // held at once: the calls one by one then write it. The charset's name is ASCII.
  bool line_object(std::string_view type, uint64_t message_index, uint64_t offset, uint64_t line_no,
                   std::string_view charset, std::span<const LineField> fields, uint32_t part, bool more);
  // A text line's type and fields by its kind: {name, value, text} for a kludge, {tag, text} for
  // AREA, {value, text} for SEEN-BY and PATH, {text} for the others, the text without a kludge's
  // ^A. body_line_fields() returns how many.
  static std::string_view body_line_type(BodyLineKind kind);
  static size_t body_line_fields(const BodyLine& line, LineField (&fields)[3]);
  // The line's object as line_object() writes it with those.
  bool body_line_object(const BodyLine& line, uint64_t message_index, std::string_view charset);

  // A message's object whole, {type, schema, path, index, offset, orig, dest, attribute,
  // attributes, cost, charset, charset_source, then date, to, from and subject, each a string
  // seen and accepted}, written in place as the calls one by one would write it; false, with
  // nothing written, when the path needs base64 or the strings are UTF-8: the calls then write
  // it. The charset's name and its source are ASCII.
  struct MessageString {
    uint64_t offset;
    std::string_view bytes;
  };
  struct MessageObject {
    uint64_t index, offset;
    uint16_t orig_net, orig_node, dest_net, dest_node, attribute;
    int16_t cost;
    std::string_view charset, charset_source;
    std::array<MessageString, 4> strings;  // date, to, from, subject
  };
  bool message_object(const MessageObject& message);
  // The object that ends a text, {type, schema, path, message_index, offset, length, terminated},
  // in place; false, with nothing written, when the path needs base64.
  bool text_end_object(uint64_t message_index, uint64_t offset, uint64_t length, bool terminated);

  void begin_object(std::string_view name) { writer_.begin_member_container(name, false); }
  void end_object() { writer_.EndObject(); }
  void begin_array(std::string_view name) { writer_.begin_member_container(name, true); }
  void end_array() { writer_.EndArray(); }

 private:
  // UTF-8 bytes into decoded_, a broken sequence as U+FFFD; true when that lost bytes.
  bool decode_utf8(std::string_view bytes);
  // Every byte's UTF-8 form in an 8-bit charset, built on first use.
  struct Utf8Glyph {
    uint8_t length;
    bool lost;  // encoding the character in the charset does not give the byte back
    char bytes[4];
  };
  using GlyphTable = std::array<Utf8Glyph, 256>;
  const GlyphTable& glyphs(Charset charset);
  // The glyphs of an 8-bit charset (of ASCII for UTF-8), made from glyphs() on first use: with
  // the writer's escapes of a control byte, in capitals, or a streamed text's, in small letters.
  enum class ControlEscapes : uint8_t { writer, text };
  const JsonGlyphTable& json_glyphs(Charset charset, ControlEscapes escapes) {
    const std::unique_ptr<JsonGlyphTable>& table = json_glyphs_[glyphs_index(charset, escapes)];
    return table ? *table : make_json_glyphs(charset, escapes);
  }
  const JsonGlyphTable& make_json_glyphs(Charset charset, ControlEscapes escapes);
  static size_t glyphs_index(Charset charset, ControlEscapes escapes) {
    return static_cast<size_t>(charset) * 2 + (escapes == ControlEscapes::text ? 1 : 0);
  }
  // Bytes of an 8-bit charset (or ASCII) through the table, in place, inside a string's quotes;
  // the flags of every byte or'ed into `flags`.
  void put_table_string(std::string_view bytes, ControlEscapes escapes, unsigned wanted, unsigned& flags);
  // The flag of a byte that calls for a string's base64: a raw byte, or in the lean form a lost one.
  unsigned wanted_flags() const { return raw_ ? GLYPH_RAW : GLYPH_LOST; }
  template <size_t N>
  bool put_line_object(std::string_view type, uint64_t message_index, uint64_t offset, uint64_t line_no,
                       std::string_view charset, std::span<const LineField, N> fields, uint32_t part, bool more);
  // The longest piece so put at once, escaped within the buffer.
  static constexpr size_t TABLE_STRING_STEP = 8192;
  // A string that needs no escape, copied rather than escaped byte by byte. A key goes the
  // same way: to the writer it is the string at a name's place.
  void quoted(std::string_view text) { writer_.unescaped_string(text); }

  platform::OutputSink& sink_;
  JsonWriter writer_;
  const CharsetTables& tables_;
  Charset charset_ = Charset::cp437;
  bool raw_ = false;
  std::array<std::unique_ptr<GlyphTable>, CHARSET_COUNT> glyphs_;
  std::array<std::unique_ptr<JsonGlyphTable>, 2 * CHARSET_COUNT> json_glyphs_;
  std::string decoded_;
  size_t decoded_length_ = 0;
  std::string scratch_;
  void write_piece(std::string_view bytes);
  std::string held_piece_;  // a UTF-8 sequence the last piece cut
  std::string joined_;
  bool text_lost_ = false;
  std::string path_json_;    // the path as a JSON string, quotes included
  // What a line object holds between its type and its message index, the same for every line
  // of a file.
  std::string line_path_;
  // A line object up to where its message index's value goes, for each type: the same for every
  // line of a file.
  struct LineFrame {
    std::string_view type;
    std::string head;  // padded to at least HEAD_ROOM bytes
    size_t size = 0;
  };
  static constexpr size_t HEAD_ROOM = 96;
  std::array<LineFrame, 5> line_heads_;
  size_t last_line_head_ = 0;  // the head of the last line written
  // The message index of a line object and the offset's key, for the message last written,
  // padded to be copied as 32 bytes.
  uint64_t line_index_ = 0;
  size_t line_index_size_ = 0;
  char line_index_json_[32] = {};
  // The charset member of a line object, for the charset named last.
  // The offset of the line object last written, 100 to 10^8 (0 when none), and its digits, the
  // last in the lowest byte: the next line's offset is mostly a step of under 100 from it.
  uint64_t line_offset_ = 0;
  uint64_t line_offset_digits_ = 0;
  char* put_line_offset(uint64_t offset, char* o);
  std::string_view line_charset_;
  std::string line_charset_json_;  // padded to at least 32 bytes
  size_t line_charset_size_ = 0;
  std::string path_base64_;  // empty when the path needs none
};

// True when the bytes need a base64 companion: a control byte (below 0x20, or 0x7F) or one from 0x80.
bool needs_base64(std::string_view bytes);
void append_base64(std::string_view bytes, std::string& out);

}  // namespace vornex
