// The plain output pair used when standard output is not the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vornex {

// Where the plain pair writes; standard output unless a test points it elsewhere. A stream set
// here is written through at every call, so that its own buffer decides where a write fails.
void set_report_stream(FILE* stream);
FILE* report_stream();
// Standard output redirected to a file or pipe: the pair collects the report in a large buffer
// of its own and writes each fill in one go, standard output then unbuffered behind it.
void buffer_standard_output();

int16_t plain_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t plain_putch(int character);
// What `count` calls of plain_putch would write, in one go; returns how many of the bytes
// went out before a write failed (all of them when none did), the failure remembered alike.
size_t plain_write(const char* bytes, size_t count);

// The pair's own buffer, seen here so that the reservations a message makes stay inline; only
// redirected_output.cpp changes it.
struct ReportBuffer {
  // Large enough that a write system call is a small part of a fill's cost, small enough to
  // keep the peak memory low.
  static constexpr size_t FILL = 1 << 17;
  // The largest single reservation: a text chunk made CR LF throughout, with the scan's slack.
  static constexpr size_t LARGEST_RESERVE = 2 * 8192 + 64;
  char bytes[FILL + LARGEST_RESERVE];
  size_t used = 0;
  bool buffered = false;
  bool reserve_failed = false;  // the fill before the reservation was lost: so is what it holds
};
extern ReportBuffer plain_output_buffer;

// True once buffer_standard_output() is in force: a caller may then make several calls' worth
// of output in one reservation, since only the fills reach the stream. Inline: the report asks
// at every line of a message.
inline bool report_buffered() { return plain_output_buffer.buffered; }

// Where the buffer must be written out first, or is not in use.
char* report_reserve_slow(size_t count);
size_t report_commit_slow(size_t made);

// Room for `count` bytes of output to be made in place: the pair's buffer, or a scratch block
// in front of a stream set by a test. report_commit() then writes `made` of them (at most
// `count`) and returns how many went out, as plain_write() does.
inline char* report_reserve(size_t count) {
  ReportBuffer& b = plain_output_buffer;
  if (!b.buffered || sizeof b.bytes - b.used < count) return report_reserve_slow(count);
  b.reserve_failed = false;
  return b.bytes + b.used;
}
inline size_t report_commit(size_t made) {
  ReportBuffer& b = plain_output_buffer;
  if (!b.buffered || b.reserve_failed || b.used + made >= ReportBuffer::FILL) return report_commit_slow(made);
  b.used += made;
  return made;
}

// The errno of the first failed write to the report stream, or 0.
int report_write_error();
// Flushes the report stream, remembering a failure like any other write.
void flush_report();

}  // namespace vornex
