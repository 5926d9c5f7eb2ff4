// --build's reader of the JSON Lines schema: objects in file order, the packet's bytes out
// through the writer.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "build/text_codec.h"
#include "packet/charset.h"
#include "packet/packet_writer.h"

namespace vornex {

// Where each built file goes, one at a time.
class BuildOutput {
 public:
  virtual ~BuildOutput() = default;
  // A new file named `name` (the `file` object's path; "" for input that names none). Null
  // with `error` said when it cannot be had.
  virtual PacketSink* begin_file(std::string_view name, std::string& error) = 0;
  // The file is whole; false with `error` said when it cannot be kept.
  virtual bool end_file(std::string& error) = 0;
};

struct BuildError {
  uint64_t line;    // of the input, from 1; 0 for the input's end
  std::string key;  // as the object names it ("subject.text", "orig.net"); empty for the line
  std::string what;
};

// The bytes a line needs after its end: its NUL, what the parser's UTF-8 check of a sequence
// cut by that NUL reads past it, and the words the reader of the view's own form reads whole.
inline constexpr size_t LINE_PADDING = 32;

// Takes the input line by line, each line one JSON object. A packet's bytes come from what the
// objects hold: the header's bytes unless its fields were changed, each message from its
// numbers and strings, its text from its lines, the bytes of damage from `bytes` and `end`
// objects. Offsets, counts and lengths are not taken on trust: the bytes follow one another in
// the order of the objects.
class PacketAssembler {
 public:
  PacketAssembler(BuildOutput& output, const CharsetTables& tables, std::time_t now);
  ~PacketAssembler();
  PacketAssembler(const PacketAssembler&) = delete;
  PacketAssembler& operator=(const PacketAssembler&) = delete;

  // One line without its line feed, with LINE_PADDING bytes of room after it: the line is
  // parsed in place. False once an error is
  // found: error() then says it, and nothing more is taken.
  bool line(uint64_t number, char* line, size_t length);
  // Lines in the view's own form read where they stand, in a block of input that ends at
  // `end`, the block's room and NUL after it (LINE_PADDING), from `at` up to the first line
  // that is to be found and given to line(), or an error: the bytes taken with their line
  // feeds, `number` (the last line's before them) counted on.
  size_t view_lines(uint64_t& number, const char* at, const char* end);
  // The input ended.
  bool finish();
  const std::optional<BuildError>& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::optional<BuildError> error_;
};

// "DD Mon YY  HH:MM:SS" of a moment, in UTC, as a message's date.
std::string message_date(std::time_t moment);

}  // namespace vornex
