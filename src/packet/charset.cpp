// Message charsets: identifiers, the per-message decision, iconv-built tables, the text decoder.
#include "packet/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "packet/packet_decoder.h"
#include "packet/line_scan.h"
#include "ascii.h"

namespace vornex {

namespace {

// One row for each Charset, in the order of the enum: charset_name(), soft_cr_is_character() and
// CharsetTables::table() index the rows by the enum's value without a range check, so a row out of
// place gives a charset another one's name and bytes.
struct CharsetInfo {
  // The C interface hands out this view's data() as a C string, so it has to stay a whole literal
  // that ends in a NUL.
  std::string_view name;
  std::string_view iconv_name;  // glibc's name
  bool soft_cr_character;       // 0x8D is a character (in UTF-8 a continuation byte), not a soft CR
};

// Indexed by Charset.
constexpr std::array<CharsetInfo, CHARSET_COUNT> CHARSETS = {{
    {"CP437", "IBM437", true},
    {"CP850", "IBM850", true},
    {"CP852", "IBM852", true},
    {"CP848", "IBM848", true},
    {"CP866", "IBM866", true},
    {"CP1250", "CP1250", true},
    {"CP1251", "CP1251", true},
    {"CP1252", "CP1252", false},
    {"CP10000", "MACINTOSH", true},
    {"LATIN-1", "ISO-8859-1", false},
    {"LATIN-2", "ISO-8859-2", false},
    {"LATIN-5", "ISO-8859-9", false},
    {"LATIN-9", "ISO-8859-15", false},
    {"KOI8-R", "KOI8-R", true},
    {"KOI8-U", "KOI8-U", true},
    {"UTF-8", "", true},
    {"ASCII", "", false},
}};

struct Identifier {
  std::string_view name;
  Charset charset;
};

// The FTS-5003 identifiers, the obsolete ones still seen, and the national 7-bit sets.
constexpr Identifier IDENTIFIERS[] = {
    {"CP437", Charset::cp437},    {"CP850", Charset::cp850},    {"CP852", Charset::cp852},
    {"CP848", Charset::cp848},    {"CP866", Charset::cp866},    {"CP1250", Charset::cp1250},
    {"CP1251", Charset::cp1251},  {"CP1252", Charset::cp1252},  {"CP10000", Charset::cp10000},
    {"LATIN-1", Charset::latin1}, {"LATIN-2", Charset::latin2}, {"LATIN-5", Charset::latin5},
    {"LATIN-9", Charset::latin9}, {"KOI8-R", Charset::koi8r},   {"KOI8-U", Charset::koi8u},
    {"UTF-8", Charset::utf8},     {"ASCII", Charset::ascii},    {"DUTCH", Charset::ascii},
    {"FINNISH", Charset::ascii},  {"FRENCH", Charset::ascii},   {"CANADIAN", Charset::ascii},
    {"GERMAN", Charset::ascii},   {"ITALIAN", Charset::ascii},  {"NORWEIG", Charset::ascii},
    {"PORTU", Charset::ascii},    {"SPANISH", Charset::ascii},  {"SWEDISH", Charset::ascii},
    {"SWISS", Charset::ascii},    {"UK", Charset::ascii},       {"IBMPC", Charset::cp437},
    {"+7_FIDO", Charset::cp866},  {"ALT", Charset::cp866},      {"MAC", Charset::cp10000},
};

// An identifier of at most eight letters as one number, upper case, for one comparison each:
// every message's CHRS is looked up.
constexpr uint64_t identifier_key(std::string_view name) {
  // The first letter goes into the lowest byte: "cp866" and "CP866" both give 0x3636385043. A
  // ninth letter would be shifted by 64 bits, which C++ leaves undefined, so the length has to be
  // checked first.
  uint64_t key = 0;
  for (size_t i = 0; i < name.size(); ++i) key |= uint64_t{static_cast<uint8_t>(ascii_upper(name[i]))} << (8 * i);
  return key;
}

// An identifier longer than eight letters would not fit its key, and find_charset() turns such
// input away before it looks; the build stops if the table gets one.
static_assert(std::all_of(std::begin(IDENTIFIERS), std::end(IDENTIFIERS),
                          [](const Identifier& id) { return id.name.size() <= sizeof(uint64_t); }));
// Worked out at compile time and in the order of IDENTIFIERS, so the position of a matching key is
// also the position of its charset.
constexpr auto IDENTIFIER_KEYS = [] {
  std::array<uint64_t, std::size(IDENTIFIERS)> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = identifier_key(IDENTIFIERS[i].name);
  return keys;
}();

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return vornex::ascii_upper(x) == vornex::ascii_upper(y);
         });
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The first word of a kludge's value: "CP866" from " CP866 2".
std::string_view first_word(std::string_view value) {
  // A value of blanks alone gives an empty word, which the callers treat as no kludge. The blank
  // after the colon is optional: "CHRS:CP866" and "CHRS: CP866 2" both give "CP866".
  size_t begin = 0;
  while (begin < value.size() && is_space(value[begin])) ++begin;
  size_t end = begin;
  while (end < value.size() && !is_space(value[end])) ++end;
  return value.substr(begin, end - begin);
}

// IBMPC gives CP437, which is looked at first.
bool is_ibmpc(Charset charset, std::string_view identifier) {
  return charset == Charset::cp437 && same_ignoring_case(identifier, "IBMPC");
}

struct CharsetKeyword {
  std::string_view prefix;  // the kludge's name and colon
  bool codepage;            // CODEPAGE rather than CHRS
};
// CHRS and CHARSET fill the same slot, so whichever comes first in the text counts and a later one
// is ignored. The prefixes are compared with their case, unlike the identifiers behind them; the
// colon keeps a longer keyword that begins alike from matching.
constexpr CharsetKeyword CHARSET_KEYWORDS[] = {{"CHRS:", false}, {"CHARSET:", false}, {"CODEPAGE:", true}};

// Whether the kludges found decide the charset whatever follows: a known CHRS other than
// IBMPC alone, else a CHRS and a CODEPAGE. The first CHRS is looked up once, into `chrs`.
bool settles(const CharsetKludges& found, bool& chrs_read, std::optional<Charset>& chrs) {
  // CODEPAGE alone does not settle it: a CHRS may still follow and would outrank it. "CHRS: CP866"
  // settles at once, while "CHRS: IBMPC" or an unknown name waits for a CODEPAGE.
  if (!found.chrs) return false;
  if (!chrs_read) {
    chrs_read = true;
    chrs = find_charset(*found.chrs);
  }
  return (chrs && !is_ibmpc(*chrs, *found.chrs)) || found.codepage.has_value();
}

// Only a line that begins with ^A can be a kludge: the ^A bytes are looked for, in the same pass
// as the NUL that ends the text, not every line's end, since the look-ahead holds a whole text
// chunk for every message. The search ends once `settled` says the kludges found decide the
// charset whatever follows. `first_mark`: where the first ^A stands, or the text's end.
template <typename Settled>
CharsetKludges find_kludges(std::string_view text, Settled settled, size_t& first_mark) {
  // The values in the result are views into `text`, so they last only as long as its bytes do.
  CharsetKludges found;
  first_mark = text.size();
  // An echomail text opens with its AREA line, a netmail's with a kludge; the next kludge
  // mostly follows within a line.
  for (size_t at = find_near_nul_or_mark<16>(text, 0); at < text.size(); at = find_near_nul_or_mark<32>(text, at + 1)) {
    // Set at the first stop alone. If that stop is the NUL, its position is the text's end, which
    // is what first_mark stands for when the text has no ^A.
    if (first_mark == text.size()) first_mark = at;
    if (text[at] == '\0') break;
    // A ^A in the middle of a line is plain data; the text's first byte counts as a line start.
    if (at != 0 && text[at - 1] != '\r' && text[at - 1] != '\n') continue;
    // The keyword and its colon first: most kludges are none of these.
    std::string_view rest = text.substr(at + 1);
    // substr() clamps at the end of the text, so a remainder shorter than a keyword compares
    // unequal instead of being read past.
    const CharsetKeyword* keyword = std::find_if(std::begin(CHARSET_KEYWORDS), std::end(CHARSET_KEYWORDS),
                                                 [rest](const CharsetKeyword& k) { return rest.substr(0, k.prefix.size()) == k.prefix; });
    if (keyword == std::end(CHARSET_KEYWORDS)) continue;
    // A line ends at CR or LF, or at the NUL that ends the text; the last line of a look-ahead
    // that holds no NUL may lack the end of its identifier.
    size_t end = find_line_stop(text, at + 1);
    // A cut line might give "CP86" for "CP866", so it is dropped; nothing can follow it in the
    // text.
    if (end == text.size()) break;
    // `at` is the ^A and `end` the line's stop, so the line after the ^A has end - at - 1 bytes.
    // For "^ACHRS: CP866 2" with the ^A at 0 and the stop at 14, that is 13, and 8 are left after
    // the five of "CHRS:".
    std::string_view value = first_word(rest.substr(keyword->prefix.size(), end - at - 1 - keyword->prefix.size()));
    if (value.empty()) continue;
    std::optional<std::string_view>& first = keyword->codepage ? found.codepage : found.chrs;
    if (!first) first = value;
    if (settled(found)) break;
  }
  return found;
}

// CODEPAGE carries a number ("866"), now and then a whole identifier.
std::optional<Charset> codepage_charset(std::string_view value) {
  // Digits alone get the prefix, so "866" is looked up as "CP866"; "CP866" itself goes to the
  // lookup unchanged. A number with no such charset, as "999", gives none.
  bool digits =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return find_charset(value);
  std::string name = "CP";
  name += value;
  return find_charset(name);
}

// Code points that take no cell (combining marks, format characters, Hangul medial and final
// jamo) and two cells, from the Unicode 14 data; unassigned gaps inside a run are merged in.
struct Range {
  char32_t first, last;
};

// in_ranges() searches by halves, so the rows have to go up by code point without overlapping. A
// few rows, as 0x302A to 0x302D and 0x3099 to 0x309A, lie inside rows of WIDE; cell_width()
// settles those by asking this table first.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x061C, 0x061C},   {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},
    {0x0711, 0x0711}, {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x07EB, 0x07F3},   {0x07FD, 0x07FD},
    {0x0816, 0x0819}, {0x081B, 0x0823},   {0x0825, 0x0827},   {0x0829, 0x082D},   {0x0859, 0x085B},
    {0x0890, 0x089F}, {0x08CA, 0x08E1},   {0x08E3, 0x0902},   {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948}, {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0981, 0x0981},
    {0x09BC, 0x09BC}, {0x09C1, 0x09C4},   {0x09CD, 0x09CD},   {0x09E2, 0x09E3},   {0x09FE, 0x0A02},
    {0x0A3C, 0x0A3C}, {0x0A41, 0x0A51},   {0x0A70, 0x0A71},   {0x0A75, 0x0A75},   {0x0A81, 0x0A82},
    {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC8},   {0x0ACD, 0x0ACD},   {0x0AE2, 0x0AE3},   {0x0AFA, 0x0B01},
    {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F},   {0x0B41, 0x0B44},   {0x0B4D, 0x0B56},   {0x0B62, 0x0B63},
    {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0},   {0x0BCD, 0x0BCD},   {0x0C00, 0x0C00},   {0x0C04, 0x0C04},
    {0x0C3C, 0x0C3C}, {0x0C3E, 0x0C40},   {0x0C46, 0x0C56},   {0x0C62, 0x0C63},   {0x0C81, 0x0C81},
    {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF},   {0x0CC6, 0x0CC6},   {0x0CCC, 0x0CCD},   {0x0CE2, 0x0CE3},
    {0x0D00, 0x0D01}, {0x0D3B, 0x0D3C},   {0x0D41, 0x0D44},   {0x0D4D, 0x0D4D},   {0x0D62, 0x0D63},
    {0x0D81, 0x0D81}, {0x0DCA, 0x0DCA},   {0x0DD2, 0x0DD6},   {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},   {0x0EC8, 0x0ECD},   {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37},   {0x0F39, 0x0F39},   {0x0F71, 0x0F7E},   {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC},   {0x0FC6, 0x0FC6},   {0x102D, 0x1030},   {0x1032, 0x1037},
    {0x1039, 0x103A}, {0x103D, 0x103E},   {0x1058, 0x1059},   {0x105E, 0x1060},   {0x1071, 0x1074},
    {0x1082, 0x1082}, {0x1085, 0x1086},   {0x108D, 0x108D},   {0x109D, 0x109D},   {0x1160, 0x11FF},
    {0x135D, 0x135F}, {0x1712, 0x1714},   {0x1732, 0x1733},   {0x1752, 0x1753},   {0x1772, 0x1773},
    {0x17B4, 0x17B5}, {0x17B7, 0x17BD},   {0x17C6, 0x17C6},   {0x17C9, 0x17D3},   {0x17DD, 0x17DD},
    {0x180B, 0x180F}, {0x1885, 0x1886},   {0x18A9, 0x18A9},   {0x1920, 0x1922},   {0x1927, 0x1928},
    {0x1932, 0x1932}, {0x1939, 0x193B},   {0x1A17, 0x1A18},   {0x1A1B, 0x1A1B},   {0x1A56, 0x1A56},
    {0x1A58, 0x1A60}, {0x1A62, 0x1A62},   {0x1A65, 0x1A6C},   {0x1A73, 0x1A7F},   {0x1AB0, 0x1B03},
    {0x1B34, 0x1B34}, {0x1B36, 0x1B3A},   {0x1B3C, 0x1B3C},   {0x1B42, 0x1B42},   {0x1B6B, 0x1B73},
    {0x1B80, 0x1B81}, {0x1BA2, 0x1BA5},   {0x1BA8, 0x1BA9},   {0x1BAB, 0x1BAD},   {0x1BE6, 0x1BE6},
    {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED},   {0x1BEF, 0x1BF1},   {0x1C2C, 0x1C33},   {0x1C36, 0x1C37},
    {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE0},   {0x1CE2, 0x1CE8},   {0x1CED, 0x1CED},   {0x1CF4, 0x1CF4},
    {0x1CF8, 0x1CF9}, {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1},   {0x2D7F, 0x2D7F},   {0x2DE0, 0x2DFF},   {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xA66F, 0xA672},   {0xA674, 0xA67D},   {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},
    {0xA802, 0xA802}, {0xA806, 0xA806},   {0xA80B, 0xA80B},   {0xA825, 0xA826},   {0xA82C, 0xA82C},
    {0xA8C4, 0xA8C5}, {0xA8E0, 0xA8F1},   {0xA8FF, 0xA8FF},   {0xA926, 0xA92D},   {0xA947, 0xA951},
    {0xA980, 0xA982}, {0xA9B3, 0xA9B3},   {0xA9B6, 0xA9B9},   {0xA9BC, 0xA9BD},   {0xA9E5, 0xA9E5},
    {0xAA29, 0xAA2E}, {0xAA31, 0xAA32},   {0xAA35, 0xAA36},   {0xAA43, 0xAA43},   {0xAA4C, 0xAA4C},
    {0xAA7C, 0xAA7C}, {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB4},   {0xAAB7, 0xAAB8},   {0xAABE, 0xAABF},
    {0xAAC1, 0xAAC1}, {0xAAEC, 0xAAED},   {0xAAF6, 0xAAF6},   {0xABE5, 0xABE5},   {0xABE8, 0xABE8},
    {0xABED, 0xABED}, {0xFB1E, 0xFB1E},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4C6},   {0xA960, 0xA97C},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAD9},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6B},
    {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x1B2FB}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAF6},
    {0x20000, 0x3134A},
};

constexpr bool ordered(const Range* begin, const Range* end) {
  return std::is_sorted(begin, end,
                        [](const Range& a, const Range& b) { return a.last < b.first; });
}
static_assert(ordered(std::begin(ZERO_WIDTH), std::end(ZERO_WIDTH)));
static_assert(ordered(std::begin(WIDE), std::end(WIDE)));

template <size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t cp) {
  // upper_bound finds the first range that begins after `cp`, so the one before it is the sole
  // candidate. For 0x0485 in ZERO_WIDTH that is 0x0483 to 0x0489, a hit; for 0x0480 it is 0x0300
  // to 0x036F, whose end is too low.
  const Range* r = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                    [](char32_t v, const Range& x) { return v < x.first; });
  // Without the first test a code point below the whole table would read the row before its start.
  return r != std::begin(ranges) && cp <= (r - 1)->last;
}

// One code point may become several letters: 0x0429 gives "Sch". A folded text can therefore be
// longer, in cells too, than the one it stands for.
struct Fold {
  char32_t code_point;
  std::string_view ascii;
};

// Latin letters lose their accents, Cyrillic and Greek are transliterated, signs become
// look-alikes; the code page 437 glyphs are all here.
constexpr Fold FOLDS[] = {
    {0x00A0, " "},   {0x00A1, "!"},   {0x00A2, "c"},   {0x00A3, "L"},   {0x00A4, "$"},
    {0x00A5, "Y"},   {0x00A6, "|"},   {0x00A7, "S"},   {0x00A8, "\""},  {0x00A9, "(C)"},
    {0x00AA, "a"},   {0x00AB, "<<"},  {0x00AC, "-"},   {0x00AD, "-"},   {0x00AE, "(R)"},
    {0x00AF, "-"},   {0x00B0, "o"},   {0x00B1, "+-"},  {0x00B2, "2"},   {0x00B3, "3"},
    {0x00B4, "'"},   {0x00B5, "u"},   {0x00B6, "P"},   {0x00B7, "."},   {0x00B8, ","},
    {0x00B9, "1"},   {0x00BA, "o"},   {0x00BB, ">>"},  {0x00BC, "1/4"}, {0x00BD, "1/2"},
    {0x00BE, "3/4"}, {0x00BF, "?"},   {0x00C0, "A"},   {0x00C1, "A"},   {0x00C2, "A"},
    {0x00C3, "A"},   {0x00C4, "A"},   {0x00C5, "A"},   {0x00C6, "AE"},  {0x00C7, "C"},
    {0x00C8, "E"},   {0x00C9, "E"},   {0x00CA, "E"},   {0x00CB, "E"},   {0x00CC, "I"},
    {0x00CD, "I"},   {0x00CE, "I"},   {0x00CF, "I"},   {0x00D0, "D"},   {0x00D1, "N"},
    {0x00D2, "O"},   {0x00D3, "O"},   {0x00D4, "O"},   {0x00D5, "O"},   {0x00D6, "O"},
    {0x00D7, "x"},   {0x00D8, "O"},   {0x00D9, "U"},   {0x00DA, "U"},   {0x00DB, "U"},
    {0x00DC, "U"},   {0x00DD, "Y"},   {0x00DE, "Th"},  {0x00DF, "ss"},  {0x00E0, "a"},
    {0x00E1, "a"},   {0x00E2, "a"},   {0x00E3, "a"},   {0x00E4, "a"},   {0x00E5, "a"},
    {0x00E6, "ae"},  {0x00E7, "c"},   {0x00E8, "e"},   {0x00E9, "e"},   {0x00EA, "e"},
    {0x00EB, "e"},   {0x00EC, "i"},   {0x00ED, "i"},   {0x00EE, "i"},   {0x00EF, "i"},
    {0x00F0, "d"},   {0x00F1, "n"},   {0x00F2, "o"},   {0x00F3, "o"},   {0x00F4, "o"},
    {0x00F5, "o"},   {0x00F6, "o"},   {0x00F7, "/"},   {0x00F8, "o"},   {0x00F9, "u"},
    {0x00FA, "u"},   {0x00FB, "u"},   {0x00FC, "u"},   {0x00FD, "y"},   {0x00FE, "th"},
    {0x00FF, "y"},   {0x0100, "A"},   {0x0101, "a"},   {0x0102, "A"},   {0x0103, "a"},
    {0x0104, "A"},   {0x0105, "a"},   {0x0106, "C"},   {0x0107, "c"},   {0x0108, "C"},
    {0x0109, "c"},   {0x010A, "C"},   {0x010B, "c"},   {0x010C, "C"},   {0x010D, "c"},
    {0x010E, "D"},   {0x010F, "d"},   {0x0110, "D"},   {0x0111, "d"},   {0x0112, "E"},
    {0x0113, "e"},   {0x0114, "E"},   {0x0115, "e"},   {0x0116, "E"},   {0x0117, "e"},
    {0x0118, "E"},   {0x0119, "e"},   {0x011A, "E"},   {0x011B, "e"},   {0x011C, "G"},
    {0x011D, "g"},   {0x011E, "G"},   {0x011F, "g"},   {0x0120, "G"},   {0x0121, "g"},
    {0x0122, "G"},   {0x0123, "g"},   {0x0124, "H"},   {0x0125, "h"},   {0x0126, "H"},
    {0x0127, "h"},   {0x0128, "I"},   {0x0129, "i"},   {0x012A, "I"},   {0x012B, "i"},
    {0x012C, "I"},   {0x012D, "i"},   {0x012E, "I"},   {0x012F, "i"},   {0x0130, "I"},
    {0x0131, "i"},   {0x0132, "IJ"},  {0x0133, "ij"},  {0x0134, "J"},   {0x0135, "j"},
    {0x0136, "K"},   {0x0137, "k"},   {0x0138, "q"},   {0x0139, "L"},   {0x013A, "l"},
    {0x013B, "L"},   {0x013C, "l"},   {0x013D, "L"},   {0x013E, "l"},   {0x013F, "L"},
    {0x0140, "l"},   {0x0141, "L"},   {0x0142, "l"},   {0x0143, "N"},   {0x0144, "n"},
    {0x0145, "N"},   {0x0146, "n"},   {0x0147, "N"},   {0x0148, "n"},   {0x0149, "'n"},
    {0x014A, "N"},   {0x014B, "n"},   {0x014C, "O"},   {0x014D, "o"},   {0x014E, "O"},
    {0x014F, "o"},   {0x0150, "O"},   {0x0151, "o"},   {0x0152, "OE"},  {0x0153, "oe"},
    {0x0154, "R"},   {0x0155, "r"},   {0x0156, "R"},   {0x0157, "r"},   {0x0158, "R"},
    {0x0159, "r"},   {0x015A, "S"},   {0x015B, "s"},   {0x015C, "S"},   {0x015D, "s"},
    {0x015E, "S"},   {0x015F, "s"},   {0x0160, "S"},   {0x0161, "s"},   {0x0162, "T"},
    {0x0163, "t"},   {0x0164, "T"},   {0x0165, "t"},   {0x0166, "T"},   {0x0167, "t"},
    {0x0168, "U"},   {0x0169, "u"},   {0x016A, "U"},   {0x016B, "u"},   {0x016C, "U"},
    {0x016D, "u"},   {0x016E, "U"},   {0x016F, "u"},   {0x0170, "U"},   {0x0171, "u"},
    {0x0172, "U"},   {0x0173, "u"},   {0x0174, "W"},   {0x0175, "w"},   {0x0176, "Y"},
    {0x0177, "y"},   {0x0178, "Y"},   {0x0179, "Z"},   {0x017A, "z"},   {0x017B, "Z"},
    {0x017C, "z"},   {0x017D, "Z"},   {0x017E, "z"},   {0x017F, "s"},   {0x0192, "f"},
    {0x01A0, "O"},   {0x01A1, "o"},   {0x01AF, "U"},   {0x01B0, "u"},   {0x01C4, "DZ"},
    {0x01C5, "Dz"},  {0x01C6, "dz"},  {0x01C7, "LJ"},  {0x01C8, "Lj"},  {0x01C9, "lj"},
    {0x01CA, "NJ"},  {0x01CB, "Nj"},  {0x01CC, "nj"},  {0x01CD, "A"},   {0x01CE, "a"},
    {0x01CF, "I"},   {0x01D0, "i"},   {0x01D1, "O"},   {0x01D2, "o"},   {0x01D3, "U"},
    {0x01D4, "u"},   {0x01D5, "U"},   {0x01D6, "u"},   {0x01D7, "U"},   {0x01D8, "u"},
    {0x01D9, "U"},   {0x01DA, "u"},   {0x01DB, "U"},   {0x01DC, "u"},   {0x01DE, "A"},
    {0x01DF, "a"},   {0x01E0, "A"},   {0x01E1, "a"},   {0x01E6, "G"},   {0x01E7, "g"},
    {0x01E8, "K"},   {0x01E9, "k"},   {0x01EA, "O"},   {0x01EB, "o"},   {0x01EC, "O"},
    {0x01ED, "o"},   {0x01F0, "j"},   {0x01F1, "DZ"},  {0x01F2, "Dz"},  {0x01F3, "dz"},
    {0x01F4, "G"},   {0x01F5, "g"},   {0x01F8, "N"},   {0x01F9, "n"},   {0x01FA, "A"},
    {0x01FB, "a"},   {0x0200, "A"},   {0x0201, "a"},   {0x0202, "A"},   {0x0203, "a"},
    {0x0204, "E"},   {0x0205, "e"},   {0x0206, "E"},   {0x0207, "e"},   {0x0208, "I"},
    {0x0209, "i"},   {0x020A, "I"},   {0x020B, "i"},   {0x020C, "O"},   {0x020D, "o"},
    {0x020E, "O"},   {0x020F, "o"},   {0x0210, "R"},   {0x0211, "r"},   {0x0212, "R"},
    {0x0213, "r"},   {0x0214, "U"},   {0x0215, "u"},   {0x0216, "U"},   {0x0217, "u"},
    {0x0218, "S"},   {0x0219, "s"},   {0x021A, "T"},   {0x021B, "t"},   {0x021E, "H"},
    {0x021F, "h"},   {0x0226, "A"},   {0x0227, "a"},   {0x0228, "E"},   {0x0229, "e"},
    {0x022A, "O"},   {0x022B, "o"},   {0x022C, "O"},   {0x022D, "o"},   {0x022E, "O"},
    {0x022F, "o"},   {0x0230, "O"},   {0x0231, "o"},   {0x0232, "Y"},   {0x0233, "y"},
    {0x02C6, "^"},   {0x02C7, "^"},   {0x02D8, "^"},   {0x02D9, "'"},   {0x02DA, "o"},
    {0x02DB, ","},   {0x02DC, "~"},   {0x02DD, "\""},  {0x0391, "A"},   {0x0392, "B"},
    {0x0393, "G"},   {0x0394, "D"},   {0x0395, "E"},   {0x0396, "Z"},   {0x0397, "E"},
    {0x0398, "Th"},  {0x0399, "I"},   {0x039A, "K"},   {0x039B, "L"},   {0x039C, "M"},
    {0x039D, "N"},   {0x039E, "X"},   {0x039F, "O"},   {0x03A0, "P"},   {0x03A1, "R"},
    {0x03A3, "S"},   {0x03A4, "T"},   {0x03A5, "Y"},   {0x03A6, "F"},   {0x03A7, "Ch"},
    {0x03A8, "Ps"},  {0x03A9, "O"},   {0x03B1, "a"},   {0x03B2, "b"},   {0x03B3, "g"},
    {0x03B4, "d"},   {0x03B5, "e"},   {0x03B6, "z"},   {0x03B7, "e"},   {0x03B8, "th"},
    {0x03B9, "i"},   {0x03BA, "k"},   {0x03BB, "l"},   {0x03BC, "m"},   {0x03BD, "n"},
    {0x03BE, "x"},   {0x03BF, "o"},   {0x03C0, "p"},   {0x03C1, "r"},   {0x03C2, "s"},
    {0x03C3, "s"},   {0x03C4, "t"},   {0x03C5, "y"},   {0x03C6, "f"},   {0x03C7, "ch"},
    {0x03C8, "ps"},  {0x03C9, "o"},   {0x0401, "Yo"},  {0x0402, "Dj"},  {0x0403, "G"},
    {0x0404, "Ye"},  {0x0405, "Dz"},  {0x0406, "I"},   {0x0407, "Yi"},  {0x0408, "J"},
    {0x0409, "Lj"},  {0x040A, "Nj"},  {0x040B, "C"},   {0x040C, "K"},   {0x040D, "I"},
    {0x040E, "U"},   {0x040F, "Dz"},  {0x0410, "A"},   {0x0411, "B"},   {0x0412, "V"},
    {0x0413, "G"},   {0x0414, "D"},   {0x0415, "E"},   {0x0416, "Zh"},  {0x0417, "Z"},
    {0x0418, "I"},   {0x0419, "J"},   {0x041A, "K"},   {0x041B, "L"},   {0x041C, "M"},
    {0x041D, "N"},   {0x041E, "O"},   {0x041F, "P"},   {0x0420, "R"},   {0x0421, "S"},
    {0x0422, "T"},   {0x0423, "U"},   {0x0424, "F"},   {0x0425, "H"},   {0x0426, "C"},
    {0x0427, "Ch"},  {0x0428, "Sh"},  {0x0429, "Sch"}, {0x042A, "\""},  {0x042B, "Y"},
    {0x042C, "'"},   {0x042D, "E"},   {0x042E, "Yu"},  {0x042F, "Ya"},  {0x0430, "a"},
    {0x0431, "b"},   {0x0432, "v"},   {0x0433, "g"},   {0x0434, "d"},   {0x0435, "e"},
    {0x0436, "zh"},  {0x0437, "z"},   {0x0438, "i"},   {0x0439, "j"},   {0x043A, "k"},
    {0x043B, "l"},   {0x043C, "m"},   {0x043D, "n"},   {0x043E, "o"},   {0x043F, "p"},
    {0x0440, "r"},   {0x0441, "s"},   {0x0442, "t"},   {0x0443, "u"},   {0x0444, "f"},
    {0x0445, "h"},   {0x0446, "c"},   {0x0447, "ch"},  {0x0448, "sh"},  {0x0449, "sch"},
    {0x044A, "\""},  {0x044B, "y"},   {0x044C, "'"},   {0x044D, "e"},   {0x044E, "yu"},
    {0x044F, "ya"},  {0x0451, "yo"},  {0x0452, "dj"},  {0x0453, "g"},   {0x0454, "ye"},
    {0x0455, "dz"},  {0x0456, "i"},   {0x0457, "yi"},  {0x0458, "j"},   {0x0459, "lj"},
    {0x045A, "nj"},  {0x045B, "c"},   {0x045C, "k"},   {0x045D, "i"},   {0x045E, "u"},
    {0x045F, "dz"},  {0x0490, "G"},   {0x0491, "g"},   {0x2010, "-"},   {0x2011, "-"},
    {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2016, "|"},
    {0x2017, "_"},   {0x2018, "'"},   {0x2019, "'"},   {0x201A, ","},   {0x201B, "'"},
    {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},  {0x201F, "\""},  {0x2020, "+"},
    {0x2021, "+"},   {0x2022, "*"},   {0x2026, "..."}, {0x2030, "%o"},  {0x2032, "'"},
    {0x2033, "\""},  {0x2039, "<"},   {0x203A, ">"},   {0x203C, "!!"},  {0x2044, "/"},
    {0x207F, "n"},   {0x20A7, "Pts"}, {0x20AC, "EUR"}, {0x20BD, "RUB"}, {0x2116, "No"},
    {0x2122, "TM"},  {0x2190, "<-"},  {0x2191, "^"},   {0x2192, "->"},  {0x2193, "v"},
    {0x2194, "<->"}, {0x2195, "|"},   {0x21A8, "|"},   {0x2202, "d"},   {0x220F, "P"},
    {0x2211, "S"},   {0x2212, "-"},   {0x2215, "/"},   {0x2219, "."},   {0x221A, "v"},
    {0x221E, "oo"},  {0x221F, "L"},   {0x2229, "n"},   {0x222B, "S"},   {0x2248, "~"},
    {0x2260, "!="},  {0x2261, "="},   {0x2264, "<="},  {0x2265, ">="},  {0x2302, "^"},
    {0x2310, "-"},   {0x2320, "|"},   {0x2321, "|"},   {0x25A0, "#"},   {0x25AC, "-"},
    {0x25B2, "^"},   {0x25BA, ">"},   {0x25BC, "v"},   {0x25C4, "<"},   {0x25CA, "<>"},
    {0x25CB, "o"},   {0x25D8, "#"},   {0x25D9, "#"},   {0x263A, ":)"},  {0x263B, ":)"},
    {0x263C, "*"},   {0x2640, "F"},   {0x2642, "M"},   {0x2660, "*"},   {0x2663, "*"},
    {0x2665, "*"},   {0x2666, "*"},   {0x266A, "*"},   {0x266B, "*"},   {0xFB01, "fi"},
    {0xFB02, "fl"},
};

// ascii_fold() finds a row by binary search; a row put in the wrong place could hide itself or its
// neighbours, so the build checks the order.
static_assert(std::is_sorted(std::begin(FOLDS), std::end(FOLDS),
                             [](const Fold& a, const Fold& b) {
                               return a.code_point < b.code_point;
                             }));

// U+2500-U+257F: lines stay lines, every joint becomes '+'.
constexpr std::string_view BOX_FOLD =
    "--||--||--||++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++==||=|++++++++++++"
    "+++++++++++++++++++/\\+-|-|-|-|-|-|";

// Gives ascii_fold() lasting storage to point its one-character views at; a view of its own
// parameter would dangle on return.
constexpr std::array<char, 128> ASCII_SELF = [] {
  std::array<char, 128> chars{};
  for (size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<char>(i);
  return chars;
}();

// The byte's code point through an open iconv descriptor, or nullopt if it has none.
std::optional<char32_t> convert_byte(iconv_t cd, uint8_t byte) {
  char in_byte = static_cast<char>(byte);
  // UTF-32LE takes four bytes a character; the room for two lets a byte that converts to more than
  // one show itself by the length test below.
  char out[8];
  char* in = &in_byte;
  char* outp = out;
  size_t in_left = 1, out_left = sizeof out;
  // Puts the descriptor back in its initial state, so that an earlier byte, such as one that
  // failed, has no effect on this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &in_left, &outp, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
      sizeof out - out_left != 4)
    return std::nullopt;
  // Puts the little-endian bytes together by value, whatever the host's byte order, and through
  // uint8_t, so that a signed char cannot spread its sign bit. Bytes 10 04 00 00, from 0x80 in
  // CP866, give 0x0410.
  auto u = [&](int i) { return static_cast<char32_t>(static_cast<uint8_t>(out[i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

UnitKind kind_of(char32_t cp) {
  // Takes in the C0 controls, DEL and the C1 range up to 0x9F; CR, LF and tab count as controls
  // too.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ? UnitKind::control : UnitKind::code_point;
}

// The bytes a UTF-8 sequence with this lead byte has; 0 for a byte that cannot lead one.
int sequence_length(uint8_t lead) {
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could lead nothing but overlong forms,
  // and 0xF5 upwards would pass U+10FFFF, so they all fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may follow `lead` as the second byte; later bytes are any continuation byte.
// The narrower ranges keep out overlong forms, surrogates and values above U+10FFFF.
bool fits_after(uint8_t lead, size_t position, uint8_t byte) {
  // `position` counts from the lead at 0. 0xE0 0x80 would be an overlong form and 0xED 0xA0 a
  // surrogate, so both are turned down here at the second byte, before the value is put together.
  if (position == 1) {
    if (lead == 0xE0) return byte >= 0xA0 && byte <= 0xBF;
    if (lead == 0xED) return byte >= 0x80 && byte <= 0x9F;
    if (lead == 0xF0) return byte >= 0x90 && byte <= 0xBF;
    if (lead == 0xF4) return byte >= 0x80 && byte <= 0x8F;
  }
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

std::string_view charset_name(Charset charset) {
  return CHARSETS[static_cast<size_t>(charset)].name;
}

// True for CP866, where 0x8D is a letter, and false for LATIN-1, where it is only a control code.
bool soft_cr_is_character(Charset charset) { return CHARSETS[static_cast<size_t>(charset)].soft_cr_character; }

std::optional<Charset> find_charset(std::string_view identifier) {
  if (identifier.size() > sizeof(uint64_t)) return std::nullopt;
  const uint64_t key = identifier_key(identifier);
  for (size_t i = 0; i < std::size(IDENTIFIER_KEYS); ++i) {
    // The size tells "CP\0" from "CP".
    if (IDENTIFIER_KEYS[i] == key && IDENTIFIERS[i].name.size() == identifier.size()) return IDENTIFIERS[i].charset;
  }
  return std::nullopt;
}

namespace {

// The decision from the kludges found, into one that says the fallback: `chrs` is the first
// CHRS's charset, `text` where the bytes they stand in begin.
void decide_from(const CharsetKludges& kludges, std::optional<Charset> chrs, const char* text, CharsetDecision& decision) {
  std::optional<Charset> codepage =
      kludges.codepage ? codepage_charset(*kludges.codepage) : std::nullopt;
  // IBMPC says only "the PC's code page", which CODEPAGE may name.
  bool ibmpc = chrs && is_ibmpc(*chrs, *kludges.chrs);
  // CODEPAGE has a say only if there is no known CHRS or the CHRS is IBMPC. After "CHRS: CP866" a
  // CODEPAGE is ignored, and an unknown one is not reported either.
  bool codepage_read = !chrs || ibmpc;
  std::optional<std::string_view> unknown;
  // An unknown CHRS is reported before an unknown CODEPAGE, and reported even if CODEPAGE then
  // gives the charset: "CHRS: FOO" with "CODEPAGE: 866" gives CP866 and the unknown name FOO.
  if (kludges.chrs && !chrs) {
    unknown = kludges.chrs;
  } else if (codepage_read && kludges.codepage && !codepage) {
    unknown = kludges.codepage;
  }
  if (unknown) {
    decision.unknown = *unknown;
    // The identifier is a view into the bytes at `text`, so the pointer difference is its offset;
    // `text` has to be the start of the very buffer that was searched.
    decision.unknown_at = static_cast<size_t>(unknown->data() - text);
  }
  // With IBMPC and a usable CODEPAGE the latter wins; with an unusable one the charset stays CP437
  // from the CHRS. With no usable kludge at all, the caller's fallback is left as it was.
  if (codepage_read && codepage) {
    decision.charset = *codepage;
    decision.source = CharsetSource::codepage;
  } else if (chrs) {
    decision.charset = *chrs;
    decision.source = CharsetSource::chrs;
  }
}

}  // namespace

CharsetDecision decide_charset(std::string_view text, Charset fallback) {
  // A known CHRS other than IBMPC decides alone; an unknown one or IBMPC leaves it to CODEPAGE.
  std::optional<Charset> chrs;
  // find_kludges() asks settles() after each value it takes, so `chrs` is already looked up when a
  // CHRS was found, and decide_from() need not do it again.
  bool chrs_read = false;
  size_t first_mark = 0;
  CharsetKludges kludges = find_kludges(text, [&](const CharsetKludges& found) { return settles(found, chrs_read, chrs); },
                                        first_mark);
  CharsetDecision decision{fallback, CharsetSource::fallback, {}, 0, first_mark};
  // Most texts without a CHRS name no charset at all.
  if (kludges.chrs || kludges.codepage) decide_from(kludges, chrs, text.data(), decision);
  return decision;
}

void LeadingCharset::read(std::string_view line) {
  // `line` starts with its ^A, which is skipped here; an empty line would make substr() throw. The
  // line's end must already be cut off, since first_word() stops at blanks alone.
  std::string_view rest = line.substr(1);
  const CharsetKeyword* keyword = std::find_if(std::begin(CHARSET_KEYWORDS), std::end(CHARSET_KEYWORDS),
                                               [rest](const CharsetKeyword& k) { return rest.substr(0, k.prefix.size()) == k.prefix; });
  if (keyword == std::end(CHARSET_KEYWORDS)) return;
  std::string_view value = first_word(rest.substr(keyword->prefix.size()));
  if (value.empty()) return;
  std::optional<std::string_view>& first = keyword->codepage ? found_.codepage : found_.chrs;
  if (first) return;
  // Kept as a view, so the line has to lie in the text that text_ points to and stay there until
  // decide() has run.
  first = value;
  if (!keyword->codepage) {
    // The first CHRS, looked up as settles() would; an identifier longer than any is none.
    chrs_read_ = true;
    // The last identifier looked up is kept with its answer, found or not, so the same bytes again
    // cost one comparison. Another spelling, as "cp866" after "CP866", merely goes through
    // find_charset().
    if (value.size() == known_size_ && std::memcmp(value.data(), known_, known_size_) == 0) {
      chrs_ = known_charset_;
    } else {
      chrs_ = find_charset(value);
      // A longer identifier would overrun known_; it is left out of the memo and the former entry
      // stays valid.
      if (value.size() <= sizeof known_) {
        std::memcpy(known_, value.data(), value.size());
        known_size_ = value.size();
        known_charset_ = chrs_;
      }
    }
  }
  settled_ = settles(found_, chrs_read_, chrs_);
}

void LeadingCharset::decide(Charset fallback, size_t first_mark, CharsetDecision& decision) const {
  // The caller's decision may still hold an earlier message's result, and decide_from() writes
  // only what it finds, so the fields are first set back to the fallback's.
  decision.charset = fallback;
  decision.source = CharsetSource::fallback;
  decision.unknown.clear();
  decision.unknown_at = 0;
  decision.first_mark = first_mark;
  decide_from(found_, chrs_, text_, decision);
}

CharsetDecision decide_message_charset(std::string_view lookahead, Charset fallback) {
  size_t at = text_offset(lookahead);
  if (at == std::string_view::npos) return {fallback, CharsetSource::fallback, {}, 0};
  // The first text chunk, as documented: the look-ahead may hold more when the strings are short.
  CharsetDecision decision = decide_charset(lookahead.substr(at, TEXT_CHUNK_SIZE), fallback);
  // decide_charset() counts from the text's start, the caller from the look-ahead's. With the text
  // at 60 and "^ACHRS: FOO 2" first in it, the name stands at 7 and is reported at 67.
  if (!decision.unknown.empty()) decision.unknown_at += at;
  // The strings before the text may hold a ^A too.
  const void* mark = std::memchr(lookahead.data(), '\x01', at);
  // A ^A in the strings stands before any in the text, so it wins; else the text's position is
  // moved by `at` as well.
  decision.first_mark = mark != nullptr ? static_cast<size_t>(static_cast<const char*>(mark) - lookahead.data()) : at + decision.first_mark;
  return decision;
}

const CharsetTables::Table& CharsetTables::table(Charset charset) const {
  const auto c = static_cast<size_t>(charset);
  // Built at the first request and kept. The method is const and still writes the cache, so
  // threads that share one CharsetTables need their own locking around it. A table lives in its
  // own allocation, so its address holds while others are added.
  if (tables_[c]) return *tables_[c];
  tables_[c] = std::make_unique<Table>();
  Table& table = *tables_[c];
  // First the state without iconv: ASCII stands for itself, and the upper half is invalid with the
  // byte's value as its code point. The loop below overwrites just the bytes that convert.
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<char32_t>(b);
    table[b] = {byte, b < 0x80 ? kind_of(byte) : UnitKind::invalid};
  }
  std::string iconv_name(CHARSETS[c].iconv_name);
  // Having no iconv name is not a failure: the upper half stays invalid and the charset still
  // counts as available.
  if (iconv_name.empty()) return table;
  iconv_t cd = iconv_open("UTF-32LE", iconv_name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // The table is still returned, so decoding goes on with the upper bytes invalid; available()
    // lets a caller find out.
    unavailable_[c] = true;
    return table;
  }
  for (int b = 0x80; b < 256; ++b) {
    if (std::optional<char32_t> cp = convert_byte(cd, static_cast<uint8_t>(b))) table[b] = {*cp, kind_of(*cp)};
  }
  iconv_close(cd);
  return table;
}

bool CharsetTables::available(Charset charset) const {
  table(charset);
  return !unavailable_[static_cast<size_t>(charset)];
}

TextDecoder::TextDecoder(const CharsetTables& tables, Charset charset)
    : table_(tables.table(charset)), utf8_(charset == Charset::utf8) {}

void TextDecoder::feed(std::string_view chunk) {
  // Replaces the chunk, read or not, so next() has to be called until it returns false before the
  // next feed(). held_ is left alone: a UTF-8 sequence cut by the chunk's end goes on in the new
  // one.
  chunk_ = chunk;
  at_ = 0;
}

// Only the UTF-8 path looks at this: a held, unfinished sequence then comes out as invalid bytes
// instead of waiting for more.
void TextDecoder::end_of_text() { ended_ = true; }

bool TextDecoder::next(TextUnit& unit) {
  if (utf8_) return next_utf8(unit);
  if (at_ == chunk_.size()) return false;
  auto byte = static_cast<uint8_t>(chunk_[at_++]);
  const CharsetTables::Entry& entry = table_[byte];
  unit = {entry.kind, entry.code_point, {byte}, 1};
  return true;
}

bool TextDecoder::emit_held(TextUnit& unit) {
  // Goes through the held bytes in order while held_invalid_ counts down: with two held the index
  // is 2 - 2 = 0, then 2 - 1 = 1. At zero, held_size_ is cleared so that next_utf8() starts
  // afresh.
  uint8_t byte = held_[held_size_ - held_invalid_];
  unit = {UnitKind::invalid, byte, {byte}, 1};
  if (--held_invalid_ == 0) held_size_ = 0;
  return true;
}

bool TextDecoder::next_utf8(TextUnit& unit) {
  if (held_invalid_ > 0) return emit_held(unit);
  if (held_size_ == 0) {
    if (at_ == chunk_.size()) return false;
    auto byte = static_cast<uint8_t>(chunk_[at_++]);
    if (byte < 0x80) {
      const CharsetTables::Entry& entry = table_[byte];
      unit = {entry.kind, entry.code_point, {byte}, 1};
      return true;
    }
    // A stray continuation byte or an impossible lead makes one invalid unit by itself, and
    // decoding resumes at the very next byte.
    if (sequence_length(byte) == 0) {
      unit = {UnitKind::invalid, byte, {byte}, 1};
      return true;
    }
    held_[0] = byte;
    held_size_ = 1;
  }
  // Complete the held sequence; at a break, every byte of it is invalid.
  size_t length = static_cast<size_t>(sequence_length(held_[0]));
  while (held_size_ < length) {
    if (at_ == chunk_.size()) {
      // The chunk ends inside the sequence: what is held stays for the next feed(), and false asks
      // for it.
      if (!ended_) return false;
      held_invalid_ = held_size_;
      return emit_held(unit);
    }
    auto byte = static_cast<uint8_t>(chunk_[at_]);
    // The byte that breaks the sequence is not consumed, since it may start a character itself. E2
    // 82 41 gives invalid E2, invalid 82 and then the letter A.
    if (!fits_after(held_[0], held_size_, byte)) {
      held_invalid_ = held_size_;
      return emit_held(unit);
    }
    held_[held_size_++] = byte;
    ++at_;
  }
  // The mask strips the lead's length bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 82
  // AC gives 0x02, then 0x82, then 0x20AC. No range check is needed here, as fits_after() has kept
  // out overlong forms, surrogates and values too high.
  char32_t cp = held_[0] & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) cp = cp << 6 | (held_[i] & 0x3F);
  // held_ is copied whole, so bytes past the unit's size may be left from an earlier sequence.
  unit = {kind_of(cp), cp, held_, static_cast<uint8_t>(length)};
  held_size_ = 0;
  return true;
}

int cell_width(char32_t cp) {
  // The first range of both tables begins at or above 0x300, so Latin text skips the searches.
  // Control characters get 1 as well.
  if (cp < 0x300) return 1;
  // Has to come before WIDE, whose rows enclose some of these marks: U+3099 would otherwise count
  // two cells.
  if (in_ranges(ZERO_WIDTH, cp)) return 0;
  if (in_ranges(WIDE, cp)) return 2;
  return 1;
}

std::string_view ascii_fold(char32_t cp) {
  if (cp < 0x80) return {&ASCII_SELF[cp], 1};
  // BOX_FOLD has one character for each code point of the block, so the offset is the index:
  // U+2502 is at 2 and gives '|'.
  if (cp >= 0x2500 && cp <= 0x257F) return BOX_FOLD.substr(cp - 0x2500, 1);
  if (cp >= 0x2580 && cp <= 0x259F) return "#";
  // A mark without a cell vanishes, so an accent put on a letter as a combining mark leaves the
  // letter alone; without this it would become '?'.
  if (cell_width(cp) == 0) return {};
  const Fold* f = std::lower_bound(std::begin(FOLDS), std::end(FOLDS), cp,
                                   [](const Fold& x, char32_t v) { return x.code_point < v; });
  if (f != std::end(FOLDS) && f->code_point == cp) return f->ascii;
  return "?";
}

void append_utf8(std::string& out, char32_t cp) {
  // UTF-8 has no form for surrogates or for values above U+10FFFF, so they are written as U+FFFD,
  // the bytes EF BF BD; what is appended stays well-formed.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For U+20AC, 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving 82; the low six
    // are 0x2C, giving AC.
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vornex
