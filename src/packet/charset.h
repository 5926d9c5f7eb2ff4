// Message charsets: the CHRS/CODEPAGE decision, byte tables built through iconv, text as units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// The charsets a message can be decoded from; every identifier maps to one of them.
enum class Charset : uint8_t {
  cp437,
  cp850,
  cp852,
  cp848,
  cp866,
  cp1250,
  cp1251,
  cp1252,
  cp10000,
  latin1,
  latin2,
  latin5,
  latin9,
  koi8r,
  koi8u,
  utf8,
  ascii,  // also the national 7-bit sets: bytes from 0x80 up are invalid
};
inline constexpr size_t CHARSET_COUNT = static_cast<size_t>(Charset::ascii) + 1;

// The identifier shown for a charset ("CP866", "LATIN-1", "UTF-8").
std::string_view charset_name(Charset charset);

// Whether byte 0x8D is a character in the charset (CP866's "Н", CP437's "ì", part of a UTF-8
// character); where it is not (the Latin sets' C1 control, CP1252's gap, ASCII) it is
// FTS-0001's soft CR, which text ignores.
bool soft_cr_is_character(Charset charset);

// An identifier as a CHRS kludge or `--charset=NAME` writes it, in any case; nullopt when unknown.
// The obsolete IBMPC gives CP437 here: only a message's CODEPAGE kludge can refine it.
std::optional<Charset> find_charset(std::string_view identifier);

enum class CharsetSource {
  chrs,      // a ^ACHRS: or ^ACHARSET: kludge
  codepage,  // a ^ACODEPAGE: kludge, alone or refining CHRS IBMPC
  fallback,  // neither named a known charset
};

struct CharsetDecision {
  Charset charset;
  CharsetSource source;
  std::string unknown;  // the first identifier seen that is not known (for a warning), else empty
  size_t unknown_at = 0;  // where `unknown` stands in the bytes the decision was made from
  // Where the first ^A stands in those bytes, or where the text in them ends when none does:
  // no kludge line begins before it.
  size_t first_mark = 0;
};

// Decides from the kludge lines at the start of a message's text: `text` is the text's first
// bytes as far as they are held (the first chunk at least), up to its NUL or the view's end.
// CHRS (or CHARSET) first, then CODEPAGE; an unknown name is passed over for the next rule.
CharsetDecision decide_charset(std::string_view text, Charset fallback = Charset::cp437);

// The first of each charset kludge's values a decision has read, in the bytes it reads.
struct CharsetKludges {
  std::optional<std::string_view> chrs;      // CHRS or CHARSET
  std::optional<std::string_view> codepage;  // CODEPAGE
};

// decide_charset's reading of a text's leading kludge lines, one by one, by a walk over them
// that reads the text's start anyway: where they settle the decision, it is the one the
// function makes from the bytes that hold them. Only for lines that begin where a line
// begins, each whole up to its CR with no LF in it, with nothing but whole lines before them.
class LeadingCharset {
 public:
  // A new text, whose bytes begin at `text`.
  void reset(const char* text) {
    text_ = text;
    found_ = CharsetKludges();
    chrs_.reset();
    chrs_read_ = settled_ = lost_ = false;
  }
  // Whether a line read now may still count: not once the decision is settled or lost.
  bool open() const { return !settled_ && !lost_; }
  // The next kludge line (its ^A first, its CR left out), in the text's bytes. All three names
  // begin with C: most kludge lines are passed over here.
  void line(std::string_view line) {
    if (open() && line.size() > 1 && line[1] == 'C') read(line);
  }
  // An LF inside a line, or any other line the decision would read otherwise, before the
  // decision is settled: it is left to decide_charset.
  void lost() { lost_ = lost_ || !settled_; }
  // Whether the lines read settle the decision, whatever follows them.
  bool settled() const { return settled_ && !lost_; }
  // The decision, once settled; `first_mark`: where the first kludge line stands.
  void decide(Charset fallback, size_t first_mark, CharsetDecision& decision) const;

 private:
  void read(std::string_view line);

  const char* text_ = nullptr;
  CharsetKludges found_;
  std::optional<Charset> chrs_;
  bool chrs_read_ = false, settled_ = false, lost_ = false;
  // The last CHRS identifier looked up and its charset, from text to text: a packet's messages
  // mostly name one.
  char known_[8] = {};
  size_t known_size_ = 0;
  std::optional<Charset> known_charset_;
};

// The same from MessageHeaderEvent::lookahead, before any string is shown: the four strings
// are passed over by the decoder's own rule (text_offset), and the text's kludges decide.
CharsetDecision decide_message_charset(std::string_view lookahead,
                                       Charset fallback = Charset::cp437);

enum class UnitKind : uint8_t {
  code_point,  // a character to show
  control,     // bytes 0x00-0x1F and 0x7F, and decoded C1 code points U+0080-U+009F
  invalid,     // a byte no character comes from: each byte of a broken UTF-8 sequence
};

// One step of decoded text and the bytes it came from.
struct TextUnit {
  UnitKind kind;
  char32_t code_point;  // the character, the control byte or C1 code point; the byte if invalid
  std::array<uint8_t, 4> bytes;
  uint8_t size;  // bytes used: 1 for 8-bit charsets, 1-4 for UTF-8

  std::string_view raw() const { return {reinterpret_cast<const char*>(bytes.data()), size}; }
};

// The byte-to-code-point tables of the 8-bit charsets, each built through iconv the first time
// it is asked for: a run opens only the iconv modules of the charsets its input names.
// The caller owns it for the run; decoders only read it.
class CharsetTables {
 public:
  struct Entry {
    char32_t code_point;
    UnitKind kind;
  };
  using Table = std::array<Entry, 256>;

  // UTF-8's table covers only 0x00-0x7F; its other entries are invalid and unused.
  const Table& table(Charset charset) const;
  // False when the system's iconv could not open the charset: its bytes from 0x80 up then
  // decode as invalid.
  bool available(Charset charset) const;

 private:
  // Filled on first use; the tables are the same whenever they are built.
  mutable std::array<std::unique_ptr<Table>, CHARSET_COUNT> tables_;
  mutable std::array<bool, CHARSET_COUNT> unavailable_{};
};

// Bytes to units, chunk after chunk of one message's text (one decoder per message). A UTF-8
// sequence cut at a chunk's end is held and completed from the next chunk.
class TextDecoder {
 public:
  TextDecoder(const CharsetTables& tables, Charset charset);

  // The next chunk; it must stay valid until next() returns false.
  void feed(std::string_view chunk);
  // No chunk follows: bytes still held come out as invalid units.
  void end_of_text();
  // The next unit; false when the chunk is used up (or, after end_of_text(), the text).
  bool next(TextUnit& unit);
  // The bytes of the current chunk read so far: where in it the last unit ended.
  size_t chunk_offset() const { return at_; }

 private:
  bool next_utf8(TextUnit& unit);
  bool emit_held(TextUnit& unit);

  const CharsetTables::Table& table_;
  bool utf8_;
  std::string_view chunk_;
  size_t at_ = 0;
  std::array<uint8_t, 4> held_{};  // the sequence being read, perhaps begun in an earlier chunk
  uint8_t held_size_ = 0;
  uint8_t held_invalid_ = 0;  // held bytes proved broken, still to be given out one by one
  bool ended_ = false;
};

// Terminal cells a code point takes: 2 for wide (East Asian Wide and Fullwidth), 0 for
// combining marks and format characters, 1 otherwise. A fixed table, not the locale's wcwidth.
int cell_width(char32_t code_point);

// An ASCII stand-in for a code point, for terminals outside a UTF-8 locale: the letter without
// its accents, a Cyrillic or Greek transliteration, a look-alike; "?" when there is none.
// ASCII code points stand for themselves; those that take no cell give nothing.
std::string_view ascii_fold(char32_t code_point);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF give U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vornex
