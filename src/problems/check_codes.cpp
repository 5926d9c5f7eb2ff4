// The table of check codes and the filling-in of their texts.
#include "problems/check_codes.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace vornex {

namespace {

// In CheckCode's order.
constexpr CheckInfo CHECKS[] = {
    {CheckCode::short_file, "short-file", Severity::error, "only {a} byte{s}, fewer than a packet header's 58"},
    {CheckCode::not_a_packet, "not-a-packet", Severity::error, "packet type {a}, not 2: not a type-2 packet"},
    {CheckCode::unterminated_string, "unterminated-string", Severity::error,
     "message {m}: {f} has no NUL within its {a} bytes (grunged)"},
    {CheckCode::date_length, "date-length", Severity::error,
     "message {m}: date is {a} characters long, not 19 (grunged)"},
    {CheckCode::resync, "resync", Severity::error,
     "{a} byte{s} skipped to find the next message (type word {y} where 2 or 0 belongs)"},
    {CheckCode::unexpected_end, "unexpected-end", Severity::error, "the packet ends without its terminating type word"},
    {CheckCode::incomplete_header, "incomplete-header", Severity::error, "message {m}: header cut off by the end of the file in its {f}"},
    {CheckCode::no_text, "no-text", Severity::error, "message {m}: the file ends after the subject, with no text"},
    {CheckCode::premature_end, "premature-end", Severity::error, "message {m}: text cut off by the end of the file, with no NUL"},
    {CheckCode::read_error, "read-error", Severity::error, "read error: {d}"},
    {CheckCode::trailing_bytes, "trailing-bytes", Severity::error, "{a} byte{s} after the terminator"},
    {CheckCode::trailing_padding, "trailing-padding", Severity::warning,
     "{a} byte{s} of NUL or Ctrl-Z padding after the terminator"},
    {CheckCode::date_format, "date-format", Severity::warning,
     "message {m}: date {d} is not in the form \"DD Mon YY  HH:MM:SS\""},
    {CheckCode::packet_date, "packet-date", Severity::warning, "impossible packet creation date: {d}"},
    {CheckCode::capability_copy, "capability-copy", Severity::warning,
     "capability word {x} has the validity copy {y}, not the word byte-swapped"},
    {CheckCode::empty_to, "empty-to", Severity::warning, "message {m}: the addressee is empty"},
    {CheckCode::empty_from, "empty-from", Severity::warning, "message {m}: the sender is empty"},
    {CheckCode::intl_mismatch, "intl-mismatch", Severity::warning,
     "message {m}: INTL {f} {d} disagrees with the message header's {e}"},
    {CheckCode::fmpt_mismatch, "fmpt-mismatch", Severity::warning,
     "message {m}: FMPT {a} disagrees with the packet header's origin point {b}"},
    {CheckCode::topt_mismatch, "topt-mismatch", Severity::warning,
     "message {m}: TOPT {a} disagrees with the packet header's destination point {b}"},
    {CheckCode::msgid_malformed, "msgid-malformed", Severity::warning,
     "message {m}: MSGID {d} is not an address and an 8-digit hexadecimal serial"},
    {CheckCode::kludge_malformed, "kludge-malformed", Severity::warning, "message {m}: {f} kludge {d} cannot be read"},
    {CheckCode::unsupported_archive, "unsupported-archive", Severity::warning, "{d} archive not read: {e}"},
    {CheckCode::archive_damaged, "archive-damaged", Severity::error, "damaged {d} archive: {e}"},
    {CheckCode::archive_limit, "archive-limit", Severity::error, "{d} archive read no further: {e}"},
    {CheckCode::member_skipped, "member-skipped", Severity::warning, "archive member {e}"},
    {CheckCode::member_too_large, "member-too-large", Severity::error, "archive member {e}"},
    {CheckCode::member_damaged, "member-damaged", Severity::error, "archive member cannot be unpacked: {e}"},
    {CheckCode::unknown_charset, "unknown-charset", Severity::warning,
     "message {m}: a charset kludge names {d}, an unknown charset; the next rule decides"},
    {CheckCode::kludge_repeated, "kludge-repeated", Severity::warning,
     "message {m}: a second {f} kludge; the first is at offset {a}"},
    {CheckCode::area_misplaced, "area-misplaced", Severity::warning,
     "message {m}: {f} {d}; the area is named once, by the text's first line"},
    {CheckCode::seen_by_unsorted, "seen-by-unsorted", Severity::warning, "message {m}: SEEN-BY lists {d} after {e}: {f}"},
    {CheckCode::seen_by_after_path, "seen-by-after-path", Severity::warning,
     "message {m}: {f}; the SEEN-BY lines belong together, before the PATH lines"},
    {CheckCode::origin_mismatch, "origin-mismatch", Severity::warning,
     "message {m}: the Origin line's address {d} differs from the MSGID's {e}"},
    {CheckCode::charset_undeclared, "charset-undeclared", Severity::warning,
     "message {m}: {f} text, but no CHRS or CODEPAGE kludge names its charset"},
    {CheckCode::charset_invalid, "charset-invalid", Severity::warning,
     "message {m}: {d} is not valid {e}, the charset its kludge names"},
    {CheckCode::chrs_level, "chrs-level", Severity::warning, "message {m}: CHRS {d} gives level {a}; {e} is level {b}"},
    {CheckCode::charset_suspect, "charset-suspect", Severity::warning,
     "message {m}: the text is valid UTF-8 with {a} multi-byte characters, but its kludge names {e}"},
    {CheckCode::zone_mismatch, "zone-mismatch", Severity::warning,
     "the header's copies of the {f} zone disagree: {a} at offset {d}, {b} at offset {e}"},
};

// Lookup is by position, so a new code needs its row at the same place here as in the enum. A row
// left out or added on one side stops the build. The assert counts rows and does not compare their
// codes, so two swapped rows would still compile and exchange their names, severities and texts.
static_assert(sizeof CHECKS / sizeof CHECKS[0] == static_cast<size_t>(CheckCode::zone_mismatch) + 1);

// Appends to `out` without clearing it. The format must take exactly one uint64_t, which is why
// the callers build theirs from the PRI macros.
void append_number(std::string& out, const char* format, uint64_t value) {
  // The largest uint64_t has 20 decimal digits, or 18 characters as 0x and 16 hex digits, so 24
  // bytes hold either with the closing NUL.
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, format, value);
  out.append(digits, static_cast<size_t>(n));
}

}  // namespace

// A plain array index with no range check: `code` must be one of the enumerators. The row is
// static, so the reference stays valid for the whole run.
const CheckInfo& check_info(CheckCode code) { return CHECKS[static_cast<size_t>(code)]; }

// First row and one past the last, in the enum's order.
CheckTable check_table() { return {std::begin(CHECKS), std::end(CHECKS)}; }

const char* severity_name(Severity severity) { return severity == Severity::error ? "error" : "warning"; }

// Expands the code's text template into `out`, after whatever is already there. With a = 1 the
// short-file text begins "only 1 byte, fewer"; with a = 12 it begins "only 12 bytes, fewer".
void describe_problem(const Problem& problem, std::string& out) {
  for (const char* p = check_info(problem.code).text; *p != 0; ++p) {
    // A placeholder is exactly a brace, one character and a brace. The test for NUL comes before
    // p[2] is read, so a lone brace at the end of a text is copied and nothing past the terminator
    // is touched.
    if (p[0] != '{' || p[1] == 0 || p[2] != '}') {
      out.push_back(*p);
      continue;
    }
    switch (p[1]) {
      case 'm': append_number(out, "%" PRIu64, problem.message); break;
      case 'f': out += problem.field; break;
      case 'a': append_number(out, "%" PRIu64, problem.a); break;
      // The plural follows `a` alone, so a template using {s} must have its count in `a`; zero
      // gives "bytes".
      case 's': out += problem.a == 1 ? "" : "s"; break;
      case 'b': append_number(out, "%" PRIu64, problem.b); break;
      // At least four hex digits: 2 gives 0x0002, and a larger value widens rather than being cut.
      case 'x': append_number(out, "0x%04" PRIX64, problem.a); break;
      case 'y': append_number(out, "0x%04" PRIX64, problem.b); break;
      // Inserted text is not scanned again, so braces inside it come out as they are.
      case 'd': out += problem.d; break;
      case 'e': out += problem.e; break;
      // An unknown letter leaves its placeholder in the message as written.
      default: out.append(p, 3); break;
    }
    // Two steps here and one from the loop pass the three characters of the placeholder.
    p += 2;
  }
}

// Makes raw message bytes printable as pure ASCII in double quotes.
std::string quote_bytes(std::string_view bytes) {
  // Counts input bytes, not output: 60 escaped bytes fill 240 characters.
  constexpr size_t LIMIT = 60;
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < LIMIT; ++i) {
    // Where char is signed, byte 0x8D would otherwise reach the %X below as a negative int and
    // print as FFFFFF8D.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Quote and backslash are escaped too, as \x22 and \x5C, so neither can be mistaken for the
    // closing quote or the start of an escape.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      // Backslash, x, two digits and the NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  // The dots go inside the quotes, and only from 61 bytes on; exactly 60 are shown whole.
  if (bytes.size() > LIMIT) out += "...";
  out += "\"";
  return out;
}

}  // namespace vornex
