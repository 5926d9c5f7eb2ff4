// JSON Lines through RapidJSON's streaming writer: one object per line, strings as CP437.
#pragma once

#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output_sink.h"

namespace vornex {

inline constexpr unsigned JSON_SCHEMA_VERSION = 1;
// The charset strings are decoded from, named in the objects that hold packet strings.
inline constexpr const char* JSON_CHARSET = "CP437";

// No document is built: every value goes out as it is written.
class JsonLines {
 public:
  explicit JsonLines(platform::OutputSink& sink);

  // Starts an object with its type and the schema version, the two keys every object begins with.
  void begin(const char* type);
  // Ends the object and its line.
  void end();

  void key(const char* name) { writer_.Key(name); }
  void number(const char* name, uint64_t value) {
    writer_.Key(name);
    writer_.Uint64(value);
  }
  void signed_number(const char* name, int64_t value) {
    writer_.Key(name);
    writer_.Int64(value);
  }
  void boolean(const char* name, bool value) {
    writer_.Key(name);
    writer_.Bool(value);
  }
  void null(const char* name) {
    writer_.Key(name);
    writer_.Null();
  }
  // A string that is already ASCII, from this program rather than a packet.
  void text(const char* name, std::string_view value) {
    writer_.Key(name);
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  void plain_value(std::string_view value) {
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  // Bytes from a packet, decoded; followed by NAME_base64 when a byte is a control byte or
  // from 0x80 up, so the bytes can be had back exactly.
  void packet_string(const char* name, std::string_view bytes);
  // Bytes from a packet as one element of an array, without the base64 companion.
  void packet_string_value(std::string_view bytes);

  void begin_object(const char* name) {
    writer_.Key(name);
    writer_.StartObject();
  }
  void end_object() { writer_.EndObject(); }
  void begin_array(const char* name) {
    writer_.Key(name);
    writer_.StartArray();
  }
  void end_array() { writer_.EndArray(); }

 private:
  void decode(std::string_view bytes);

  platform::OutputSink& sink_;
  rapidjson::Writer<platform::OutputSink> writer_;
  std::string decoded_;
  size_t decoded_length_ = 0;
  std::string scratch_;
};

// True when the bytes need a base64 companion: a control byte (below 0x20, or 0x7F) or one from 0x80.
bool needs_base64(std::string_view bytes);
void append_base64(std::string_view bytes, std::string& out);

}  // namespace vornex
