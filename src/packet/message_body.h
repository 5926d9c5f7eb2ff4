// A message's text as lines: kludges, AREA, SEEN-BY and PATH apart from the plain lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset.h"

namespace vornex {

enum class BodyLineKind {
  text,     // a plain line, tear and origin lines included
  kludge,   // ^A NAME[:] VALUE
  area,     // AREA:TAG as the first line
  seen_by,  // SEEN-BY: ...
  path,     // ^APATH: ...
};

// One line, without its CR. A line longer than MessageBodyParser::MAX_LINE comes in parts: the
// first part decides the kind and holds the name; every part but the last has `more` set.
struct BodyLine {
  BodyLineKind kind;
  uint64_t offset;         // of this part's first byte in the file
  uint64_t number;         // 0 for the text's first line
  std::string_view bytes;  // this part, as it stands
  std::string_view name;   // a kludge's name (MSGID, Via, ...); empty otherwise
  std::string_view value;  // after the name and its ":" and blanks; AREA's tag; this part's bytes in later parts
  uint32_t part;           // 0 for a line's first part
  bool more;               // another part of the same line follows
};

class BodyLineSink {
 public:
  virtual ~BodyLineSink() = default;
  virtual void on_line(const BodyLine& line) = 0;
  // Ignored bytes before a line (or before the text's end), where they stand: a run may come in
  // several pieces, one per chunk. Only a view that gives back every byte needs them.
  virtual void on_ignored(uint64_t /*offset*/, std::string_view /*bytes*/) {}
};

// A sink's say on the kludge lines it has no use for, asked before each part of one is handed
// over: a part it would pass over without a trace is not handed over at all.
class KludgeFilter {
 public:
  virtual ~KludgeFilter() = default;
  // `part`: 0 for a line's first part, which holds its name, as later parts do in BodyLine::name.
  virtual bool passes_over(std::string_view name, uint32_t part) const = 0;
  // Asked once the first chunk of a text has gone to the sink, when it begins with ^A or an A
  // (an AREA line): the sink may have read the text's leading kludge lines there itself (whole,
  // each ended by its CR). It takes them now, where the parser would have handed them over,
  // and says how many of the chunk's bytes they fill, up to the start of a line; the parser
  // goes on from there. 0 when it read none.
  virtual size_t take_leading_lines() { return 0; }
  // Asked before a text's first chunk (`offset`, `bytes`) goes to the sink, when it begins as
  // above: the sink may read the leading lines there now, and where the kludges among them
  // settle the charset, it makes the decision decide_charset would make from the chunk into
  // `decision` and says so. Else the caller decides, and the sink has read them all the same.
  virtual bool read_leading_lines(uint64_t /*offset*/, std::string_view /*bytes*/, Charset /*fallback*/,
                                  CharsetDecision& /*decision*/) {
    return false;
  }
};

// Splits text at CR as it arrives, chunk by chunk. A line within one chunk is handed over
// without a copy; only a line that crosses a chunk's end is held, up to MAX_LINE bytes, so
// memory stays flat however long a line runs.
//
// FTS-0001 has a linefeed in text ignored, and the soft CR (0x8D) too: so the LFs after a CR
// (and at the text's start) belong to no line, and the next line begins after them, its kind
// decided by its own first bytes. A soft CR there is passed over the same way where the
// message's charset has no character at 0x8D; where it is a letter (CP866's "Н") it is text.
class MessageBodyParser {
 public:
  static constexpr size_t MAX_LINE = 8192;

  // With `only_kludges`, only the lines that begin with ^A (kludges and PATH) are handed over,
  // found with one scan for ^A rather than a look at every line, and their `number` is 0; with
  // a `filter` too, only those it does not pass over.
  explicit MessageBodyParser(bool only_kludges = false, const KludgeFilter* filter = nullptr)
      : only_kludges_(only_kludges), filter_(only_kludges ? filter : nullptr) {}

  // Starts a new message's text, in `charset`: whether a soft CR is a character, and where
  // a long line's parts may break (never inside a UTF-8 character).
  void reset(Charset charset = Charset::cp437);
  // The bytes at file offsets from `from` up to `to` hold no ^A, as the charset decision found:
  // with `only_kludges` they are passed over without a look. Until the next reset().
  void no_kludge_between(uint64_t from, uint64_t to) {
    mark_free_from_ = from;
    mark_free_to_ = to;
  }
  // The next bytes of the text, which begin at `offset` in the file.
  void feed(uint64_t offset, std::string_view bytes, BodyLineSink& sink);
  // The text has ended: a last line without CR is handed over.
  void finish(BodyLineSink& sink);

 private:
  void emit(uint64_t offset, std::string_view bytes, bool more, BodyLineSink& sink);
  void hold(uint64_t offset, std::string_view bytes, BodyLineSink& sink);
  void emit_held(BodyLineSink& sink);
  bool skip_to_kludge(uint64_t& offset, std::string_view& bytes);
  bool ignorable(char c) const { return c == '\n' || (soft_cr_ignored_ && c == '\x8D'); }
  size_t part_length() const;

  bool only_kludges_;
  const KludgeFilter* filter_;
  bool soft_cr_ignored_ = false;
  bool utf8_ = false;
  bool at_line_start_ = true;  // no byte of the current line is seen yet, ignorable ones apart
  std::string held_;         // a line begun in an earlier chunk
  uint64_t held_offset_ = 0;
  bool holding_ = false;
  uint64_t line_number_ = 0;
  uint32_t part_ = 0;        // parts of the current line already handed over
  BodyLineKind kind_ = BodyLineKind::text;  // of the current line, once its first part is out
  std::string name_;         // of the current kludge line, kept for its later parts
  uint64_t mark_free_from_ = 0, mark_free_to_ = 0;  // file offsets known to hold no ^A
};

// Classifies one whole line (or a line's first part): kind, name and value.
BodyLine classify_body_line(std::string_view bytes, bool first_line);

// The name of the kludge line `bytes` (^A first): up to its colon or a blank.
std::string_view kludge_name(std::string_view bytes);
// The same as classify_body_line for a kludge line whose name (kludge_name) is known.
BodyLine classify_kludge_line(std::string_view bytes, std::string_view name);

}  // namespace vornex
