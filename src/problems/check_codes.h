// The problems the views report: stable codes, their severities and texts, in one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

enum class Severity { error, warning };

enum class CheckCode {
  short_file,
  not_a_packet,
  unterminated_string,
  date_length,
  resync,
  unexpected_end,
  incomplete_header,
  no_text,
  premature_end,
  read_error,
  trailing_bytes,
  trailing_padding,
  date_format,
  packet_date,
  capability_copy,
  empty_to,
  empty_from,
  intl_mismatch,
  fmpt_mismatch,
  topt_mismatch,
  msgid_malformed,
  kludge_malformed,
  unsupported_archive,
  archive_damaged,
  archive_limit,
  member_skipped,
  member_too_large,
  member_damaged,
  unknown_charset,
  kludge_repeated,
  area_misplaced,
  seen_by_unsorted,
  seen_by_after_path,
  origin_mismatch,
  charset_undeclared,
  charset_invalid,
  chrs_level,
  charset_suspect,
  zone_mismatch,
};

// One problem found, with what its text needs. The text's placeholders: {m} the message,
// {f} the field, {a} and {b} numbers, {x} and {y} the same numbers in hexadecimal, {d} and
// {e} quoted details.
struct Problem {
  Problem() = default;
  Problem(CheckCode what, uint64_t at) : code(what), offset(at) {}

  CheckCode code = CheckCode::short_file;
  uint64_t offset = 0;
  uint64_t message = 0;
  const char* field = "";
  uint64_t a = 0, b = 0;
  std::string d, e;
  std::string cause;  // what the bytes show most likely brought the damage about; empty when they show nothing
};

struct CheckInfo {
  CheckCode code;
  const char* name;  // stable: scripts and the JSON output key on it
  Severity severity;
  const char* text;
};

const CheckInfo& check_info(CheckCode code);
// Every code, in CheckCode's order: a range of the table's rows (C++17 has no std::span).
struct CheckTable {
  const CheckInfo* first;
  const CheckInfo* last;
  const CheckInfo* begin() const { return first; }
  const CheckInfo* end() const { return last; }
  size_t size() const { return static_cast<size_t>(last - first); }
  bool empty() const { return first == last; }
  const CheckInfo& operator[](size_t i) const { return first[i]; }
};
CheckTable check_table();
const char* severity_name(Severity severity);
// The problem's text with its placeholders filled in.
void describe_problem(const Problem& problem, std::string& out);
// A detail from packet bytes: control bytes and bytes from 0x80 up as \xNN, at most 60 bytes.
std::string quote_bytes(std::string_view bytes);

}  // namespace vornex
