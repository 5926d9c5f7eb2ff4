// The JSON view's own form of messages, text lines and text ends, read without the full parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

// A text line or a text_end object exactly as --json writes it: its keys in the view's order,
// every string well-formed UTF-8 with no escape but the two-character ones, no key beyond the
// view's. Anything else is left to the full parser, which gives the same bytes or its error.
struct ViewLine {
  enum class Kind { text_line, text_end };
  Kind kind = Kind::text_line;
  bool marked = false;  // a kludge or PATH line: its bytes begin with ^A
  uint64_t offset = 0;
  std::string_view text;  // a text line's, between its quotes, escapes as they stand
  bool escaped = false;   // the text holds a backslash escape
  bool plain = true;      // the text is printable ASCII, the same bytes in every charset
  bool terminated = true;  // a text_end's
};

// The bytes read past a line's end: after its line feed or NUL, this many more may be read.
inline constexpr size_t VIEW_LINE_ROOM = 31;

// Reads such objects. Each line of one file repeats its type, schema and path, and each line
// of a message its index and charset: the bytes up to the message index are kept for each
// type once read, and those of the index and the charset as the last line had them; a line
// that has the same bytes there is read on past them.
class ViewLineReader {
 public:
  // Such an object from `at`: the end of it, after its closing brace, or null. It is read no
  // further than the first line feed or NUL from `at`, which comes no later than `end`, and
  // VIEW_LINE_ROOM bytes past that are read.
  const char* read(const char* at, const char* end, ViewLine& out);

 private:
  // What a line's first bytes say, and where they end: after `"message_index":`.
  struct Head {
    std::string bytes;
    ViewLine::Kind kind = ViewLine::Kind::text_line;
    bool marked = false;
  };
  // By the first letter of the type, which tells every type of line apart.
  Head heads_[32];
  std::string index_;    // `INDEX,"offset":` as the last line had it
  std::string charset_;  // `,"charset":"NAME"` as the last line had it
  const char* read_head(const char* at, const char* end, Head& head);
};

// A string of a message object between its quotes, as ViewLine has its text.
struct ViewString {
  std::string_view text;
  bool escaped = false;
  bool plain = true;
};

// A message object exactly as --json writes one for a message read whole: its numbers, its
// charset's name and its four strings, each accepted and needing no base64.
struct ViewMessage {
  uint16_t orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0, attribute = 0;
  int16_t cost = 0;
  std::string_view charset;
  ViewString strings[4];  // date, to, from, subject
};

// The same for a message object.
const char* read_view_message(const char* at, const char* end, ViewMessage& out);

// A string's bytes between its quotes with its two-character escapes undone, into `out`.
void unescape_into(std::string_view quoted, std::string& out);

}  // namespace vornex
